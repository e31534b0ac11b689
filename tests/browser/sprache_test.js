'use strict';
// The German → English overlay: the translation rules, the launcher's own
// messages, and the overlay on the live document.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const h = require('./helfer');
const { Starter } = require('./starter');

let starter;
let browser;

before(async () => {
  starter = await Starter.starten({ letzte: ['192.168.1.50', '10.0.0.7'] });
  browser = await h.browserStarten();
});
after(async () => {
  await browser?.close();
  await starter?.stoppen();
});

const url = () => starter.url;

// [German, expected English or null for "no translation"]
const REGELN = [
  ['Verbinden', 'Connect'],
  ['  Verbinden \n', 'Connect'],
  ['Verbinde mit 192.168.1.50 …', 'Connecting to 192.168.1.50 …'],
  ['Gesichert heute 05:33', 'Backed up today 05:33'],
  ['Gesichert heute 05:33 ·', 'Backed up today 05:33 ·'],
  ['· Gesichert heute 17:22', '· Backed up today 17:22'],
  ['28,4 GB', '28.4 GB'],
  ['Stand 20.11.2026', 'Stand 20 Nov 2026'],
  ['20.11.2026', '20 Nov 2026'],
  ['02.12.2026 06:40', '2 Dec 2026 06:40'],
  ['31.13.2026', null],
  ['„Hallo“ und ‚du‘', '“Hallo” und ‘du’'],
  ['„28,4“', '“28.4”'],
  ['Starter v0.85i', 'Launcher v0.85i'],
  ['Starter v0.77b.30', 'Launcher v0.77b.30'],
  ['Starter vier', null],
  ['12 Min 05 s', '12 min 05 s'],
  ['3 Sicherungen im Kundenarchiv abgelegt.', '3 backups stored in the customer archive.'],
  ['Verbinde mit 4 GX-Geräten nacheinander …', 'Connecting to 4 GX devices one after another …'],
  // sentences and sections: each part on its own, untranslatable parts by the number rule
  ['Anmeldung abgelehnt – Root-Passwort falsch? Das Auge im Feld zeigt, was eingegeben ist.',
    'Login refused – wrong root password? The eye in the field shows what was typed.'],
  ['Bitte noch einmal versuchen. Foobar 1,5.', 'Please try again. Foobar 1.5.'],
  ['Hilfe · Verbinden', 'Help · Connect'],
  ['Hilfe – Quatschwort', 'Help – Quatschwort'],
  ['Quatsch · Unsinn', null],
  // placeholders are translated themselves when they can be
  ['Keine Verbindung zu 10.0.0.2: ssh beendet (255)', 'No connection to 10.0.0.2: ssh ended (255)'],
  ['Keine Verbindung zu gx.local: Connection closed by remote host',
    'No connection to gx.local: Connection closed by remote host'],
  ['Verbindung zu „Boot Anna“ getrennt – Korvalo endet dort nach 30 Minuten ohne Bedienung von selbst.',
    'Disconnected from “Boot Anna” – Korvalo ends there by itself after 30 minutes without use.'],
  ['Korvalo auf „Hilfe“ beendet – der Stick kann abgezogen werden.',
    'Korvalo on “Help” has ended – the stick can be removed.'],
  ['Völlig unbekannter Satz', null],
];

test('Übersetzungsregeln', async () => {
  const page = await h.oeffnen(browser, url(), { locale: 'en-US' });
  await page.waitForSelector('#f-verbinden');
  const ist = await page.evaluate((faelle) => faelle.map(([de]) => KvlSprache.uebersetzen(de)), REGELN);
  REGELN.forEach(([de, en], i) => assert.equal(ist[i], en, de));
  // Only texts with three letters in a row are listed as unknown.
  const unbekannt = await page.evaluate(() => {
    KvlSprache.uebersetzen('1,2,3 x');
    KvlSprache.uebersetzen('ab 12');
    return KvlSprache.unbekannt();
  });
  assert.ok(unbekannt.includes('Völlig unbekannter Satz'));
  assert.ok(unbekannt.includes('Quatsch · Unsinn'));
  assert.ok(!unbekannt.includes('ab 12'));
  assert.deepEqual(await h.schliessen(page), []);
});

