'use strict';
// What the English overlay costs: the connect screen is redrawn N times in
// German and N times in English (translated by the overlay as it is drawn),
// in the same page, and the ratio of the two is printed. A second English
// run uses a catalogue blown up with made-up entries to the size of the full
// product (about 2300 entries and 840 patterns).
//
//   node bench/seite_overlay.js [N]
//
// Uses the browser tests' playwright-core and Debian's Chromium; KVL_SEITE
// may name an already built page.

const path = require('node:path');
const h = require('../tests/browser/helfer');
const { Attrappe, zustand } = require('../tests/browser/attrappe');

const N = Number(process.argv[2]) || 300;

// Adds made-up entries shaped like the real ones until the catalogue has
// `fest` entries and `muster` patterns.
function aufblasen(html, fest, muster) {
  const anfang = html.indexOf('const KVL_EN = ') + 'const KVL_EN = '.length;
  const ende = html.indexOf(';\n', anfang);
  const k = JSON.parse(html.slice(anfang, ende).replace(/<\\\//g, '</'));
  for (let i = 0; Object.keys(k.fest).length < fest; i += 1) {
    k.fest[`Der Eintrag Nummer ${i} sagt, was auf dem GX-Gerät gerade geschieht – Teil ${i % 7}`] =
      `Entry number ${i} says what is happening on the GX device – part ${i % 7}`;
  }
  for (let i = 0; k.muster.length < muster; i += 1) {
    k.muster.push([`Vorgang ${i} auf {0} dauert {1z} Minuten – Schritt ${i % 11}`, `Step ${i % 11}: job ${i} on {0} takes {1} minutes`]);
  }
  return html.slice(0, anfang) + JSON.stringify(k).replace(/<\//g, '<\\/') + html.slice(ende);
}

// Redraws the connect screen n times in language sp and returns ms per redraw.
// Each redraw carries one new error text, as live screens do (elapsed times,
// addresses), so the catalogue is searched on every redraw, not only its memo.
function messen(page, sp, n) {
  return page.evaluate(async ([sp, n]) => {
    KvlSprache.setzen(sp);
    const runde = async (i) => {
      W.fehler = esc(`Keine Verbindung zu 10.0.${i % 250}.${i % 200}: ssh beendet (${i})`);
      zeichnen();
      await null;   // lets the overlay's mutation observer run
    };
    for (let i = 0; i < 20; i += 1) await runde(i);
    const start = performance.now();
    for (let i = 0; i < n; i += 1) await runde(1000 + i);
    return (performance.now() - start) / n;
  }, [sp, n]);
}

async function lauf(browser, html, beschreibung) {
  const attrappe = await new Attrappe(html, h.TOKEN).starten();
  attrappe.api.zustand = () => zustand({ ips: ['192.168.1.50', '10.0.0.7', 'venus.local'], schluessel: true });
  try {
    const page = await h.oeffnen(browser, attrappe.url + '#' + h.TOKEN);
    await page.waitForSelector('#f-verbinden');
    // Alternating rounds; the median of each language evens out a busy machine.
    const runden = { de: [], en: [] };
    for (let r = 0; r < 7; r += 1) {
      for (const sp of ['de', 'en']) runden[sp].push(await messen(page, sp, Math.ceil(N / 7)));
    }
    const median = (xs) => xs.sort((a, b) => a - b)[xs.length >> 1];
    const de = median(runden.de);
    const en = median(runden.en);
    const katalog = await page.evaluate(() => KvlSprache.katalog());
    const unbekannt = await page.evaluate(() => KvlSprache.unbekannt().filter((t) => !t.startsWith('Keine Verbindung')));
    const probleme = await h.schliessen(page);
    if (probleme.length || unbekannt.length) throw new Error(JSON.stringify({ probleme, unbekannt }));
    console.log(`${beschreibung} (${katalog.fest} entries, ${katalog.muster} patterns): ` +
      `German ${de.toFixed(3)} ms, English ${en.toFixed(3)} ms per redraw; ratio English/German ${(en / de).toFixed(2)}`);
  } finally {
    attrappe.stoppen();
  }
}

async function main() {
  const html = h.seiteBauen();
  const browser = await h.browserStarten();
  try {
    const quelle = process.env.KVL_SEITE ? path.basename(process.env.KVL_SEITE) : 'built from page/';
    console.log(`seite_overlay: connect screen redrawn ${N} times per language (page ${quelle})`);
    await lauf(browser, html, 'catalogue as built');
    await lauf(browser, aufblasen(html, 2300, 840), 'catalogue of product size');
  } finally {
    await browser.close();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
