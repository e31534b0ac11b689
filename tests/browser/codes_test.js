'use strict';
// The access-code dialogs and the settings object against the stand-in
// launcher: the local code check, what reaches the launcher, the answers
// "geaendert" and "eingetragen", the large code with its copy button, and the
// end time in both languages across time zones.

const { test, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./helfer');
const { Attrappe, zustand } = require('./attrappe');

let attrappe;
let browser;
let gespeichert;

const ein = (obj) => Buffer.from(JSON.stringify(obj), 'utf8').toString('base64');
const aus = (b64) => JSON.parse(Buffer.from(b64, 'base64').toString('utf8'));

before(async () => {
  attrappe = await new Attrappe(h.seiteBauen(), h.TOKEN).starten();
  browser = await h.browserStarten();
});
after(async () => {
  await browser?.close();
  attrappe?.stoppen();
});
beforeEach(() => {
  attrappe.aufrufe.length = 0;
  gespeichert = ein({ ipNamen: { '192.168.1.50': 'Keller – Ümläut' }, fremd: { bleibt: true } });
  attrappe.api = {
    zustand: () => zustand({ ips: ['192.168.1.50', '192.168.1.60'], schluessel: true }),
    einstellungen: (f) => {
      if (f.wert !== undefined) gespeichert = f.wert;
      return { ok: true, wert: gespeichert };
    },
  };
});

const url = () => attrappe.url + '#' + h.TOKEN;

async function bereit(opt) {
  const page = await h.oeffnen(browser, url(), opt);
  await page.waitForSelector('#f-verbinden');
  await page.waitForFunction(() => EIN.geladen);
  return page;
}

async function einloesenDialog(page) {
  await page.click('#mit-code');
  await page.waitForSelector('#ein-code');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'ein-code');
}

test('Code-Prüfung am PC: wie getippt gesendet, O und I abgelehnt, ohne Adresse kein Aufruf', async () => {
  attrappe.api['freigabe-einloesen'] = () => ({ ok: false, art: 'code', meldung: 'Dieser Code passt nicht – vertippt, schon benutzt oder zurückgezogen? Am PC, der schon verbinden kann, einen neuen erstellen.' });
  const page = await bereit();
  await einloesenDialog(page);
  // [typed, refused locally?]
  const faelle = [
    ['abcd-efgh-jkmn', false],
    ['  abcd efgh\tjkmn ', false],
    ['ABCD_EFGH_JKMN', false],
    ['abcd-efgh-jkmo', true],
    ['abcd-efgh-jkmi', true],
    ['abcd-efgh-jkml', true],
    ['abcd-efgh-jkm', true],
    ['abcd-efgh-jkmnp', true],
    ['', true],
  ];
  for (const [code, abgelehnt] of faelle) {
    attrappe.aufrufe.length = 0;
    await page.fill('#ein-code', code);
    assert.equal(await page.inputValue('#ein-code'), code.toUpperCase(), 'upper-cased while typing');
    await page.click('#ein-los');
    await page.waitForSelector('#dlg-status .kasten.fehler');
    await page.waitForFunction(() => !document.getElementById('ein-los').disabled);
    const status = await page.textContent('#dlg-status');
    if (abgelehnt) {
      assert.equal(status, 'Der Code hat 12 Zeichen (Ziffern 2–9 und Buchstaben ohne I, L, O)', code);
      assert.deepEqual(attrappe.aufrufeVon('freigabe-einloesen'), [], code);
    } else {
      assert.match(status, /^Dieser Code passt nicht/, code);
      assert.deepEqual(attrappe.aufrufeVon('freigabe-einloesen').map((a) => a.felder),
        [{ ip: '192.168.1.50', code: code.toUpperCase() }], code);
    }
  }
  await h.shot(page, 'einloesen-de');
  await page.fill('#ein-ip', '');
  await page.fill('#ein-code', 'ABCD-EFGH-JKMN');
  await page.click('#ein-los');
  assert.equal(await page.textContent('#dlg-status'), 'Bitte die IP-Adresse des GX-Geräts eingeben.');
  // Closing empties the field; the code was never stored.
  await page.keyboard.press('Escape');
  assert.equal(await page.$('#ein-code'), null);
  const alles = JSON.stringify(attrappe.aufrufeVon('einstellungen')) + (await page.evaluate(() => JSON.stringify(localStorage)));
  assert.doesNotMatch(alles, /ABCD|JKMN/i);
  assert.deepEqual(await h.schliessen(page), []);
});