test('zahlen: Dezimalkomma, Datum, Anführungszeichen', async () => {
  const page = await h.oeffnen(browser, url());
  await page.waitForSelector('#f-verbinden');
  const faelle = [
    ['28,4', '28.4'], ['1,2,3', '1.2.3'], ['a,b', 'a,b'],
    ['am 20.11.2026', 'am 20 Nov 2026'], ['01.01.2027', '1 Jan 2027'], ['10.13.2026', '10.13.2026'],
    ['192.168.1.50', '192.168.1.50'],
    ['„Ja“', '“Ja”'], ['‚ja‘', '‘ja’'],
  ];
  const ist = await page.evaluate((f) => f.map(([x]) => KvlSprache.zahlen(x)), faelle);
  faelle.forEach(([de, en], i) => assert.equal(ist[i], en, de));
  assert.deepEqual(await h.schliessen(page), []);
});

// Every message the launcher sends as it reaches the page, with an address or
// a number filled in: each has its English form, and the address survives.
// The launcher's sentences of connecting, diagnosis, access codes, archive and
// relay come from its own tables (test mode KVL_MELDUNGEN); the replies of
// admission and dispatch and the device program's lines are listed here.
const TABELLEN = execFileSync(process.env.KVL_PROGRAMM, { env: { ...process.env, KVL_MELDUNGEN: '1' } })
  .toString().trim().split('\n').map((z) => JSON.parse(z).text);
const MELDUNGEN = [
  ...TABELLEN,
  'falscher Host', 'nicht gefunden', 'Zugang fehlt', 'fremde Seite', 'nicht erlaubt', 'Anfrage zu gross',
  'JSON erwartet', 'unbekannte Schnittstelle', 'ungültige IP-Adresse', 'ungültige IP', 'kein Passwort gemerkt',
  'ungültige Verbindung', 'ungültige Einstellungen', 'Einstellungen nicht speicherbar', 'Starter beendet',
  'Das Programm kam nicht vollstaendig auf dem GX-Geraet an - Starter erneut aufrufen',
  'Schlüssel nicht eingetragen (/data voll?)',
];

test('jede Meldung des Starters hat ihre englische Form', async () => {
  const page = await h.oeffnen(browser, url(), { locale: 'en-US' });
  await page.waitForSelector('#f-verbinden');
  assert.ok(TABELLEN.length > 0, 'KVL_MELDUNGEN printed no sentence');
  const ist = await page.evaluate((m) => m.map((t) => KvlSprache.uebersetzen(t)), MELDUNGEN);
  MELDUNGEN.forEach((de, i) => {
    assert.ok(ist[i], 'ohne Übersetzung: ' + de);
    assert.doesNotMatch(ist[i], /[äöüß„]|\b(?:der|die|das|nicht)\b/, 'noch deutsch: ' + ist[i]);
    for (const adresse of de.match(/10\.231\.0\.2|venus\.local/g) || []) assert.ok(ist[i].includes(adresse), ist[i]);
  });
  assert.deepEqual(await page.evaluate(() => KvlSprache.unbekannt()), []);
  assert.deepEqual(await h.schliessen(page), []);
});

// Visible texts and translatable attributes of the whole document.
const alleTexte = (page) => h.sichtbareTexte(page, 'html');

async function spracheWaehlen(page, sp) {
  await page.click('#anzeige');
  await page.click(`#anzeige-menue [data-sprache="${sp}"]`);
  await page.waitForFunction((s) => document.documentElement.lang === s, sp);
}

