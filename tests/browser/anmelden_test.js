'use strict';
// The connect screen and the connect flow against the stand-in launcher:
// the cases a real launcher and device cannot be brought into on demand.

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

test('leere Adresse oder leeres Passwort: Hinweis ohne Aufruf', async () => {
  const page = await bereit();
  await page.fill('#ip', '  ');
  await page.fill('#pw', 'geheim');
  await page.click('#verbinden');
  assert.equal(await fehlerText(page), 'Bitte die IP-Adresse des GX-Geräts eingeben.');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'ip');
  assert.equal(await page.inputValue('#pw'), 'geheim', 'das Passwort bleibt im Feld');

  await page.fill('#ip', '192.168.1.50');
  await page.fill('#pw', '');
  await page.press('#pw', 'Enter');
  assert.equal(await fehlerText(page), 'Bitte das Root-Passwort eingeben.');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'pw');
  assert.deepEqual(attrappe.aufrufeVon('verbinden'), []);
  assert.deepEqual(await h.schliessen(page), []);

  // With a PC key an empty password logs in with the key.
  attrappe.api.zustand = () => zustand({ ips: ['192.168.1.50'], schluessel: true });
  attrappe.api.verbinden = () => ({ ok: false, art: 'passwort-noetig', meldung: 'Ohne Passwort ging es nicht – der Schlüssel dieses Rechners ist auf dem GX-Gerät nicht (mehr) eingetragen. Bitte das Root-Passwort eingeben', infos: [] });
  const mitSchl = await bereit();
  assert.match(await mitSchl.textContent('#f-verbinden'), /Leer lassen: anmelden mit dem Schlüssel dieses Rechners/);
  await mitSchl.click('#verbinden');
  await mitSchl.waitForSelector('.kasten.fehler');
  assert.deepEqual(attrappe.aufrufeVon('verbinden').map((a) => a.felder), [{ ip: '192.168.1.50', passwort: '', schluessel: '' }]);
  assert.match(await fehlerText(mitSchl), /Bitte das Root-Passwort eingeben\.$/);
  assert.deepEqual(await h.schliessen(mitSchl), []);
});

