'use strict';
// What the device watch costs on an idle connected page: the launcher page
// with a device page in its frame sits for SEK seconds with the watch on
// (the real waiting times) and for SEK seconds with the watch off (a cycle
// longer than the run), in one run and the same browser. Printed: the CPU
// time of the page's main thread (script, layout, style) and the requests
// per minute to the device page and to the launcher.
//
//   node bench/wache_bench.js [SEK]     (default 60)
//
// Uses the browser tests' playwright-core, Debian's Chromium and the
// launcher stand-in; KVL_SEITE may name an already built page.

const h = require('../tests/browser/helfer');
const { Attrappe, zustand } = require('../tests/browser/attrappe');

const SEK = Number(process.argv[2]) || 60;

const GERAET = `<!doctype html><meta charset="utf-8"><title>GX</title><body><h1>GX</h1><script>
parent.postMessage({ gx: 'korvalo', art: 'ok', instanz: 'i1', name: 'Boot', version: '0.85i' }, '*');
</script></body>`;

async function messen(browser, a, zeiten) {
  const page = await h.oeffnen(browser, a.url + '#' + h.TOKEN, { zeiten });
  await page.waitForFunction(() => W.instanz !== '');
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  const werte = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
  const vorher = await werte();
  const lebtVorher = a.lebtAufrufe || 0;
  const apiVorher = a.aufrufe.length;
  await page.waitForTimeout(SEK * 1000);
  const nachher = await werte();
  const cpu = (nachher.TaskDuration - vorher.TaskDuration) * 1000;
  const skript = (nachher.ScriptDuration - vorher.ScriptDuration) * 1000;
  const ergebnis = {
    cpuMs: cpu, skriptMs: skript,
    geraetProMin: ((a.lebtAufrufe || 0) - lebtVorher) * 60 / SEK,
    starterProMin: (a.aufrufe.length - apiVorher) * 60 / SEK,
  };
  await page.context().close();
  return ergebnis;
}

async function main() {
  const browser = await h.browserStarten();
  const a = await new Attrappe(h.seiteBauen(), h.TOKEN).starten();
  a.geraetSeite = GERAET;
  a.geraetLebt = () => ({
    ok: true, NAME: 'Boot', ID: 'c0ffee', server: { instanz: 'i1', endet: '', beschaeftigt: false, ablaufMin: 30, ruheSek: 0 },
  });
  a.api = {
    zustand: () => zustand({ ips: ['127.0.0.1'], verbunden_url: a.geraetUrl, verbunden_ip: '127.0.0.1' }),
    merken: () => ({ ok: true }),
  };
  try {
    const an = await messen(browser, a, null);
    const aus = await messen(browser, a, { geraetTakt: 1e9 });
    const zeile = (name, r) => console.log(`${name.padEnd(10)} CPU ${r.cpuMs.toFixed(1).padStart(7)} ms  Skript ${r.skriptMs.toFixed(1).padStart(6)} ms` +
      `  Geräteseite ${r.geraetProMin.toFixed(1).padStart(5)}/min  Starter ${r.starterProMin.toFixed(1).padStart(5)}/min`);
    console.log(`Leerlauf mit Geräteseite, je ${SEK} s:`);
    zeile('Wache an', an);
    zeile('Wache aus', aus);
    console.log(`Mehrkosten der Wache: ${(an.cpuMs - aus.cpuMs).toFixed(1)} ms CPU in ${SEK} s ` +
      `(${((an.cpuMs - aus.cpuMs) / SEK / 10).toFixed(3)} % eines Kerns)`);
  } finally {
    a.stoppen();
    await browser.close();
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