test('Englisch → Deutsch → Englisch stellt die Texte genau wieder her', async () => {
  const page = await h.oeffnen(browser, url());
  await page.waitForSelector('#f-verbinden');
  // Text outside the catalogue's reach, and text that must never change.
  await page.evaluate(() => {
    document.body.insertAdjacentHTML('beforeend',
      '<p id="probe"><span id="p1">Gesichert heute 05:33 ·</span> <span id="p2">28,4 GB</span> ' +
      '<span id="p3" translate="no">Verbinden</span> <code id="p4">Hilfe</code> ' +
      '<span id="p5" translate="no"><b>Abbrechen</b></span></p>');
  });
  const de = await alleTexte(page);
  await spracheWaehlen(page, 'en');
  const en = await alleTexte(page);
  assert.notDeepEqual(en, de);
  assert.equal(await page.textContent('#p1'), 'Backed up today 05:33 ·');
  assert.equal(await page.textContent('#p2'), '28.4 GB');
  assert.equal(await page.textContent('#p3'), 'Verbinden');
  assert.equal(await page.textContent('#p4'), 'Hilfe');
  assert.equal(await page.textContent('#p5'), 'Abbrechen');
  assert.equal(await page.getAttribute('#anzeige', 'aria-label'), 'Language and appearance');
  assert.equal(await page.evaluate(() => localStorage.getItem('kvl-sprache')), 'en');

  await spracheWaehlen(page, 'de');
  assert.deepEqual(await alleTexte(page), de);
  await spracheWaehlen(page, 'en');
  assert.deepEqual(await alleTexte(page), en);

  // A German text that appears later is translated as it arrives; one that
  // is changed takes the new text as its German form.
  await page.evaluate(() => {
    const p = document.createElement('p');
    p.id = 'spaet';
    p.textContent = 'Abbrechen';
    p.title = 'Hilfe';
    document.querySelector('#probe').append(p);
  });
  await page.waitForFunction(() => document.querySelector('#spaet').textContent === 'Cancel');
  assert.equal(await page.getAttribute('#spaet', 'title'), 'Help');
  await page.evaluate(() => { document.querySelector('#spaet').firstChild.nodeValue = ' Verbinden'; });
  await page.waitForFunction(() => document.querySelector('#spaet').textContent === ' Connect');
  await spracheWaehlen(page, 'de');
  assert.equal(await page.textContent('#spaet'), ' Verbinden');
  assert.equal(await page.getAttribute('#spaet', 'title'), 'Hilfe');
  assert.deepEqual(await h.schliessen(page), []);
});

test('Startsprache: ?sp=, dann die gemerkte Wahl, dann der Browser', async () => {
  const faelle = [
    [{ locale: 'de-DE' }, '', 'de'],
    [{ locale: 'en-US' }, '', 'en'],
    [{ locale: 'fr-FR' }, '', 'en'],
    [{ locale: 'de-AT' }, '', 'de'],
    [{ locale: 'de-DE', speicher: { 'kvl-sprache': 'en' } }, '', 'en'],
    [{ locale: 'en-US', speicher: { 'kvl-sprache': 'de' } }, '', 'de'],
    [{ locale: 'en-US', speicher: { 'kvl-sprache': 'xx' } }, '', 'en'],
    [{ locale: 'en-US', speicher: { 'kvl-sprache': 'en' } }, '?sp=de', 'de'],
    [{ locale: 'de-DE' }, '?sp=en', 'en'],
    [{ locale: 'de-DE' }, '?sp=fr', 'de'],
  ];
  for (const [opt, such, erwartet] of faelle) {
    const page = await h.oeffnen(browser, starter.basis + such + '#' + starter.token, opt);
    await page.waitForSelector('#f-verbinden');
    const name = JSON.stringify([opt, such]);
    assert.equal(await page.evaluate(() => document.documentElement.lang), erwartet, name);
    assert.equal(await page.textContent('#h-anmelden'), erwartet === 'en' ? 'Connect to a GX device' : 'Mit GX-Gerät verbinden', name);
    assert.deepEqual(await h.schliessen(page), [], name);
  }
});

test('mehrzeiliger Tooltip wird Zeile für Zeile übersetzt', async () => {
  const page = await h.oeffnen(browser, url(), { locale: 'en-US' });
  await page.waitForSelector('#f-verbinden');
  const tipp = await page.getAttribute('.check .tipp-knopf', 'data-tipp');
  assert.equal(tipp, 'For this the launcher creates a key of this PC and registers it in the GX device.\n' +
    'It is kept there in /data and survives firmware updates.\n' +
    'It can be removed on the Korvalo page on the GX device.');
  // A line without an entry keeps the whole tooltip as one text.
  const ganz = await page.evaluate(async () => {
    const b = document.createElement('button');
    b.setAttribute('data-tipp', 'Hilfe\nUnbekannte Zeile hier');
    document.body.append(b);
    await null;
    return b.getAttribute('data-tipp');
  });
  assert.equal(ganz, 'Hilfe\nUnbekannte Zeile hier');
  assert.deepEqual(await h.schliessen(page), []);
});