test('"geaendert": neuen Geräteschlüssel annehmen und mit dem Code weitermachen; dann verbunden', async () => {
  let runde = 0;
  attrappe.api['freigabe-einloesen'] = () => {
    runde += 1;
    if (runde === 1) return { ok: false, art: 'geaendert', meldung: 'anderer Schlüssel' };
    return { ok: true, url: attrappe.geraetUrl, anmeldung: 'schluessel', schluessel: 'ok', freigabe: 'eingetragen',
      ips: ['192.168.1.50'], meldung: 'Dieser PC ist jetzt freigegeben – künftig ohne Passwort und ohne Code.' };
  };
  attrappe.api.schluessel = () => ({ ok: true });
  const page = await bereit();
  await einloesenDialog(page);
  await page.fill('#ein-code', '2345-6789-abcd');
  await page.click('#ein-los');
  await page.waitForSelector('#ein-schl');
  await h.shot(page, 'einloesen-geaendert-de');
  await page.click('#ein-schl');
  await page.waitForSelector('#rahmen:not([hidden]) #gx');
  assert.deepEqual(attrappe.aufrufeVon('schluessel').map((a) => a.felder), [{ ip: '192.168.1.50' }]);
  assert.deepEqual(attrappe.aufrufeVon('freigabe-einloesen').map((a) => a.felder.code), ['2345-6789-ABCD', '2345-6789-ABCD']);
  assert.equal(await page.textContent('.toast'), 'Dieser PC ist jetzt freigegeben – künftig ohne Passwort und ohne Code.');
  await page.waitForFunction(() => EIN.wert.schlAuf && EIN.wert.schlAuf.includes('192.168.1.50'));
  await h.gesichert(page);
  const gesichert = aus(gespeichert);
  assert.deepEqual(gesichert.schlAuf, ['192.168.1.50']);
  assert.deepEqual(gesichert.fremd, { bleibt: true }, 'members the page does not know stay');
  assert.equal(gesichert.ipNamen['192.168.1.50'], 'Keller – Ümläut');
  assert.doesNotMatch(JSON.stringify(gesichert), /ABCD/);
  assert.deepEqual(await h.schliessen(page), []);
});

test('"eingetragen" ohne Verbindung: Adresse im Verbinden-Bild, Meldung als Fehler, Zeile "Weiteren PC freigeben …"', async () => {
  attrappe.api['freigabe-einloesen'] = () => ({ ok: false, art: 'still', freigabe: 'eingetragen',
    meldung: 'Dieser PC ist jetzt freigegeben – künftig ohne Passwort und ohne Code. Verbinden ging gerade nicht: still' });
  const page = await bereit();
  assert.equal(await page.$('#weiterer-pc'), null, 'no device has this PC key yet');
  await page.click('#mit-code');
  await page.fill('#ein-ip', '192.168.1.60');
  await page.fill('#ein-code', '2345-6789-ABCD');
  await page.click('#ein-los');
  await page.waitForSelector('#ein-code', { state: 'detached' });
  assert.equal(await page.inputValue('#ip'), '192.168.1.60');
  assert.match(await page.textContent('.kasten.fehler'), /Verbinden ging gerade nicht: still$/);
  await page.waitForSelector('#weiterer-pc');
  await h.gesichert(page);
  assert.deepEqual(aus(gespeichert).schlAuf, ['192.168.1.60']);
  assert.deepEqual(await h.schliessen(page), []);
});

// A fixed code end: 2026-12-02 05:40 UTC.
const BIS = Date.UTC(2026, 11, 2, 5, 40) / 1000;

function freigabeApi(je) {
  attrappe.api['freigabe-mehrere'] = (f) => ({ ok: true, code: 'ABCD-EFGH-JKMN', bis: String(BIS), je: je(f) });
}

