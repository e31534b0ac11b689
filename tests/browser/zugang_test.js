'use strict';
// The access token in the address fragment: without a valid one the page shows
// only "Zugang fehlt" and never calls the launcher. Against the real launcher,
// which serves the page with its content security policy.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./helfer');
const { Starter } = require('./starter');

let starter;
let browser;
let T;

before(async () => {
  starter = await Starter.starten({ letzte: ['192.168.1.50'] });
  T = starter.token;
  browser = await h.browserStarten();
});
after(async () => {
  await browser?.close();
  await starter?.stoppen();
});
const faelle = () => [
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
  for (const [name, fragment] of faelle()) {
    const page = await h.oeffnen(browser, starter.basis + fragment);
    await page.waitForSelector('#h-zugang');
    // Give a start-up call, if there were one, time to go out.
    await page.waitForTimeout(300);
    assert.equal(await page.textContent('#h-zugang'), 'Zugang fehlt', name);
    assert.match(await page.textContent('#inhalt'), /„Korvalo v0\.85i \(Windows\)“/, name);
    assert.equal(await page.$('#f-verbinden'), null, name);
    assert.deepEqual(page.anfragen, [], name);
    assert.deepEqual(await h.schliessen(page), [], name);
  }
});

test('mit gültigem Token fragt die Seite den Starter mit X-Token', async () => {
  const page = await h.oeffnen(browser, starter.url);
  const antwort = page.waitForResponse((r) => r.url().endsWith('/api/zustand'));
  await page.waitForSelector('#f-verbinden');
  const r = await antwort;
  assert.equal(r.request().method(), 'GET');
  assert.equal(r.request().headers()['x-token'], T);
  assert.equal(r.status(), 200);
  assert.equal(await page.inputValue('#ip'), '192.168.1.50');
  assert.equal(await page.$('.kasten.fehler'), null);
  assert.deepEqual(await h.schliessen(page), []);
});

test('"Zugang fehlt" auf Englisch', async () => {
  const page = await h.oeffnen(browser, starter.basis + '#' + T.slice(1), { locale: 'en-GB' });
  await page.waitForSelector('#h-zugang');
  assert.equal(await page.textContent('#h-zugang'), 'No access');
  assert.match(await page.textContent('#inhalt'), /double-click “Korvalo v0\.85i \(Windows\)”/);
  assert.deepEqual(await page.evaluate(() => KvlSprache.unbekannt()), []);
  assert.deepEqual(await h.schliessen(page), []);
});
