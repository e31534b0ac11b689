'use strict';
// The connect flows end to end: the page, the real launcher, the real ssh and
// a simulated GX device with the device program from the launcher's package.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const h = require('./helfer');
const { Starter } = require('./starter');
const { geraetStarten, geraetStoppen, neuerHostschluessel, alsPc } = require('./geraet');

let browser;
let gx;
let starter;

// A second remembered address that is never connected to.
const ANDERE = '10.231.250.2';

before(async () => {
  browser = await h.browserStarten();
  gx = geraetStarten();
  starter = await Starter.starten({ letzte: [gx.ADRESSE, ANDERE], vorwort: alsPc, umgebung: { KVL_SSH_ZEIT: '60' } });
});
after(async () => {
  await browser?.close();
  await starter?.stoppen();
  geraetStoppen(gx);
});

async function verbindeMit(page, passwort) {
  await page.fill('#ip', gx.ADRESSE);
  await page.fill('#pw', passwort);
  await page.click('#verbinden');
}

async function geraetSeite(page) {
  const rahmen = await page.waitForSelector('#rahmen:not([hidden]) #gx', { timeout: 120000 });
  const frame = await rahmen.contentFrame();
  await frame.waitForSelector('#name');
  return new URL(await rahmen.getAttribute('src'));
}

const verbindenAufrufe = (page) => page.anfragen.filter((u) => u.endsWith('/api/verbinden')).length;