test('Verbinden: Zwischenbild, Geräteseite im Rahmen, Infos, Neuladen ohne Anmeldung', async () => {
  let gezeigt = { url: '', ip: '' };
  let freigeben;
  attrappe.api.zustand = () => zustand({ ips: ['192.168.1.50'], verbunden_url: gezeigt.url, verbunden_ip: gezeigt.ip });
  attrappe.api.verbinden = (f) => new Promise((ok) => {
    freigeben = () => {
      gezeigt = { url: attrappe.geraetUrl, ip: f.ip };
      ok({ ok: true, url: attrappe.geraetUrl, infos: ['Korvalo 0.85i auf den Stick gebracht'], ips: ['192.168.1.50'], anmeldung: 'passwort', schluessel: '' });
    };
  });
  const page = await bereit();
  const verlauf = await page.evaluate(() => history.length);
  await page.fill('#pw', 'richtig');
  await page.check('#mit-schl');
  await page.click('#verbinden');
  await page.waitForSelector('#h-verbinde');
  assert.equal(await page.textContent('#h-verbinde'), 'Verbinde mit 192.168.1.50 …');
  assert.match(await page.textContent('.schritte'), /den Schlüssel dieses PCs eintragen/);
  await h.shot(page, 'verbinde-de-hell');
  freigeben();
  const rahmen = await page.waitForSelector('#rahmen:not([hidden]) #gx');
  const adresse = new URL(await rahmen.getAttribute('src'));
  assert.equal(adresse.origin, new URL(attrappe.geraetUrl).origin);
  assert.equal(adresse.searchParams.get('ip'), '192.168.1.50');
  assert.equal(adresse.searchParams.get('lt'), new URL(attrappe.url).origin);
  assert.equal(adresse.searchParams.get('sp'), 'de');
  assert.equal(adresse.searchParams.get('sv'), '0.85i');
  assert.match(adresse.searchParams.get('v'), /^[0-9a-z]+$/);
  assert.equal(adresse.hash, '#' + 'ab'.repeat(16));
  const frame = await rahmen.contentFrame();
  await frame.waitForSelector('#geraet');
  assert.deepEqual(attrappe.aufrufeVon('verbinden').map((a) => a.felder),
    [{ ip: '192.168.1.50', passwort: 'richtig', schluessel: 'ja' }]);
  assert.match(await page.textContent('#meldungen'), /Korvalo 0\.85i auf den Stick gebracht/);
  assert.match(await page.textContent('#status'), /192\.168\.1\.50 · verbunden/);
  assert.equal(await page.title(), '192.168.1.50 – Korvalo');
  assert.equal(await page.isVisible('#anderes'), true);
  assert.equal(await page.isVisible('#inhalt'), false);
  assert.equal(await page.evaluate(() => history.length), verlauf, 'kein Verlaufseintrag');

  await page.reload();
  await (await page.waitForSelector('#rahmen:not([hidden]) #gx')).contentFrame().then((f) => f.waitForSelector('#geraet'));
  assert.equal(attrappe.aufrufeVon('verbinden').length, 1, 'keine neue Anmeldung');

  // "Anderes GX-Gerät" forgets the shown device and goes back.
  await page.click('#anderes');
  await page.waitForSelector('#f-verbinden');
  assert.equal(await page.getAttribute('#gx', 'src'), null);
  assert.deepEqual(attrappe.aufrufeVon('merken').map((a) => a.felder), [{ url: '' }]);
  assert.equal(await page.inputValue('#ip'), '192.168.1.50');
  assert.equal(await page.inputValue('#pw'), '');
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

test('geänderter Geräteschlüssel: Abbrechen vergisst das Passwort, Annehmen verbindet damit', async () => {
  let geaendert = true;
  attrappe.api.zustand = () => zustand({ ips: ['192.168.1.50'], gemerkt: ['192.168.1.50'] });
  attrappe.api.verbinden = () => (geaendert
    ? { ok: false, art: 'geaendert', meldung: 'Unter dieser IP meldet sich ein anderes Gerät als beim letzten Mal', infos: [] }
    : { ok: true, url: attrappe.geraetUrl, infos: [], ips: ['192.168.1.50'], anmeldung: 'passwort', schluessel: '' });
  attrappe.api.schluessel = () => { geaendert = false; return { ok: true }; };
  const page = await bereit();
  await page.fill('#pw', 'neu-pw');
  await page.click('#verbinden');
  await page.waitForSelector('#h-schluessel');
  assert.equal(await page.textContent('#h-schluessel'), 'Anderes GX-Gerät unter 192.168.1.50?');
  await h.shot(page, 'schluessel-de-hell');
  assert.equal(await page.evaluate(() => W.wartendesPw), 'neu-pw');
  await page.click('#schl-nein');
  await page.waitForSelector('#f-verbinden');
  assert.equal(await fehlerText(page), 'Abgebrochen – nicht verbunden.');
  assert.equal(await page.evaluate(() => W.wartendesPw), '');
  assert.deepEqual(attrappe.aufrufeVon('schluessel'), []);

  await page.fill('#pw', 'neu-pw');
  await page.click('#verbinden');
  await page.click('#schl-ja');
  await page.waitForSelector('#rahmen:not([hidden])');
  assert.deepEqual(attrappe.aufrufeVon('schluessel').map((a) => a.felder), [{ ip: '192.168.1.50' }]);
  assert.deepEqual(attrappe.aufrufeVon('verbinden').map((a) => a.felder.passwort), ['neu-pw', 'neu-pw', 'neu-pw']);
  assert.deepEqual(await page.evaluate(() => [W.wartendesPw, W.gemerkt]), ['', ['192.168.1.50']]);
  assert.deepEqual(await h.schliessen(page), []);

  // Without a held password (and no key, no console) it asks for one.
  geaendert = true;
  const zwei = await bereit();
  await zwei.evaluate(() => { W.ip = '192.168.1.50'; W.phase = 'schluessel'; W.wartendesPw = ''; zeichnen(); });
  await zwei.click('#schl-ja');
  await zwei.waitForSelector('#f-verbinden');
  assert.equal(await zwei.evaluate(() => document.activeElement.id), 'pw');
  assert.equal(attrappe.aufrufeVon('verbinden').length, 3);
  assert.deepEqual(await h.schliessen(zwei), []);
});

test('gemerktes Passwort: Schlüsselknopf, Rechtsklick, andere Adresse', async () => {
  let gemerkt = { '192.168.1.50': 'pw"mit\\zeichen' };
  attrappe.api.zustand = () => zustand({ ips: ['192.168.1.50', '10.0.0.7'], gemerkt: Object.keys(gemerkt) });
  attrappe.api.passwort = (f) => (gemerkt[f.ip] ? { ok: true, passwort: gemerkt[f.ip] } : { status: 404, body: { meldung: 'kein Passwort gemerkt', ok: false } });
  const page = await bereit();
  assert.equal(await page.isVisible('#pw-schl'), true);
  await page.click('#pw-schl');
  await page.waitForFunction(() => document.querySelector('#pw').value !== '');
  assert.equal(await page.inputValue('#pw'), 'pw"mit\\zeichen');
  assert.deepEqual(await page.evaluate(() => [document.activeElement.id, document.activeElement.selectionStart]), ['pw', 14]);
  assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('#pw')).webkitTextSecurity), 'disc');
  assert.equal(await page.getAttribute('#pw', 'type'), 'text', 'kein echtes Passwortfeld: nichts zum Speichern angeboten');

  // Choosing another address removes the inserted password.
  await page.click('#ip-auf');
  await page.click('#ip-liste [data-ip="10.0.0.7"]');
  assert.equal(await page.inputValue('#pw'), '');
  assert.equal(await page.isVisible('#pw-schl'), false, 'für 10.0.0.7 hält der Starter nichts');

  // Right click inserts it as well; a typed password stays on an address change.
  await page.fill('#ip', '192.168.1.50');
  await page.click('#pw', { button: 'right' });
  await page.waitForFunction(() => document.querySelector('#pw').value !== '');
  await page.type('#pw', 'x');
  await page.fill('#ip', '10.0.0.7');
  assert.equal(await page.inputValue('#pw'), 'pw"mit\\zeichen' + 'x');

  // Eye button shows the text without losing it.
  await page.click('#pw-auge');
  assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('#pw')).webkitTextSecurity), 'none');
  assert.equal(await page.getAttribute('#pw-auge', 'aria-label'), 'Passwort verbergen');
  assert.equal(await page.inputValue('#pw'), 'pw"mit\\zeichen' + 'x');

  // The launcher no longer holds it.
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

