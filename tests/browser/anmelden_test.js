'use strict';
// The connect screen and the connect flow against the stand-in launcher, for
// the cases the real launcher and device cannot be brought into on demand: a
// connect held open, an old ssh (console mode), an odd device answer, a
// launcher that lost its passwords, refuses or stops answering, and the
// heartbeat's 20 seconds on a fast clock.

const { test, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./helfer');
const { Attrappe, zustand } = require('./attrappe');

let attrappe;
let browser;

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
  attrappe.api = { zustand: () => zustand({ ips: ['192.168.1.50'] }) };
});

const url = () => attrappe.url + '#' + h.TOKEN;

async function bereit(opt) {
  const page = await h.oeffnen(browser, url(), opt);
  await page.waitForSelector('#f-verbinden');
  return page;
}

const fehlerText = (page) => page.textContent('.kasten.fehler');

test('Zwischenbild während des Verbindens', async () => {
  let freigeben;
  attrappe.api.verbinden = () => new Promise((ok) => {
    freigeben = () => ok({ ok: true, url: attrappe.geraetUrl, infos: ['Korvalo 0.85i auf den Stick kopiert'], ips: ['192.168.1.50'], anmeldung: 'passwort', schluessel: '' });
  });
  const page = await bereit();
  await page.fill('#pw', 'richtig');
  await page.check('#mit-schl');
  await page.click('#verbinden');
  await page.waitForSelector('#h-verbinde');
  assert.equal(await page.textContent('#h-verbinde'), 'Verbinde mit 192.168.1.50 …');
  assert.match(await page.textContent('.schritte'), /den Schlüssel dieses PCs eintragen/);
  await h.shot(page, 'verbinde-de-hell');
  freigeben();
  await (await page.waitForSelector('#rahmen:not([hidden]) #gx')).contentFrame().then((f) => f.waitForSelector('#geraet'));
  assert.deepEqual(attrappe.aufrufeVon('verbinden').map((a) => a.felder),
    [{ ip: '192.168.1.50', passwort: 'richtig', schluessel: 'ja' }]);
  assert.equal(await page.textContent('.toast'), 'Korvalo 0.85i auf den Stick kopiert');
  assert.deepEqual(await h.schliessen(page), []);
});

// [art, meldung, expected error text]
const FEHLER = [
  ['passwort', 'Anmeldung abgelehnt – Root-Passwort falsch?',
    'Anmeldung abgelehnt – Root-Passwort falsch? Das Auge im Feld zeigt, was eingegeben ist.'],
  ['passwort-noetig', 'Ohne Passwort ging es nicht – der Schlüssel dieses Rechners ist auf dem GX-Gerät nicht (mehr) eingetragen. Bitte das Root-Passwort eingeben',
    'Ohne Passwort ging es nicht – der Schlüssel dieses Rechners ist auf dem GX-Gerät nicht (mehr) eingetragen. Bitte das Root-Passwort eingeben.'],
  ['netz', 'Das GX-Gerät unter 192.168.1.50 ist von diesem Rechner aus gerade nicht erreichbar – keine Antwort.',
    'Das GX-Gerät unter 192.168.1.50 ist von diesem Rechner aus gerade nicht erreichbar – keine Antwort.'],
  ['fehler', '', 'Verbinden fehlgeschlagen'],
  [undefined, 'Passwort ungültig', 'Passwort ungültig'],
  ['konsole', 'Diese ssh-Version übernimmt das Passwort nicht von hier – ab jetzt fragt ssh es im Fenster des Starters ab',
    'Diese ssh-Version übernimmt das Passwort nicht von hier – ab jetzt fragt ssh es im Fenster des Starters ab – bitte noch einmal „Verbinden“ wählen und das Passwort dann dort eingeben.'],
];

