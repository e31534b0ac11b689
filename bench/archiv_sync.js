'use strict';
// What the customer archive's transfer path costs: one backup of 200 MiB
// (random bytes, so gzip cannot shrink it) goes from a simulated GX device
// to the PC's archive folder the way the page does it (device page in the
// frame → window messages in pieces → upload to the launcher → file), against
// scp of the same file from the same device, alternately, R rounds.
//
//   node bench/archiv_sync.js [R]
//
// Needs root (sim/gx), the default build and Debian's Chromium. Prints the
// time of each path per round, the split of the page's path into fetching
// (device → page) and storing (page → launcher → disk), and the median ratio.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const crypto = require('node:crypto');
const { execFileSync } = require('node:child_process');
const h = require('../tests/browser/helfer');
const { Starter } = require('../tests/browser/starter');
const { geraetStarten, geraetStoppen, alsPc } = require('../tests/browser/geraet');

const R = Number(process.argv[2]) || 3;
const GX = path.join(h.WURZEL, 'sim', 'gx');
const MIB = 200;

const imGeraet = (gx, befehl) => execFileSync(GX, ['exec', gx.NAME, '--', 'sh', '-c', befehl], { encoding: 'utf8' });
const median = (l) => l.slice().sort((a, b) => a - b)[Math.floor(l.length / 2)];

function scp(gx, quelle, ziel) {
  const t0 = process.hrtime.bigint();
  execFileSync('scp', ['-q', '-o', 'StrictHostKeyChecking=no', '-o', 'UserKnownHostsFile=/dev/null',
    '-o', 'LogLevel=ERROR', `root@${gx.ADRESSE}:${quelle}`, ziel], {
    env: { ...process.env, GX_PASSWORT: gx.PASSWORT, SSH_ASKPASS: path.join(h.WURZEL, 'sim', 'askpass'),
      SSH_ASKPASS_REQUIRE: 'force', DISPLAY: ':0' },
    stdio: ['ignore', 'inherit', 'inherit'],
  });
  return Number(process.hrtime.bigint() - t0) / 1e6;
}

async function main() {
  const gx = geraetStarten('--medium-mb', '640');
  const pc = await Starter.starten({ letzte: [gx.ADRESSE], vorwort: alsPc, umgebung: { KVL_SSH_ZEIT: '60' } });
  const browser = await h.browserStarten();
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'kvl-bench-archiv-'));
  try {
    const page = await h.oeffnen(browser, pc.url);
    await page.waitForSelector('#f-verbinden');
    await page.fill('#ip', gx.ADRESSE);
    await page.fill('#pw', gx.PASSWORT);
    await page.click('#verbinden');
    const f = await (await page.waitForSelector('#rahmen:not([hidden]) #gx', { timeout: 180000 })).contentFrame();
    await f.waitForSelector('#pcsInfo:not(:empty)');
    // Archive off: the benchmark drives the transfer itself.
    await page.evaluate(() => { EIN.wert.archiv = false; });
    imGeraet(gx, `head -c ${MIB * 1048576} /dev/urandom > /data/gross.bin`);
    await f.click('#sichern');
    await page.waitForFunction(() => AR.liste && AR.liste.length === 1, null, { timeout: 600000 });
    const { o, n } = await page.evaluate(() => AR.liste[0]);
    imGeraet(gx, 'rm -f /data/gross.bin');
    const prog = JSON.parse(imGeraet(gx, 'cat /tmp/korvalo.d/seite.json')).programm;
    const quelle = `${prog}/sicherungen/${o}/${n}`;
    const soll = imGeraet(gx, `sha256sum ${quelle}`).split(' ')[0];
    const groesse = Number(imGeraet(gx, `stat -c %s ${quelle}`));
    // The launcher runs as a PC of its own: its /root is the starter's home folder.
    const archiv = (await page.evaluate(() => W.archivOrdner)).replace(/^\/root(?=\/|$)/, pc.heim);
    console.log(`# Sicherung ${n}: ${(groesse / 1048576).toFixed(1)} MiB`);

    const seite = [];
    const kopie = [];
    for (let r = 0; r < R; r += 1) {
      fs.rmSync(path.join(archiv, o, n), { force: true });
      const t = await page.evaluate(async ([o, n]) => {
        const t0 = performance.now();
        const g = await sicherungHolen(o, n, W.gx, () => {});
        const t1 = performance.now();
        if (!g.daten) return { fehler: g.fehler || 'weg' };
        const a = await sicherungAblegen(o, n, g.daten, () => {});
        const t2 = performance.now();
        return { holen: t1 - t0, ablegen: t2 - t1, ok: a.ok, meldung: a.meldung };
      }, [o, n]);
      if (!t.ok) throw new Error('Seite: ' + JSON.stringify(t));
      const ist = crypto.createHash('sha256').update(fs.readFileSync(path.join(archiv, o, n))).digest('hex');
      if (ist !== soll) throw new Error('Kopie weicht ab');
      const ziel = path.join(tmp, n);
      fs.rmSync(ziel, { force: true });
      const s = scp(gx, quelle, ziel);
      seite.push(t.holen + t.ablegen);
      kopie.push(s);
      console.log(`Runde ${r + 1}: Seite ${(t.holen + t.ablegen).toFixed(0)} ms (holen ${t.holen.toFixed(0)}, ` +
        `ablegen ${t.ablegen.toFixed(0)}), scp ${s.toFixed(0)} ms, Verhältnis ${((t.holen + t.ablegen) / s).toFixed(2)}`);
    }
    console.log(`Median: Seite ${median(seite).toFixed(0)} ms, scp ${median(kopie).toFixed(0)} ms, ` +
      `Verhältnis ${(median(seite) / median(kopie)).toFixed(2)} (Ziel ≤ 2)`);
    await h.schliessen(page);
  } finally {
    await browser.close();
    await pc.stoppen();
    geraetStoppen(gx);
    fs.rmSync(tmp, { recursive: true, force: true });
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