test('falsches Passwort, dann das richtige: Geräteseite im Rahmen, Neuladen ohne neue Anmeldung', async () => {
  const page = await h.oeffnen(browser, starter.url);
  await page.waitForSelector('#f-verbinden');
  await verbindeMit(page, 'falsch-' + gx.PASSWORT);
  await page.waitForSelector('.kasten.fehler', { timeout: 120000 });
  assert.equal(await page.textContent('.kasten.fehler'),
    'Anmeldung abgelehnt – Root-Passwort falsch? Das Auge im Feld zeigt, was eingegeben ist.');

  const verlauf = await page.evaluate(() => history.length);
  await verbindeMit(page, gx.PASSWORT);
  const adresse = await geraetSeite(page);
  assert.equal(adresse.origin, `http://${gx.ADRESSE}:8099`);
  assert.equal(adresse.searchParams.get('ip'), gx.ADRESSE);
  assert.equal(adresse.searchParams.get('lt'), new URL(starter.url).origin);
  assert.equal(adresse.searchParams.get('sp'), 'de');
  assert.equal(adresse.searchParams.get('sv'), '0.85i');
  assert.match(adresse.searchParams.get('v'), /^[0-9a-z]+$/);
  assert.match(adresse.hash, /^#[0-9a-f]{32}$/);
  assert.equal(await page.evaluate(() => history.length), verlauf, 'kein Verlaufseintrag durch den Rahmen');
  assert.equal(await page.textContent('#status .st-lauf'), `${gx.ADRESSE} · verbunden`);
  assert.equal(await page.title(), `gx-${gx.NAME} – Korvalo`, "der Name aus dem ok der Geräteseite");
  assert.match(await page.textContent('#meldungen'), /Korvalo 0\.85i auf den Stick kopiert/);
  assert.equal(verbindenAufrufe(page), 2);

  await page.reload();
  assert.equal((await geraetSeite(page)).hash, adresse.hash, 'dieselbe Geräteseite');
  assert.equal(verbindenAufrufe(page), 2, 'keine neue Anmeldung nach dem Neuladen');

  // "Anderes GX-Gerät": the launcher forgets the shown device, the frame is emptied.
  await page.click('#anderes');
  await page.waitForSelector('#f-verbinden');
  assert.equal(await page.getAttribute('#gx', 'src'), null);
  assert.equal((await starter.api('zustand')).verbunden_url, '');
  await page.reload();
  await page.waitForSelector('#f-verbinden');
  assert.equal(await page.isVisible('#rahmen'), false);
  // Connect again, so that the next test finds the device page.
  await verbindeMit(page, gx.PASSWORT);
  await geraetSeite(page);
  assert.deepEqual(await h.schliessen(page), []);
});

test('gemerktes Passwort: Schlüsselknopf und Rechtsklick, weg bei anderer Adresse', async () => {
  const page = await h.oeffnen(browser, starter.url);
  await geraetSeite(page);
  await page.click('#anderes');
  await page.waitForSelector('#f-verbinden');
  assert.equal(await page.inputValue('#ip'), gx.ADRESSE);
  assert.equal(await page.isVisible('#pw-schl'), true, 'der Starter hält das Passwort');
  await page.click('#pw-schl');
  await page.waitForFunction(() => document.querySelector('#pw').value !== '');
  assert.equal(await page.inputValue('#pw'), gx.PASSWORT);

  await page.click('#ip-auf');
  await page.click(`#ip-liste [data-ip="${ANDERE}"]`);
  assert.equal(await page.inputValue('#pw'), '', 'eingesetztes Passwort gehört zur alten Adresse');
  assert.equal(await page.isVisible('#pw-schl'), false);

  await page.fill('#ip', gx.ADRESSE);
  await page.click('#pw', { button: 'right' });
  await page.waitForFunction(() => document.querySelector('#pw').value !== '');
  assert.equal(await page.inputValue('#pw'), gx.PASSWORT);
  await page.click('#verbinden');
  await geraetSeite(page);
  assert.deepEqual(await h.schliessen(page), []);
});

test('neuer Geräteschlüssel: Frage, Abbrechen vergisst das Passwort, Annehmen verbindet', async () => {
  neuerHostschluessel(gx);
  const page = await h.oeffnen(browser, starter.url, { locale: 'en-US' });
  await geraetSeite(page);
  await page.click('#anderes');
  await page.waitForSelector('#f-verbinden');
  await verbindeMit(page, gx.PASSWORT);
  await page.waitForSelector('#h-schluessel', { timeout: 120000 });
  assert.equal(await page.textContent('#h-schluessel'), `A different GX device at ${gx.ADRESSE}?`);
  await h.shot(page, 'schluessel-en-hell');
  for (const sp of ['de', 'en']) {
    await page.click('#anzeige');
    await page.click(`#anzeige-menue [data-sprache="${sp}"]`);
    if (sp === 'de') {
      assert.equal(await page.textContent('#h-schluessel'), `Anderes GX-Gerät unter ${gx.ADRESSE}?`);
      await h.shot(page, 'schluessel-de-hell');
    }
  }
  await page.click('#schl-nein');
  assert.equal(await page.textContent('.kasten.fehler'), 'Cancelled – not connected.');
  assert.equal(await page.evaluate(() => W.wartendesPw), '');
  assert.equal(await page.inputValue('#pw'), '');

  await verbindeMit(page, gx.PASSWORT);
  await page.waitForSelector('#h-schluessel', { timeout: 120000 });
  await page.click('#schl-ja');
  await geraetSeite(page);
  assert.ok(page.anfragen.some((u) => u.endsWith('/api/schluessel')));
  assert.equal(verbindenAufrufe(page), 3);
  assert.match(await page.textContent('#status .st-lauf'), /· connected/);
  assert.deepEqual(await page.evaluate(() => KvlSprache.unbekannt()), []);
  assert.deepEqual(await h.schliessen(page), []);
});

test('künftig ohne Passwort: Schlüssel eintragen, dann mit leerem Feld verbinden', async () => {
  const page = await h.oeffnen(browser, starter.url, { locale: 'en-US' });
  await geraetSeite(page);
  await page.click('#anderes');
  await page.waitForSelector('#f-verbinden');
  await page.fill('#pw', gx.PASSWORT);
  await page.check('#mit-schl');
  await page.click('#verbinden');
  await geraetSeite(page);
  assert.match(await page.textContent('#meldungen'), /This PC is now registered – from now on without password, also after firmware updates/);
  assert.equal((await starter.api('zustand')).schluessel, true);

  await page.click('#anderes');
  await page.waitForSelector('#f-verbinden');
  assert.equal(await page.isChecked('#mit-schl'), false, 'der Haken ist erledigt');
  assert.match(await page.textContent('#f-verbinden'), /Leave empty to log in with this computer's key/);
  await page.fill('#pw', '');
  await page.click('#verbinden');
  await geraetSeite(page);
  assert.deepEqual(await page.evaluate(() => [W.anmeldung, KvlSprache.unbekannt()]), ['schluessel', []]);
  assert.deepEqual(await h.schliessen(page), []);
});

// Devices that fail in every way the simulation offers: each failure reaches
// the page as the launcher's or the device program's German sentence, and
// the English page shows all of them in English.
const VARIANTEN = [
  ['--ssh-aus', /^The GX device at \S+ answers but allows no SSH/],
  ['--trennt', /^The GX device at \S+ \(or a router in between\) closed the SSH connection right away/],
  ['--kein-passwort', /^The GX device accepts no password/],
  ['--kein-medium', /^There is no USB stick and no SD card in the GX device – put one in – then start the launcher again$/],
  ['--nur-lesen', /write-protected/],
  ['--medium-voll', /^Less than 2 MB are free on the stick or SD card – make room – then start the launcher again$/],
  ['--ssh-gefiltert', /^The GX device at \S+ answers \(its web page can be reached\), but SSH \(port 22\) does not get through/],
];

test('jede Fehlerart eines GX-Geräts auf Englisch', async () => {
  const geraete = VARIANTEN.map(([v]) => geraetStarten(v, ...(v === '--ssh-gefiltert' ? ['--web80'] : [])));
  try {
    const page = await h.oeffnen(browser, starter.url, { locale: 'en-US' });
    await page.waitForSelector('#inhalt:not([hidden]), #rahmen:not([hidden])');
    if (await page.isVisible('#anderes')) await page.click('#anderes');
    await page.waitForSelector('#f-verbinden');
    for (const [i, [variante, erwartet]] of VARIANTEN.entries()) {
      await page.fill('#ip', geraete[i].ADRESSE);
      if (await page.$('#pw')) await page.fill('#pw', geraete[i].PASSWORT);
      await page.click('#verbinden');
      await page.waitForSelector('.kasten.fehler', { timeout: 120000 });
      assert.match(await page.textContent('.kasten.fehler'), erwartet, variante);
      if (variante === '--kein-passwort') {
        // A device without password login offers the access code at once, with the reason.
        await page.waitForSelector('#ein-code');
        assert.match(await page.textContent('.dialog .kasten.warn'), erwartet);
        await page.keyboard.press('Escape');
      }
    }
    assert.deepEqual(await page.evaluate(() => KvlSprache.unbekannt()), []);
    assert.deepEqual(await h.schliessen(page), []);
  } finally {
    for (const g of geraete) geraetStoppen(g);
  }
});

// "file: secret" for every file below `ordner` holding one of `geheim`. Files
// that vanish meanwhile (another browser's profile being removed) are skipped.
function geheimnisseIn(ordner, geheim) {
  const funde = [];
  let eintraege = [];
  try {
    eintraege = fs.readdirSync(ordner, { withFileTypes: true });
  } catch {
    return funde;
  }
  for (const e of eintraege) {
    const pfad = path.join(ordner, e.name);
    if (e.isDirectory()) {
      funde.push(...geheimnisseIn(pfad, geheim));
    } else if (e.isFile()) {
      let inhalt;
      try {
        inhalt = fs.readFileSync(pfad);
      } catch {
        continue;
      }
      for (const g of geheim) if (inhalt.includes(g)) funde.push(`${pfad}: ${g}`);
    }
  }
  return funde;
}

test('das Root-Passwort steht nirgends: Heim, Temp, Konsole, Browserprofil', async () => {
  const geheim = [gx.PASSWORT];
  const profile = fs.readdirSync(os.tmpdir())
    .filter((n) => n.startsWith('playwright_chromiumdev_profile-'))
    .map((n) => path.join(os.tmpdir(), n));
  assert.ok(profile.length > 0, 'das Profil des Browsers');
  // starter.ordner holds the launcher's home and temp folder.
  assert.deepEqual([starter.ordner, ...profile].flatMap((o) => geheimnisseIn(o, geheim)), []);
  assert.equal(starter.ausgabe.includes(gx.PASSWORT), false, 'Konsole');
});