test('Freigeben auf zwei Geräten, eines aus: großer Code, Ergebnisse je Gerät, Kopieren', async () => {
  freigabeApi(() => [
    { ip: '192.168.1.50', ok: true, meldung: '' },
    { ip: '192.168.1.60', ok: false, art: 'still', meldung: 'Keine Verbindung zu 192.168.1.60' },
  ]);
  const page = await bereit();
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: attrappe.url.slice(0, -1) });
  await page.click('#anzeige');
  await page.click('text=Weiteren PC freigeben …');
  await page.waitForSelector('#fr-los');
  assert.equal(await page.textContent('#h-freigeben'), 'Weiteren PC freigeben');
  assert.match(await page.textContent('label[for="fr-0"]'), /^192\.168\.1\.50 – Keller – Ümläut$/);
  assert.equal(await page.isChecked('#fr-0'), true, 'the address in the connect field is ticked');
  await page.uncheck('#fr-0');
  await page.click('#fr-los');
  assert.equal(await page.textContent('#dlg-status'), 'Bitte mindestens ein GX-Gerät wählen.');
  await page.check('#fr-0');
  await page.check('#fr-1');
  await h.shot(page, 'freigeben-de');
  await page.click('#fr-los');
  await page.waitForSelector('#fr-code');
  assert.deepEqual(attrappe.aufrufeVon('freigabe-mehrere').map((a) => a.felder), [{ ips: '192.168.1.50\n192.168.1.60' }]);
  assert.equal(await page.textContent('#fr-code'), 'ABCD-EFGH-JKMN');
  const gross = await page.$eval('#fr-code', (el) => parseFloat(getComputedStyle(el).fontSize));
  assert.ok(gross >= 28, 'large letters: ' + gross);
  assert.deepEqual(await page.$$eval('.je li', (l) => l.map((x) => [x.className, x.textContent.replace(/\s+/g, ' ').trim()])), [
    ['gut', '192.168.1.50 – Keller – Ümläut'],
    ['schlecht', '192.168.1.60 Keine Verbindung zu 192.168.1.60'],
  ]);
  await page.waitForFunction(() => (EIN.wert.schlAuf || []).includes('192.168.1.50'));
  await h.shot(page, 'freigabe-code-de');
  await page.click('#fr-kopieren');
  await page.waitForSelector('.toast:has-text("Kopiert.")');
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'ABCD-EFGH-JKMN');
  await page.click('#fr-zu');
  assert.equal(await page.$('#fr-code'), null);
  assert.deepEqual(await h.schliessen(page), []);
});

test('Kopieren ohne Zwischenablage-Schnittstelle über das versteckte Feld', async () => {
  freigabeApi(() => [{ ip: '192.168.1.50', ok: true }]);
  const page = await bereit();
  await page.evaluate(() => {
    Object.defineProperty(navigator, 'clipboard', { value: undefined });
    document.addEventListener('copy', () => { window.kopiert = String(document.getSelection()) || document.activeElement.value; });
  });
  await page.click('#anzeige');
  await page.click('text=Weiteren PC freigeben …');
  await page.click('#fr-los');
  await page.click('#fr-kopieren');
  await page.waitForSelector('.toast');
  assert.equal(await page.evaluate(() => window.kopiert), 'ABCD-EFGH-JKMN');
  assert.equal(await page.textContent('.toast'), 'Kopiert.');
  assert.equal(await page.$('textarea'), null, 'the helper field is gone again');
  assert.deepEqual(await h.schliessen(page), []);
});

test('Ablaufzeit je Zeitzone und Sprache', async () => {
  // [time zone, seconds since the epoch, German, English]
  const faelle = [
    ['Europe/Berlin', BIS, 'Mi 02.12.2026 06:40', 'Wed 2 Dec 2026 06:40'],
    ['UTC', BIS, 'Mi 02.12.2026 05:40', 'Wed 2 Dec 2026 05:40'],
    ['America/New_York', BIS, 'Mi 02.12.2026 00:40', 'Wed 2 Dec 2026 00:40'],
    ['America/Los_Angeles', BIS, 'Di 01.12.2026 21:40', 'Tue 1 Dec 2026 21:40'],
    ['Asia/Kolkata', BIS, 'Mi 02.12.2026 11:10', 'Wed 2 Dec 2026 11:10'],
    ['Pacific/Kiritimati', BIS, 'Mi 02.12.2026 19:40', 'Wed 2 Dec 2026 19:40'],
    // summer time, a Sunday, a year change, a leap day
    ['Europe/Berlin', Date.UTC(2026, 6, 5, 22, 5) / 1000, 'Mo 06.07.2026 00:05', 'Mon 6 Jul 2026 00:05'],
    ['Europe/Berlin', Date.UTC(2026, 11, 31, 23, 0) / 1000, 'Fr 01.01.2027 00:00', 'Fri 1 Jan 2027 00:00'],
    ['UTC', Date.UTC(2028, 1, 29, 9, 7) / 1000, 'Di 29.02.2028 09:07', 'Tue 29 Feb 2028 09:07'],
    ['UTC', Date.UTC(2026, 2, 1, 12, 0) / 1000, 'So 01.03.2026 12:00', 'Sun 1 Mar 2026 12:00'],
    ['UTC', Date.UTC(2026, 2, 7, 12, 0) / 1000, 'Sa 07.03.2026 12:00', 'Sat 7 Mar 2026 12:00'],
    ['UTC', Date.UTC(2026, 2, 5, 12, 0) / 1000, 'Do 05.03.2026 12:00', 'Thu 5 Mar 2026 12:00'],
  ];
  for (const zone of [...new Set(faelle.map((f) => f[0]))]) {
    const kontext = await browser.newContext({ locale: 'de-DE', timezoneId: zone });
    const page = await kontext.newPage();
    await page.goto(url());
    await page.waitForSelector('#f-verbinden');
    for (const [z, bis, de, en] of faelle.filter((f) => f[0] === zone)) {
      const [d, e] = await page.evaluate((b) => [endeZeit(b), KvlSprache.uebersetzen(
        'Gilt einmal je GX-Gerät, bis ' + endeZeit(b) + ' – am anderen PC im Starter „Mit Freigabe-Code verbinden …“ wählen.')], bis);
      assert.equal(d, de, z + ' ' + bis);
      assert.equal(e, `Valid once per GX device, until ${en} – on the other PC choose “Connect with an access code …” in the launcher.`, z);
    }
    await kontext.close();
  }
});

