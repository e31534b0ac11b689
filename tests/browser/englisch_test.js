'use strict';
// With English chosen, everything a person meets from the connect screen to
// the device-key question is English (the stand-in supplies the failures a
// real device cannot be made to give, such as an old ssh); and screenshots.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./helfer');
const { Attrappe, zustand } = require('./attrappe');
const { Starter } = require('./starter');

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

const url = () => attrappe.url + '#' + h.TOKEN;

// Visible texts outside translate="no" that still look German.
async function deutschesUebrig(page) {
  const texte = await page.evaluate(() => {
    const raus = [];
    const gang = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let n = gang.nextNode(); n; n = gang.nextNode()) {
      const el = n.parentElement;
      if (el.closest('script,style,[translate="no"],[hidden]') || !n.nodeValue.trim()) continue;
      raus.push(n.nodeValue.trim());
    }
    for (const el of document.querySelectorAll('[title],[aria-label],[data-tipp],[placeholder]')) {
      if (el.closest('[translate="no"]')) continue;
      for (const a of ['title', 'aria-label', 'data-tipp', 'placeholder']) if (el.hasAttribute(a)) raus.push(el.getAttribute(a));
    }
    raus.push(document.title);
    return raus;
  });
  return texte.filter((t) => /[äöüßÄÖÜ„]|\b(der|die|das|und|nicht|mit|bitte|Gerät|Verbinden)\b/i.test(t));
}

// Failures as the launcher reports them, each shown on the connect screen.
const MELDUNGEN = [
  { art: 'passwort', meldung: 'Anmeldung abgelehnt – Root-Passwort falsch?' },
  { art: 'fehler', meldung: 'Keine Verbindung zu 192.168.1.50: ssh beendet (255)' },
  { art: 'name', meldung: 'Den Namen „venus.local“ findet dieser Rechner nicht – besser die IP-Adresse eingeben (am GX-Gerät: Einstellungen → Ethernet bzw. WLAN)' },
  { art: 'ssh-aus', meldung: 'Das GX-Gerät unter 192.168.1.50 antwortet, lässt aber kein SSH zu – am Gerät einschalten: Einstellungen → Allgemein → Zugang und Sicherheit → „SSH im LAN“ (Zugriffsebene „Superuser“, Root-Passwort gesetzt)' },
  { art: 'getrennt', meldung: 'Das GX-Gerät unter 192.168.1.50 (oder ein Router dazwischen) hat die SSH-Verbindung gleich wieder getrennt – kurz warten und noch einmal versuchen' },
  { art: 'zeit', meldung: 'Das GX-Gerät unter 192.168.1.50 hat nicht rechtzeitig geantwortet (2,5 Minuten) – Verbindung abgebrochen. Noch einmal versuchen; hängt es wieder, das GX-Gerät neu starten' },
  { art: 'passwort-noetig', meldung: 'Ohne Passwort ging es nicht – der Schlüssel dieses Rechners ist auf dem GX-Gerät nicht (mehr) eingetragen. Bitte das Root-Passwort eingeben' },
  { art: 'fehler', meldung: 'Das Programm kam nicht vollstaendig auf dem GX-Geraet an - Starter erneut aufrufen' },
  { status: 400, meldung: 'Passwort ungültig' },
  { status: 400, meldung: 'ungültige IP-Adresse' },
  { art: 'konsole', meldung: 'Diese ssh-Version übernimmt das Passwort nicht von hier – ab jetzt fragt ssh es im Fenster des Starters ab' },
];