test('Liste der letzten Adressen mit der Tastatur, × entfernt', async () => {
  let ips = ['192.168.1.50', '10.0.0.7', 'venus.local'];
  attrappe.api.zustand = () => zustand({ ips });
  attrappe.api['ip-weg'] = (f) => {
    if (f.ip === 'venus.local') return { status: 409, body: { meldung: 'Liste gerade gesperrt', ok: false } };
    ips = ips.filter((x) => x !== f.ip);
    return { ok: true, ips };
  };
  const page = await bereit();
  const fokus = () => page.evaluate(() => document.activeElement.dataset.ip || document.activeElement.id);
  assert.equal(await page.getAttribute('#ip', 'role'), 'combobox');
  await page.focus('#ip');
  await page.keyboard.press('ArrowDown');
  assert.equal(await page.getAttribute('#ip', 'aria-expanded'), 'true');
  assert.equal(await fokus(), '192.168.1.50', 'Fokus auf der Adresse im Feld');
  assert.equal(await page.getAttribute('#ip-liste [data-ip="192.168.1.50"]', 'aria-selected'), 'true');
  assert.ok(await page.$('#ip-liste [data-ip="192.168.1.50"] .haken svg'), '✓ an der Adresse im Feld');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  assert.equal(await fokus(), 'venus.local');
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('Enter');
  assert.equal(await page.inputValue('#ip'), '10.0.0.7');
  assert.equal(await fokus(), 'pw', 'nach der Wahl ins Passwort');
  assert.equal(await page.isVisible('#ip-liste'), false);

  await page.focus('#ip');
  await page.keyboard.press('ArrowDown');
  assert.equal(await fokus(), '10.0.0.7');
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('ArrowUp');
  assert.equal(await fokus(), 'ip', '↑ auf dem ersten Eintrag schließt');
  assert.equal(await page.isVisible('#ip-liste'), false);
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Escape');
  assert.equal(await page.isVisible('#ip-liste'), false);
  await page.click('#ip-auf');
  await page.mouse.click(20, 880);
  assert.equal(await page.isVisible('#ip-liste'), false, 'Klick daneben schließt');

  // × with a refusal: a notification with the launcher's text, list unchanged.
  await page.click('#ip-auf');
  await page.click('#ip-liste [data-ip="venus.local"] .weg');
  await page.waitForSelector('.toast.fehler');
  assert.equal(await page.textContent('.toast.fehler'), 'Liste gerade gesperrt');
  // × that works: the list stays open while two or more remain.
  await page.click('#ip-liste [data-ip="192.168.1.50"] .weg');
  await page.waitForFunction(() => document.querySelectorAll('#ip-liste [role="option"]').length === 2);
  assert.equal(await page.isVisible('#ip-liste'), true);
  await page.click('#ip-liste [data-ip="10.0.0.7"] .weg');
  await page.waitForFunction(() => !document.querySelector('#ip-liste'));
  assert.equal(await page.getAttribute('#ip', 'role'), null, 'mit einer Adresse ein einfaches Feld');
  assert.deepEqual(attrappe.aufrufeVon('ip-weg').map((a) => a.felder.ip), ['venus.local', '192.168.1.50', '10.0.0.7']);
  assert.deepEqual(await h.schliessen(page), []);
});

test('Starter antwortet nicht: beim Start, nach dem Zeitlimit, im Herzschlag', async () => {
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