test('fehlgeschlagenes Verbinden zeigt die Meldung mit ihrem Zusatz', async () => {
  const page = await bereit();
  for (const [art, meldung, erwartet] of FEHLER) {
    attrappe.api.verbinden = () => (art ? { ok: false, art, meldung, infos: [] } : { status: 400, body: { meldung, ok: false } });
    await page.fill('#pw', 'falsch');
    await page.click('#verbinden');
    await page.waitForSelector('.kasten.fehler');
    assert.equal(await fehlerText(page), erwartet, String(art));
    assert.equal(await page.evaluate(() => document.activeElement.id), art === 'konsole' ? 'verbinden' : 'pw', String(art));
    if (art !== 'konsole') assert.equal(await page.inputValue('#pw'), '', 'das Feld wurde geleert');
  }
  // Console mode stays on: the password is typed in the launcher's window.
  assert.equal(await page.$('#pw'), null);
  assert.match(await page.textContent('#f-verbinden'), /im schwarzen Fenster des Starters/);
  attrappe.api.verbinden = () => ({ ok: false, art: 'passwort', meldung: 'Anmeldung abgelehnt – Root-Passwort falsch?', infos: [] });
  await page.click('#verbinden');
  await page.waitForSelector('.kasten.fehler');
  assert.equal(await fehlerText(page), 'Anmeldung abgelehnt – Root-Passwort falsch? Bitte noch einmal versuchen.');
  assert.deepEqual(attrappe.aufrufeVon('verbinden').pop().felder, { ip: '192.168.1.50', passwort: '', schluessel: '' });
  assert.deepEqual(await h.schliessen(page), []);
});

test('unerwartete Adresse vom GX-Gerät', async () => {
  const page = await bereit();
  for (const [url, rest] of [['ftp://x/#' + 'ab'.repeat(16), 'ftp://x/#' + 'ab'.repeat(16)], ['', 'keine Adresse'],
    ['http://10.0.0.1/#ABCDEF0123456789', 'http://10.0.0.1/#ABCDEF0123456789']]) {
    attrappe.api.verbinden = () => ({ ok: true, url, infos: [], ips: ['192.168.1.50'], anmeldung: 'passwort', schluessel: '' });
    await page.fill('#pw', 'x');
    await page.click('#verbinden');
    await page.waitForSelector('.kasten.fehler');
    assert.equal(await fehlerText(page), 'unerwartete Antwort vom GX-Gerät: ' + rest);
    assert.equal(await page.isVisible('#rahmen'), false);
  }
  assert.deepEqual(await h.schliessen(page), []);
});

test('geänderter Geräteschlüssel ohne gehaltenes Passwort fragt danach', async () => {
  attrappe.api.schluessel = () => ({ ok: true });
  attrappe.api.verbinden = () => ({ ok: false, art: 'geaendert', meldung: 'Unter dieser IP meldet sich ein anderes Gerät als beim letzten Mal', infos: [] });
  const page = await bereit();
  await page.evaluate(() => { W.ip = '192.168.1.50'; W.phase = 'schluessel'; W.wartendesPw = ''; zeichnen(); });
  await page.click('#schl-ja');
  await page.waitForSelector('#f-verbinden');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'pw');
  assert.deepEqual(attrappe.aufrufeVon('schluessel').map((a) => a.felder), [{ ip: '192.168.1.50' }]);
  assert.deepEqual(attrappe.aufrufeVon('verbinden'), []);
  assert.deepEqual(await h.schliessen(page), []);
});

test('gemerktes Passwort: Sonderzeichen, Auge, getipptes bleibt, Starter hat es nicht mehr', async () => {
  let gemerkt = { '192.168.1.50': 'pw"mit\\zeichen' };
  attrappe.api.zustand = () => zustand({ ips: ['192.168.1.50', '10.0.0.7'], gemerkt: Object.keys(gemerkt) });
  attrappe.api.passwort = (f) => (gemerkt[f.ip] ? { ok: true, passwort: gemerkt[f.ip] } : { status: 404, body: { meldung: 'kein Passwort gemerkt', ok: false } });
  const page = await bereit();
  await page.click('#pw-schl');
  await page.waitForFunction(() => document.querySelector('#pw').value !== '');
  assert.equal(await page.inputValue('#pw'), 'pw"mit\\zeichen');
  assert.deepEqual(await page.evaluate(() => [document.activeElement.id, document.activeElement.selectionStart]), ['pw', 14]);
  assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('#pw')).webkitTextSecurity), 'disc');
  assert.equal(await page.getAttribute('#pw', 'type'), 'text', 'kein echtes Passwortfeld: nichts zum Speichern angeboten');

  // A password edited after inserting stays when the address changes.
  await page.type('#pw', 'x');
  await page.fill('#ip', '10.0.0.7');
  assert.equal(await page.inputValue('#pw'), 'pw"mit\\zeichen' + 'x');

  // The eye shows the text without losing it.
  await page.click('#pw-auge');
  assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('#pw')).webkitTextSecurity), 'none');
  assert.equal(await page.getAttribute('#pw-auge', 'aria-label'), 'Passwort verbergen');
  assert.equal(await page.getAttribute('#pw-auge', 'aria-pressed'), 'true');
  assert.equal(await page.inputValue('#pw'), 'pw"mit\\zeichen' + 'x');

  // The launcher no longer holds it (it was restarted meanwhile).
  gemerkt = {};
  await page.fill('#ip', '192.168.1.50');
  await page.fill('#pw', '');
  await page.click('#pw-schl');
  await page.waitForSelector('.toast.warn');
  assert.equal(await page.textContent('.toast.warn'), 'Für 192.168.1.50 hat der Starter kein Passwort mehr im Speicher.');
  assert.equal(await page.isVisible('#pw-schl'), false);
  assert.equal(await page.inputValue('#pw'), '');
  assert.deepEqual(await h.schliessen(page), []);
});