test('Englisch: Verbinden, Fehler, Geräteschlüssel, Menü, Tooltips', async () => {
  let antwort = null;
  let warten = null;
  attrappe.api = {
    zustand: () => zustand({ ips: ['192.168.1.50', '10.0.0.7'], gemerkt: ['192.168.1.50'] }),
    passwort: () => ({ status: 404, body: { meldung: 'kein Passwort gemerkt', ok: false } }),
    'ip-weg': () => ({ status: 400, body: { meldung: 'ungültige IP', ok: false } }),
    verbinden: () => (warten ? new Promise((ok) => { warten.ok = ok; }) : antwort),
  };
  const page = await h.oeffnen(browser, url(), { locale: 'en-US' });
  await page.waitForSelector('#f-verbinden');
  await page.click('#flash summary');
  await page.click('#ip-auf');
  assert.equal(await page.textContent('#ip-liste-titel'), 'Recently connected');
  await page.hover('#ip-liste [data-ip="10.0.0.7"] .weg');
  await page.waitForSelector('#tipp:not([hidden])');
  assert.equal(await page.textContent('#tipp'), 'Remove from the list');
  await page.click('#ip-liste [data-ip="10.0.0.7"] .weg');
  await page.waitForSelector('.toast.fehler');
  assert.equal(await page.textContent('.toast.fehler'), 'invalid IP');
  await page.keyboard.press('Escape');
  await page.click('#pw-schl');
  await page.waitForSelector('.toast.warn');
  assert.equal(await page.textContent('.toast.warn'), 'The launcher no longer holds a password for 192.168.1.50.');
  await page.click('.check .tipp-knopf');
  await page.click('#anzeige');
  assert.deepEqual(await deutschesUebrig(page), []);
  await page.keyboard.press('Escape');

  await page.fill('#ip', '');
  await page.click('#verbinden');
  assert.equal(await page.textContent('.kasten.fehler'), 'Please enter the IP address of the GX device.');
  await page.fill('#ip', '192.168.1.50');
  await page.click('#verbinden');
  assert.equal(await page.textContent('.kasten.fehler'), 'Please enter the root password.');

  const gesehen = [];
  for (const m of MELDUNGEN) {
    antwort = m.status ? { status: m.status, body: { meldung: m.meldung, ok: false } } : { ok: false, infos: [], ...m };
    if ($pw(page)) await page.fill('#pw', 'x');
    await page.click('#verbinden');
    await page.waitForSelector('.kasten.fehler');
    gesehen.push(await page.textContent('.kasten.fehler'));
    assert.deepEqual(await deutschesUebrig(page), [], m.meldung);
  }
  assert.equal(gesehen[0], 'Login refused – wrong root password? The eye in the field shows what was typed.');
  assert.equal(gesehen.at(-1), "This ssh version does not take the password from here – from now on ssh asks for it in the launcher's window – please choose “Connect” again and then type the password there.");

  // Connecting screen and the device-key question.
  warten = {};
  await page.click('#verbinden');
  await page.waitForSelector('#h-verbinde');
  assert.equal(await page.textContent('#h-verbinde'), 'Connecting to 192.168.1.50 …');
  assert.deepEqual(await deutschesUebrig(page), []);
  await h.shot(page, 'verbinde-en-hell');
  warten.ok({ ok: false, art: 'geaendert', meldung: 'Unter dieser IP meldet sich ein anderes Gerät als beim letzten Mal', infos: [] });
  warten = null;
  await page.waitForSelector('#h-schluessel');
  assert.equal(await page.textContent('#h-schluessel'), 'A different GX device at 192.168.1.50?');
  assert.deepEqual(await deutschesUebrig(page), []);
  await page.click('#schl-nein');
  assert.equal(await page.textContent('.kasten.fehler'), 'Cancelled – not connected.');

  assert.deepEqual(await page.evaluate(() => KvlSprache.unbekannt()), []);
  assert.deepEqual(await h.schliessen(page), []);
});

function $pw(page) {
  return page.$('#pw');
}

test('Bildschirmfotos: Verbinden deutsch/englisch, hell/dunkel', async () => {
  const starter = await Starter.starten({ letzte: ['192.168.1.50', '10.0.0.7', 'venus.local'] });
  try {
    for (const [locale, sp] of [['de-DE', 'de'], ['en-US', 'en']]) {
      for (const farben of ['light', 'dark']) {
        const page = await h.oeffnen(browser, starter.url, { locale, farben });
        await page.waitForSelector('#f-verbinden');
        await page.click('#ip-auf');
        await page.mouse.move(1, 1);
        await h.shot(page, `verbinden-${sp}-${farben === 'light' ? 'hell' : 'dunkel'}`);
        assert.deepEqual(await h.schliessen(page), []);
      }
    }
  } finally {
    await starter.stoppen();
  }
});
