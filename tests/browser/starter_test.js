'use strict';
// The connect screen against the real launcher, without a device: the start,
// the checks before any call, the list of remembered addresses, a real ssh
// failure and its message in both languages, and quitting with ✕.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./helfer');
const { Starter } = require('./starter');

let browser;
before(async () => { browser = await h.browserStarten(); });
after(async () => { await browser?.close(); });

const verbindenAufrufe = (page) => page.anfragen.filter((u) => u.endsWith('/api/verbinden'));

test('leere Felder: Texte ohne Aufruf; × nimmt eine Adresse aus der Liste', async () => {
  const starter = await Starter.starten({ letzte: ['192.168.1.50', '10.0.0.7', 'venus.local'] });
  try {
    const page = await h.oeffnen(browser, starter.url);
    await page.waitForSelector('#f-verbinden');
    assert.equal(await page.inputValue('#ip'), '192.168.1.50');
    assert.equal(await page.isVisible('#pw-schl'), false, 'der Starter hält kein Passwort');

    await page.fill('#ip', '');
    await page.click('#verbinden');
    assert.equal(await page.textContent('.kasten.fehler'), 'Bitte die IP-Adresse des GX-Geräts eingeben.');
    await page.fill('#ip', '10.0.0.7');
    await page.click('#verbinden');
    assert.equal(await page.textContent('.kasten.fehler'), 'Bitte das Root-Passwort eingeben.');
    assert.deepEqual(verbindenAufrufe(page), []);

    await page.click('#ip-auf');
    await page.click('#ip-liste [data-ip="10.0.0.7"] .weg');
    await page.waitForFunction(() => document.querySelectorAll('#ip-liste [role="option"]').length === 2);
    assert.deepEqual(starter.letzte(), ['192.168.1.50', 'venus.local']);
    assert.equal(await page.inputValue('#ip'), '10.0.0.7', 'das Feld behält, was darin steht');
    assert.deepEqual(await h.schliessen(page), []);
  } finally {
    await starter.stoppen();
  }
});

test('Liste der letzten Adressen mit der Tastatur', async () => {
  const starter = await Starter.starten({ letzte: ['192.168.1.50', '10.0.0.7', 'venus.local'] });
  try {
    const page = await h.oeffnen(browser, starter.url);
    await page.waitForSelector('#f-verbinden');
    const fokus = () => page.evaluate(() => document.activeElement.dataset.ip || document.activeElement.id);
    assert.equal(await page.getAttribute('#ip', 'role'), 'combobox');
    await page.focus('#ip');
    await page.keyboard.press('ArrowDown');
    assert.equal(await page.getAttribute('#ip', 'aria-expanded'), 'true');
    assert.equal(await fokus(), '192.168.1.50', 'Fokus auf der Adresse im Feld');
    assert.equal(await page.getAttribute('#ip-liste [data-ip="192.168.1.50"]', 'aria-selected'), 'true');
    assert.ok(await page.$('#ip-liste [data-ip="192.168.1.50"] .haken svg'), '✓ an der Adresse im Feld');
    // A redraw, e.g. when the settings arrive just after the start, keeps the list open.
    await page.evaluate(() => zeichnen());
    assert.equal(await page.getAttribute('#ip', 'aria-expanded'), 'true');
    assert.equal(await fokus(), '192.168.1.50', 'Fokus bleibt nach dem Neuzeichnen');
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
    assert.equal(await fokus(), 'ip');
    await page.focus('#ip-auf');
    await page.keyboard.press('ArrowDown');
    assert.equal(await fokus(), '10.0.0.7', '↓ auf ▾ öffnet');
    await page.keyboard.press('Tab');
    assert.equal(await page.isVisible('#ip-liste'), false, 'Fokus weg schließt');
    await page.click('#ip-auf');
    await page.mouse.click(20, 880);
    assert.equal(await page.isVisible('#ip-liste'), false, 'Klick daneben schließt');

    // Delete on an entry removes it like ×; with one address left the field is plain.
    await page.focus('#ip');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Delete');
    await page.waitForFunction(() => document.querySelectorAll('#ip-liste [role="option"]').length === 2);
    assert.deepEqual(starter.letzte(), ['192.168.1.50', 'venus.local']);
    await page.click('#ip-liste [data-ip="venus.local"] .weg');
    await page.waitForFunction(() => !document.querySelector('#ip-liste'));
    assert.equal(await page.getAttribute('#ip', 'role'), null);
    assert.deepEqual(starter.letzte(), ['192.168.1.50']);
    assert.deepEqual(await h.schliessen(page), []);
  } finally {
    await starter.stoppen();
  }
});

test('echter ssh-Fehler: Meldung des Starters auf Deutsch und Englisch', async () => {
  // Nothing listens on port 22 of the loopback address: ssh is refused at once.
  const starter = await Starter.starten({ letzte: ['127.0.0.1'], umgebung: { KVL_SSH_ZEIT: '20' } });
  try {
    const erwartet = {
      de: 'Das GX-Gerät unter 127.0.0.1 antwortet, lässt aber kein SSH zu – am Gerät einschalten: ' +
        'Einstellungen → Allgemein → Zugang und Sicherheit → „SSH im LAN“ (Zugriffsebene „Superuser“, Root-Passwort gesetzt)',
      en: 'The GX device at 127.0.0.1 answers but allows no SSH – switch it on at the device: ' +
        'Settings → General → Access & Security → “SSH on LAN” (access level “Superuser”, root password set)',
    };
    for (const [locale, sp] of [['de-DE', 'de'], ['en-US', 'en']]) {
      const page = await h.oeffnen(browser, starter.url, { locale });
      await page.waitForSelector('#f-verbinden');
      await page.fill('#pw', 'geheim');
      await page.click('#verbinden');
      await page.waitForSelector('.kasten.fehler', { timeout: 60000 });
      assert.equal(await page.textContent('.kasten.fehler'), erwartet[sp]);
      assert.equal(verbindenAufrufe(page).length, 1);
      assert.equal(await page.inputValue('#pw'), '', 'das Passwort bleibt nicht stehen');
      assert.deepEqual(await page.evaluate(() => KvlSprache.unbekannt()), []);
      assert.deepEqual(await h.schliessen(page), []);
    }
  } finally {
    await starter.stoppen();
  }
});

test('✕ ohne Gerät beendet den Starter', async () => {
  const starter = await Starter.starten();
  try {
    const page = await h.oeffnen(browser, starter.url);
    await page.waitForSelector('#f-verbinden');
    assert.equal(await page.getAttribute('#beenden', 'aria-label'), 'Starter beenden');
    assert.equal(await page.getAttribute('#beenden', 'data-tipp'), 'Starter beenden und Fenster schließen');
    await page.click('#beenden');
    await page.waitForSelector('#h-ende');
    assert.equal(await page.textContent('#h-ende'), 'Starter beendet');
    assert.equal(await Promise.race([starter.ende, new Promise((ok) => setTimeout(() => ok('läuft noch'), 5000))]), 0);
    // Later clicks do nothing, and the heartbeat stays quiet.
    await page.click('#beenden');
    assert.equal(await page.textContent('#h-ende'), 'Starter beendet');
    assert.deepEqual(await h.schliessen(page), []);
  } finally {
    await starter.stoppen();
  }
});