test('Englisch: beide Dialoge und das Code-Bild ohne unbekannte Texte', async () => {
  freigabeApi(() => [{ ip: '192.168.1.50', ok: true },
    { ip: '192.168.1.60', ok: false, meldung: 'Keine Verbindung zu 192.168.1.60: Connection refused' }]);
  attrappe.api.zustand = () => zustand({ ips: ['192.168.1.50', '192.168.1.60'], schluessel: false, archiv_ordner: '/home/x/Dokumente/Kundenarchiv' });
  const page = await bereit({ locale: 'en-GB' });
  await page.click('#mit-code');
  await page.click('#ein-los');
  await page.waitForSelector('#dlg-status .kasten');
  assert.equal(await page.textContent('#h-einloesen'), 'Connect with an access code');
  await h.shot(page, 'einloesen-en');
  await page.keyboard.press('Escape');
  await page.click('#anzeige');
  await page.click('text=Give another PC access …');
  await page.waitForSelector('#fr-los');
  await h.shot(page, 'freigeben-en');
  await page.click('#fr-los');
  await page.waitForSelector('#fr-code');
  assert.match(await page.textContent('#fr-gilt'), /^Valid once per GX device, until Wed 2 Dec 2026 \d\d:40 – /);
  await h.shot(page, 'freigabe-code-en');
  await page.click('#fr-zu');
  await page.click('#anzeige');
  await page.click('text=Customer archive …');
  await page.waitForSelector('#archiv-schalter');
  assert.equal(await page.textContent('#archiv-stand'), 'The customer archive is off.');
  await h.shot(page, 'archiv-dialog-en');
  assert.deepEqual(await page.evaluate(() => KvlSprache.unbekannt()), []);
  assert.deepEqual(await h.schliessen(page), []);
});

test('Einstellungen: nicht geladen heißt nichts speichern, kaputter Wert zählt als leer', async () => {
  attrappe.api.einstellungen = () => ({ status: 500, body: { ok: false, meldung: 'kaputt' } });
  attrappe.api['freigabe-mehrere'] = () => ({ ok: true, code: 'ABCD-EFGH-JKMN', bis: String(BIS), je: [{ ip: '192.168.1.50', ok: true }] });
  let page = await h.oeffnen(browser, url());
  await page.waitForSelector('#f-verbinden');
  await page.click('#anzeige');
  await page.click('text=Weiteren PC freigeben …');
  await page.click('#fr-los');
  await page.waitForSelector('#fr-code');
  assert.equal(await page.evaluate(() => EIN.geladen), false);
  assert.deepEqual(attrappe.aufrufeVon('einstellungen').filter((a) => a.methode === 'POST'), []);
  assert.deepEqual(await h.schliessen(page), []);

  for (const wert of ['bm9jaCBrZWluIEpTT04=', ein([1, 2]), '%%%']) {
    attrappe.aufrufe.length = 0;
    gespeichert = wert;
    attrappe.api.einstellungen = (f) => {
      if (f.wert !== undefined) gespeichert = f.wert;
      return { ok: true, wert: gespeichert };
    };
    page = await bereit();
    assert.deepEqual(await page.evaluate(() => EIN.wert), {}, wert);
    await h.schliessen(page);
  }
});