test('× mit Ablehnung (409): Meldung des Starters, Liste bleibt', async () => {
  attrappe.api.zustand = () => zustand({ ips: ['192.168.1.50', '10.0.0.7'] });
  attrappe.api['ip-weg'] = () => ({ status: 409, body: { meldung: 'Liste gerade gesperrt', ok: false } });
  const page = await bereit();
  await page.click('#ip-auf');
  await page.click('#ip-liste [data-ip="10.0.0.7"] .weg');
  await page.waitForSelector('.toast.fehler');
  assert.equal(await page.textContent('.toast.fehler'), 'Liste gerade gesperrt');
  assert.equal(await page.$$eval('#ip-liste [role="option"]', (o) => o.length), 2);
  assert.deepEqual(await h.schliessen(page), []);
});

test('Starter antwortet nicht: beim Start und nach dem Zeitlimit', async () => {
  attrappe.api.zustand = () => 'schweigen';
  const page = await bereit();
  assert.equal(await fehlerText(page), 'Der Starter antwortet nicht – ihn neu aufrufen.');
  assert.deepEqual(await h.schliessen(page), []);

  // The remembered-password call has 5 s; an answer that never comes is aborted.
  attrappe.api.zustand = () => zustand({ ips: ['192.168.1.50'], gemerkt: ['192.168.1.50'] });
  attrappe.api.passwort = () => new Promise(() => {});
  const zwei = await bereit();
  const start = Date.now();
  await zwei.click('#pw-schl');
  await zwei.waitForSelector('.toast.fehler', { timeout: 15000 });
  assert.ok(Date.now() - start >= 4500);
  assert.equal(await zwei.textContent('.toast.fehler'), 'Der Starter antwortet nicht');
  assert.deepEqual(await h.schliessen(zwei), []);
});

test('Herzschlag alle 20 Sekunden', async () => {
  let antwort = () => zustand({ ips: ['192.168.1.50'] });
  attrappe.api.zustand = () => antwort();
  const kontext = await browser.newContext({ locale: 'de-DE' });
  const page = await kontext.newPage();
  const probleme = [];
  page.on('pageerror', (e) => probleme.push(e.message));
  await page.clock.install();
  await page.goto(url());
  await page.waitForSelector('#f-verbinden');
  assert.equal(attrappe.aufrufeVon('zustand').length, 1);
  await page.clock.runFor(20000);
  await page.waitForFunction(() => true);
  assert.equal(attrappe.aufrufeVon('zustand').length, 2);

  // A password the launcher now holds shows the key button; console mode and
  // a PC key redraw the screen.
  antwort = () => zustand({ ips: ['192.168.1.50'], gemerkt: ['192.168.1.50'], konsole: true });
  await page.clock.runFor(20000);
  await page.waitForSelector('#f-verbinden .kasten.info');
  assert.equal(await page.$('#pw'), null);
  antwort = () => 'schweigen';
  await page.clock.runFor(20000);
  await page.waitForSelector('.kasten.fehler');
  assert.equal(await fehlerText(page), 'Der Starter antwortet nicht mehr – er wurde wohl beendet. Den Starter neu aufrufen.');
  // konsole never goes back to false.
  antwort = () => zustand({ ips: ['192.168.1.50'], konsole: false });
  await page.clock.runFor(20000);
  await page.waitForFunction(() => !document.querySelector('.kasten.fehler'));
  assert.equal(await page.$('#pw'), null);
  assert.deepEqual(probleme, []);
  await kontext.close();
});
