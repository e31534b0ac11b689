'use strict';
// The access token in the address fragment: without a valid one the page shows
// only "Zugang fehlt" and never calls the launcher.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./helfer');
const { Attrappe, zustand } = require('./attrappe');

let attrappe;
let browser;

before(async () => {
  attrappe = await new Attrappe(h.seiteBauen(), h.TOKEN).starten();
  attrappe.api.zustand = () => zustand();
  browser = await h.browserStarten();
});
after(async () => {
  await browser?.close();
  attrappe?.stoppen();
});

const T = h.TOKEN;
const FAELLE = [
  ['kein Fragment', ''],
  ['31 Zeichen', '#' + T.slice(1)],
  ['33 Zeichen', '#' + T + '0'],
  ['Großbuchstaben', '#' + T.toUpperCase()],
  ['ein Großbuchstabe', '#' + T.slice(0, 31) + 'F'],
  ['Zeichen dahinter', '#' + T + '&'],
  ['Leerzeichen davor', '#%20' + T],
  ['kein Hex', '#' + T.slice(0, 31) + 'g'],
  ['doppeltes #', '##' + T],
];

test('ohne gültigen Token nur "Zugang fehlt" und kein API-Aufruf', async () => {
  for (const [name, fragment] of FAELLE) {
    attrappe.aufrufe.length = 0;
    const page = await h.oeffnen(browser, attrappe.url + fragment);
    await page.waitForSelector('#h-zugang');
    // Give a start-up call, if there were one, time to go out.
    await page.waitForTimeout(300);
    assert.equal(await page.textContent('#h-zugang'), 'Zugang fehlt', name);
    assert.match(await page.textContent('#inhalt'), /„Korvalo v0\.85i \(Windows\)“/, name);
    assert.equal(await page.$('#f-verbinden'), null, name);
    assert.deepEqual(page.anfragen, [], name);
    assert.deepEqual(attrappe.aufrufe, [], name);
    assert.deepEqual(await h.schliessen(page), [], name);
  }
});

test('mit gültigem Token fragt die Seite den Starter mit X-Token', async () => {
  attrappe.aufrufe.length = 0;
  const page = await h.oeffnen(browser, attrappe.url + '#' + T);
  await page.waitForSelector('#f-verbinden');
  assert.deepEqual(attrappe.aufrufe.map((a) => [a.befehl, a.methode]), [['zustand', 'GET']]);
  assert.deepEqual(await h.schliessen(page), []);
});

test('"Zugang fehlt" auf Englisch', async () => {
  const page = await h.oeffnen(browser, attrappe.url + '#' + T.slice(1), { locale: 'en-GB' });
  await page.waitForSelector('#h-zugang');
  assert.equal(await page.textContent('#h-zugang'), 'No access');
  assert.match(await page.textContent('#inhalt'), /double-click “Korvalo v0\.85i \(Windows\)”/);
  assert.deepEqual(await page.evaluate(() => KvlSprache.unbekannt()), []);
  assert.deepEqual(await h.schliessen(page), []);
});
