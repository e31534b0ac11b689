'use strict';
// The device watch and the bridge to the device page, against the launcher
// stand-in and a scripted device page: the stand-in lets every answer of the
// launcher and of /api/lebt be chosen per step, with short waiting times.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./helfer');
const { Attrappe, zustand } = require('./attrappe');

const KURZ = {
  geraetTakt: 250, geraetFrist: 1500, netzFrist: 2000, karenz: 1500, nachStart: 1200,
  neustartRueckfall: 600000, wiederherstellen: 2500,
};

// The device page: records what it receives, answers "beenden" as the test
// chooses, and reports itself on load like the real one.
function geraetSeite({ version = '0.85i', instanz = 'i1', name = 'Boot Nordlicht' } = {}) {
  return `<!doctype html><meta charset="utf-8"><title>GX</title><body><h1 id="geraet">Attrappe</h1><script>
window.empfangen = [];
window.beendenModus = 'still';
window.senden = (d) => parent.postMessage(Object.assign({}, d, { gx: 'korvalo' }), '*');
addEventListener('message', (e) => {
  if (e.source !== parent) return;
  empfangen.push({ herkunft: e.origin, daten: e.data, schluessel: Object.keys(e.data) });
  if (e.data.art === 'beenden' && beendenModus === 'nein') {
    senden({ art: 'beenden-nein', text: 'Auf dem GX-Gerät läuft gerade ein Auftrag (Sicherung) – danach beenden.' });
  }
  if (e.data.art === 'beenden' && beendenModus === 'ja') senden({ art: 'beendet', name: ${JSON.stringify(name)}, grund: '' });
});
senden({ art: 'ok', instanz: ${JSON.stringify(instanz)}, name: ${JSON.stringify(name)}, version: ${JSON.stringify(version)} });
</script></body>`;
}

const lebend = (server = {}) => ({
  ok: true, NAME: 'Boot Nordlicht', ID: 'c0ffee', version: '0.85i',
  server: { instanz: 'i1', endet: '', beschaeftigt: false, ablaufMin: 30, ruheSek: 0, ...server },
});

let browser;
let a;

before(async () => {
  browser = await h.browserStarten();
  a = await new Attrappe(h.seiteBauen(), h.TOKEN).starten();
});
after(async () => {
  await browser?.close();
  a?.stoppen();
});

// A fresh stand-in state: the launcher reports the device page as shown.
function einrichten({ seite = {}, lebt = () => lebend(), netz = () => ({ ok: true, web: 'still' }) } = {}) {
  a.aufrufe = [];
  a.geraetSeite = geraetSeite(seite);
  a.geraetLebt = lebt;
  a.api = {
    zustand: () => zustand({ ips: ['127.0.0.1'], verbunden_url: a.geraetUrl, verbunden_ip: '127.0.0.1' }),
    merken: () => ({ ok: true }),
    netz,
    beenden: () => ({ ok: true, meldung: 'Starter beendet' }),
  };
}

async function geraetOeffnen(optionen = {}) {
  const page = await h.oeffnen(browser, a.url + '#' + h.TOKEN, { zeiten: KURZ, ...optionen });
  await page.waitForFunction(() => W.instanz !== '' && !document.querySelector('#rahmen').hidden);
  const frame = await (await page.$('#gx')).contentFrame();
  await frame.waitForSelector('#geraet');
  return { page, frame };
}

const empfangen = (frame, art) => frame.evaluate((x) => empfangen.filter((e) => e.daten.art === x), art);
const zustandVon = (page) => page.evaluate(() => [W.phase, W.pause]);

test('erstes ok: Name zweizeilig, Titel, Aussehen an die Geräteseite; fremde Absender zählen nicht', async () => {
  einrichten();
  const { page, frame } = await geraetOeffnen({
    speicher: { 'kvl-werkzeug-thema': 'dark', 'kvl-werkzeug-fortgeschritten': '1' },
  });
  await page.waitForSelector('#status .st-name');
  assert.equal(await page.textContent('#status .st-name'), 'Boot Nordlicht');
  assert.equal(await page.textContent('#status .st-lauf'), '127.0.0.1 · verbunden');
  assert.equal(await page.title(), 'Boot Nordlicht – Korvalo');
  const aussehen = (await frame.evaluate(() => empfangen.map((e) => [e.herkunft, e.daten.gx, e.daten.art, e.daten.wert])));
  const launcher = new URL(a.url).origin;
  assert.deepEqual(aussehen.slice(0, 3), [
    [launcher, 'korvalo-tool', 'thema', 'dark'],
    [launcher, 'korvalo-tool', 'sprache', 'de'],
    [launcher, 'korvalo-tool', 'fortgeschritten', '1'],
  ]);
  // A second "ok" of the same load sends nothing again.
  await frame.evaluate(() => senden({ art: 'ok', instanz: 'i1', name: 'Boot Nordlicht', version: '0.85i' }));
  await page.waitForTimeout(300);
  assert.equal((await empfangen(frame, 'thema')).length, 1);

  // The same message from this window or from a window inside the device page is ignored.
  await page.evaluate(() => window.postMessage({ gx: 'korvalo', art: 'zugang' }, '*'));
  await frame.evaluate(() => {
    const f = document.createElement('iframe');
    f.srcdoc = '<script>top.postMessage({gx: "korvalo", art: "zugang"}, "*")<\/script>';
    document.body.append(f);
  });
  await page.waitForTimeout(500);
  assert.deepEqual(await zustandVon(page), ['verbunden', '']);
  assert.deepEqual(a.aufrufeVon('merken'), []);
  // From the device page itself it counts.
  await frame.evaluate(() => senden({ art: 'zugang' }));
  await page.waitForSelector('#h-wieder');
  assert.deepEqual(await zustandVon(page), ['unterbrochen', 'zugang']);
  assert.match(await page.textContent('#ueberlagerung'), /Korvalo wurde auf dem GX-Gerät inzwischen neu gestartet/);
  assert.deepEqual(a.aufrufeVon('merken').map((x) => x.felder), [{ url: '' }]);
  assert.deepEqual(await h.schliessen(page), []);
});

test('Handy-Brücke: pc-netz gefiltert, weiterleiten, Datenantwort mit wert und gx, art zuletzt', async () => {
  einrichten();
  const an = ['192.168.1.5:8099', 'böse', '10.0.0.1:80; rm', '10.0.0.2:1', '10.0.0.3:2', '10.0.0.4:3',
    '10.0.0.5:4', '10.0.0.6:5', '10.0.0.7:6', '10.0.0.8:7'];
  a.api['pc-netz'] = () => ({ ok: true, wlan: 'W'.repeat(40), weiter: 'true', an, port: '8099', lokal: '192.168.1.5', direkt: true });
  a.api.weiterleiten = (f) => (f.an === '1' ? { ok: true, an: ['192.168.1.5:8099', 'x'], port: '8099' }
    : { status: 409, body: { ok: false, meldung: 'M'.repeat(400) } });
  const { page, frame } = await geraetOeffnen();

  await frame.evaluate(() => senden({ art: 'handy-netz' }));
  await frame.waitForFunction(() => empfangen.some((e) => e.daten.art === 'handy-netz'));
  const [netz] = await empfangen(frame, 'handy-netz');
  const erwartet = {
    ok: true, wlan: 'W'.repeat(32), weiter: false,
    an: ['192.168.1.5:8099', '10.0.0.2:1', '10.0.0.3:2', '10.0.0.4:3', '10.0.0.5:4', '10.0.0.6:5', '10.0.0.7:6', '10.0.0.8:7'],
    lokal: '192.168.1.5', direkt: true,
  };
  assert.deepEqual(netz.schluessel, [...Object.keys(erwartet), 'wert', 'gx', 'art']);
  assert.deepEqual(JSON.parse(netz.daten.wert), erwartet);
  for (const [k, v] of Object.entries(erwartet)) assert.deepEqual(netz.daten[k], v, k);

  await frame.evaluate(() => senden({ art: 'handy-weiter', an: true }));
  await frame.evaluate(() => senden({ art: 'handy-weiter', an: 'ja' }));
  await frame.waitForFunction(() => empfangen.filter((e) => e.daten.art === 'handy-weiter').length === 2);
  assert.deepEqual(a.aufrufeVon('weiterleiten').map((x) => x.felder), [{ an: '1' }, { an: '0' }]);
  const [ein, aus] = (await empfangen(frame, 'handy-weiter')).map((e) => JSON.parse(e.daten.wert));
  assert.deepEqual(ein, { ok: true, an: ['192.168.1.5:8099'], meldung: '' });
  assert.deepEqual(aus, { ok: false, an: [], meldung: 'M'.repeat(300) });

  // A failed call answers with everything empty.
  a.api['pc-netz'] = () => ({ status: 500, body: { ok: false, meldung: 'kaputt' } });
  await frame.evaluate(() => senden({ art: 'handy-netz' }));
  await frame.waitForFunction(() => empfangen.filter((e) => e.daten.art === 'handy-netz').length === 2);
  assert.deepEqual(JSON.parse((await empfangen(frame, 'handy-netz'))[1].daten.wert),
    { ok: false, wlan: '', weiter: false, an: [], lokal: '', direkt: false });
  assert.deepEqual(await h.schliessen(page), []);
});

test('✕ in zwei Stufen: Auftrag läuft, stumme Geräteseite nach 3 s, beendet, dann ohne Gerät', async () => {
  einrichten();
  const { page, frame } = await geraetOeffnen({ zeiten: { ...KURZ, beendenWarte: 3000 } });
  assert.equal(await page.getAttribute('#beenden', 'aria-label'), 'Korvalo beenden');
  assert.equal(await page.getAttribute('#beenden', 'data-tipp'), 'Korvalo auf „Boot Nordlicht“ beenden – zurück zum Verbinden');

  await frame.evaluate(() => { window.beendenModus = 'nein'; });
  await page.click('#beenden');
  await page.waitForSelector('.toast.warn');
  assert.match(await page.textContent('.toast.warn'), /Auf dem GX-Gerät läuft gerade ein Auftrag \(Sicherung\) – danach beenden\./);
  assert.deepEqual(await zustandVon(page), ['verbunden', '']);
  assert.deepEqual(a.aufrufeVon('merken'), []);

  await frame.evaluate(() => { window.beendenModus = 'still'; });
  assert.equal((await empfangen(frame, 'beenden')).length, 1);
  const beginn = Date.now();
  await page.click('#beenden');
  await page.click('#beenden');  // a second click while waiting does nothing
  assert.equal((await empfangen(frame, 'beenden')).length, 2, 'einmal je Klick außerhalb des Wartens');
  await page.waitForSelector('#f-verbinden', { timeout: 6000 });
  const gewartet = Date.now() - beginn;
  assert.ok(gewartet >= 2900 && gewartet < 4500, `gewartet ${gewartet} ms`);
  assert.equal(await page.textContent('.kasten.ok'),
    'Verbindung zu „Boot Nordlicht“ getrennt – Korvalo endet dort nach 30 Minuten ohne Bedienung von selbst.');

  await page.reload();
  const rahmen = await page.waitForSelector('#rahmen:not([hidden]) #gx');
  const frame2 = await rahmen.contentFrame();
  await frame2.waitForSelector('#geraet');
  await frame2.evaluate(() => { window.beendenModus = 'ja'; });
  await page.click('#beenden');
  await page.waitForSelector('#f-verbinden');
  assert.equal(await page.textContent('.kasten.ok'), 'Korvalo auf „Boot Nordlicht“ beendet – der Stick kann abgezogen werden.');

  // Without a device: the launcher is asked to end. A refusal claims nothing.
  assert.equal(await page.getAttribute('#beenden', 'aria-label'), 'Starter beenden');
  a.api.beenden = () => ({ status: 403, body: { ok: false, meldung: 'Zugang fehlt' } });
  await page.click('#beenden');
  await page.waitForSelector('.toast.fehler');
  assert.equal(await page.$('#h-ende'), null);
  a.api.beenden = () => ({ ok: true, meldung: 'Starter beendet' });
  await page.click('#beenden');
  await page.waitForSelector('#h-ende');
  assert.equal(a.aufrufeVon('beenden').length, 2);
  assert.deepEqual(await h.schliessen(page), []);
});

test('"Zugang fehlt": ✕ schließt nur das Fenster und ruft nichts auf', async () => {
  einrichten();
  const page = await h.oeffnen(browser, a.url + '#kaputt');
  await page.waitForSelector('#h-zugang');
  assert.equal(await page.getAttribute('#beenden', 'aria-label'), 'Fenster schließen');
  // The browser closes only windows without history; here the test's blank
  // page is history, so the call itself is what is checked.
  await page.evaluate(() => { window.close = () => { window.zuGerufen = true; }; });
  await page.click('#beenden');
  assert.equal(await page.evaluate(() => window.zuGerufen), true);
  await page.waitForTimeout(300);
  assert.deepEqual(a.aufrufe, []);
  assert.equal(await page.$('#h-ende'), null, 'kein "Starter beendet"');
  assert.deepEqual(await h.schliessen(page), []);
});

test('Wache: ein Fehlschlag ändert nichts, zwei unterbrechen, das Gerät kommt ohne Passwort zurück', async () => {
  let antwort = () => lebend();
  einrichten({ lebt: () => antwort() });
  const { page } = await geraetOeffnen();
  await page.evaluate(() => { window.phasen = new Set(); setInterval(() => phasen.add(W.phase), 20); });
  let einmal = true;
  antwort = () => (einmal ? ((einmal = false), 'schweigen') : lebend());
  await page.waitForFunction(() => W.fehlZaehler === 0 && performance.now() > 0);
  await page.waitForTimeout(1000);
  assert.deepEqual(await page.evaluate(() => [...phasen]), ['verbunden']);

  antwort = () => 'schweigen';
  await page.waitForSelector('#h-warte');
  assert.equal(await page.textContent('#status .st-lauf'), '127.0.0.1 · antwortet nicht');
  assert.equal(await page.getAttribute('#status .led', 'class'), 'led grau');
  assert.match(await page.textContent('#ueberlagerung'), /Das GX-Gerät antwortet von hier aus gerade nicht/);
  a.api.netz = () => ({ ok: true, web: 'abgelehnt', seite: 'still' });
  await page.waitForFunction(() => /GX-Gerät antwortet wieder – wartet, ob Korvalo/.test(document.querySelector('#ueberlagerung').textContent));
  assert.equal(await page.textContent('#status .st-lauf'), '127.0.0.1 · Verbindung unterbrochen');
  assert.deepEqual(a.aufrufeVon('netz')[0].felder, { ip: '127.0.0.1', seite: String(a.geraetPort) });
  antwort = () => lebend();
  await page.waitForSelector('#ueberlagerung', { state: 'hidden' });
  assert.deepEqual(await zustandVon(page), ['verbunden', '']);

  // Device back, program not: the password is asked once the grace time is over.
  antwort = () => 'schweigen';
  await page.waitForFunction(() => W.daSeit > 0);
  const da = Date.now();
  await page.waitForSelector('#f-wieder');
  assert.ok(Date.now() - da >= KURZ.karenz - 300, `nach ${Date.now() - da} ms`);
  assert.deepEqual(await zustandVon(page), ['unterbrochen', 'passwort']);
  assert.match(await page.textContent('#ueberlagerung'), /Korvalo läuft dort aber nicht mehr/);
  assert.equal(await page.textContent('label[for="wieder-pw"]'), 'Root-Passwort von 127.0.0.1');
  // While the user is asked, the watch does not poll.
  const vorher = a.lebtAufrufe;
  await page.waitForTimeout(800);
  assert.equal(a.lebtAufrufe, vorher);
  assert.deepEqual(await h.schliessen(page), []);
});

test('Neustart des Geräts: herunter, startet, antwortet wieder; Passwort erst nach offenem Webport', async () => {
  let antwort = () => lebend();
  einrichten({ lebt: () => antwort() });
  const { page, frame } = await geraetOeffnen();
  antwort = () => 'schweigen';
  a.api.netz = () => ({ ok: true, web: 'offen', seite: 'offen' });
  await frame.evaluate(() => senden({ art: 'neustart', einfach: true, grund: 'firmware' }));
  await page.waitForSelector('#h-neustart');
  assert.equal(await page.textContent('#h-neustart'), 'GX-Gerät spielt die Firmware ein');
  assert.match(await page.textContent('#ueberlagerung'), /GX-Gerät fährt herunter/);
  assert.match(await page.textContent('#ueberlagerung'), /5–10 Minuten/);
  assert.equal(await page.getAttribute('#status .led', 'class'), 'led orange');
  await page.waitForTimeout(1500);
  assert.equal(await page.$('#f-wieder'), null, 'nie gefragt, solange das Gerät nicht weg war');

  a.api.netz = () => ({ ok: true, web: 'still', seite: 'still' });
  await page.waitForFunction(() => /GX-Gerät startet – wartet/.test(document.querySelector('#ueberlagerung').textContent));
  assert.equal(await page.textContent('#status .st-lauf'), '127.0.0.1 · startet neu');
  a.api.netz = () => ({ ok: true, web: 'offen', seite: 'abgelehnt' });
  await page.waitForFunction(() => W.offenSeit > 0);
  const offen = Date.now();
  assert.match(await page.textContent('#ueberlagerung'), /GX-Gerät antwortet wieder – noch einen Moment/);
  await page.waitForSelector('#f-wieder');
  assert.ok(Date.now() - offen >= KURZ.nachStart - 300, `nach ${Date.now() - offen} ms`);
  assert.match(await page.textContent('#ueberlagerung'), /Update hat das Root-Passwort zurückgesetzt/);
  assert.deepEqual(await h.schliessen(page), []);
});

test('Wiederherstellen: kein Passwort, solange das Gerät schweigt; neue Instanz beendet das Warten', async () => {
  let antwort = () => lebend();
  einrichten({ lebt: () => antwort() });
  const { page, frame } = await geraetOeffnen();
  antwort = () => 'schweigen';
  await frame.evaluate(() => senden({ art: 'neustart' }));
  await page.waitForFunction(() => W.pause === 'neustart');
  await page.waitForTimeout(1500);
  assert.deepEqual(await zustandVon(page), ['verbunden', 'neustart']);
  assert.equal(await page.textContent('#status .st-lauf'), '127.0.0.1 · startet neu und spielt den Stand ein …');
  assert.equal(await page.isVisible('#ueberlagerung'), false);
  assert.deepEqual(a.aufrufeVon('netz'), []);
  antwort = () => lebend({ instanz: 'i2' });
  await page.waitForFunction(() => W.pause === '' && W.instanz === 'i2');
  assert.equal(await page.textContent('#status .st-lauf'), '127.0.0.1 · verbunden');

  // Silent beyond the restore wait: an ordinary interruption.
  antwort = () => 'schweigen';
  await frame.evaluate(() => senden({ art: 'neustart' }));
  await page.waitForSelector('#h-warte', { timeout: 8000 });
  assert.deepEqual(await h.schliessen(page), []);
});

test('Ende ohne Bedienung: gemeldet oder erwartet, zurück zum Verbinden statt "unterbrochen"', async () => {
  let antwort = () => lebend({ endet: 'ablauf', ablaufMin: 7 });
  einrichten({ lebt: () => antwort() });
  let page = await h.oeffnen(browser, a.url + '#' + h.TOKEN, { zeiten: KURZ });
  await page.waitForSelector('#f-verbinden');
  assert.equal(await page.textContent('.kasten.ok'), 'Korvalo auf „Boot Nordlicht“ hat sich nach 7 Minuten ohne Bedienung ' +
    'beendet – der Stick kann abgezogen werden. Zum Weiterarbeiten wieder verbinden.');
  await h.schliessen(page);

  // The end was due: the page went silent at the expected time.
  antwort = () => lebend({ ablaufMin: 1, ruheSek: 59 });
  ({ page } = await geraetOeffnen());
  await page.waitForFunction(() => W.ablaufUm > 0);
  antwort = () => 'schweigen';
  await page.waitForSelector('#f-verbinden');
  assert.match(await page.textContent('.kasten.ok'), /hat sich nach 1 Minuten ohne Bedienung beendet/);
  // While busy no end is expected.
  antwort = () => lebend({ ablaufMin: 1, ruheSek: 59, beschaeftigt: true });
  await h.schliessen(page);
  ({ page } = await geraetOeffnen());
  await page.waitForFunction(() => W.ablaufMin === 1);
  assert.equal(await page.evaluate(() => W.ablaufUm), 0);
  antwort = () => 'schweigen';
  await page.waitForSelector('#h-warte');
  assert.deepEqual(await h.schliessen(page), []);
});

test('Versionsabzeichen: neuerer Stand auf dem Stick macht den Starter "veraltet"', async () => {
  einrichten({ seite: { version: '0.86' } });
  const { page } = await geraetOeffnen();
  await page.waitForFunction(() => W.gxVersion === '0.86');
  assert.equal(await page.getAttribute('#marke-ver', 'class'), 'marke-ver veraltet');
  assert.equal(await page.getAttribute('#marke-ver', 'data-tipp'),
    'Starter v0.85i – älter als Korvalo v0.86 auf dem Stick: bitte den Starter v0.86 nehmen');
  const faelle = [
    ['0.77', '0.77b', -1], ['0.77b', '0.77c', -1], ['0.77c', '0.78', -1], ['0.77', '0.77', 0],
    ['0.77b.30', '0.77b', 0], ['1.0', '0.99z', 1], ['0.85i', '0.85i', 0], ['0.9', '0.85', -1],
  ];
  const ist = await page.evaluate((f) => f.map(([x, y]) => Math.sign(versionVergleich(x, y))), faelle);
  assert.deepEqual(ist, faelle.map((f) => f[2]));
  assert.deepEqual(await h.schliessen(page), []);
});

// Relative luminance contrast of two "rgb(r, g, b)" colours.
function kontrast(a, b) {
  const lum = (c) => {
    const [r, g, bl] = c.match(/\d+/g).slice(0, 3).map((x) => {
      const v = x / 255;
      return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [x, y] = [lum(a), lum(b)].sort((p, q) => p - q);
  return (y + 0.05) / (x + 0.05);
}

test('Statusbereich: 420 px ohne Überlappung, Laufschrift, LEDs mit Kontrast und Takt nach der Uhr', async () => {
  const name = 'Sehr langer Gerätename auf dem Katamaran Nordlicht';
  einrichten({ lebt: () => ({ ...lebend(), NAME: name }), seite: { name } });
  for (const farben of ['light', 'dark']) {
    const { page } = await geraetOeffnen({ breite: 420, farben });
    await page.waitForSelector('#status .st-name');
    const kasten = (sel) => page.$eval(sel, (el) => el.getBoundingClientRect().toJSON());
    const status = await kasten('#status');
    const knoepfe = await kasten('.kopf-knoepfe');
    const marke = await kasten('#marke-ver');
    assert.ok(status.right <= knoepfe.left + 0.5, `Status ${status.right} > Knöpfe ${knoepfe.left}`);
    assert.ok(status.left >= marke.right - 0.5, `Status ${status.left} < Marke ${marke.right}`);
    assert.equal(await page.getAttribute('#status .st-name', 'data-tipp'), 'Sehr langer Gerätename auf dem Katamaran Nordlicht');

    for (const [pause, led] of [['', 'gruen'], ['neustart', 'orange']]) {
      await page.evaluate((p) => { W.pause = p; zeichnen(); }, pause);
      const [farbe, kopf] = await page.evaluate(() => [getComputedStyle(document.querySelector('#status .led')).backgroundColor,
        getComputedStyle(document.querySelector('#kopf')).backgroundColor]);
      assert.ok(kontrast(farbe, kopf) >= 3, `${led} ${farbe} auf ${kopf}: ${kontrast(farbe, kopf).toFixed(2)}`);
      // The blink's phase is that of the clock, whenever the LED was drawn.
      const abstand = await page.evaluate((takt) => {
        const a = document.querySelector('#status .led').getAnimations()[0];
        const phase = (a.currentTime - a.effect.getTiming().delay) % takt;
        const d = Math.abs(phase - (Date.now() % takt));
        return Math.min(d, takt - d);
      }, led === 'orange' ? 4000 : 2000);
      assert.ok(abstand < 150, `Phase weicht ${abstand} ms ab`);
    }
    // A state that does not fit scrolls; the width reserved for it does not jump.
    await page.evaluate(() => { W.pause = ''; W.phase = 'unterbrochen'; W.pause = 'warte'; zeichnen(); });
    await page.waitForFunction(() => document.querySelector('#status .st-zeile').classList.contains('laeuft'));
    assert.notEqual(await page.$eval('#status .st-lauf', (el) => getComputedStyle(el).animationName), 'none');
    await h.shot(page, `wache-status-420-${farben}`);
    assert.deepEqual(await h.schliessen(page), []);
  }
  // Not with reduced motion.
  const { page } = await geraetOeffnen({ breite: 420 });
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await page.evaluate(() => { W.phase = 'unterbrochen'; W.pause = 'warte'; zeichnen(); });
  await page.waitForFunction(() => document.querySelector('#status .st-zeile').classList.contains('laeuft'));
  assert.equal(await page.$eval('#status .st-lauf', (el) => getComputedStyle(el).animationName), 'none');
  assert.equal(await page.$eval('#status .led', (el) => getComputedStyle(el).animationName), 'none');
  assert.deepEqual(await h.schliessen(page), []);
});

// Every dialog over the frame, drawn from a chosen state.
const DIALOGE = [
  ['warte', { phase: 'unterbrochen', pause: 'warte', netz: '' }],
  ['warte-weg', { phase: 'unterbrochen', pause: 'warte', netz: 'weg' }],
  ['warte-karenz', { phase: 'unterbrochen', pause: 'warte', netz: 'da', daSeit: 1 }],
  ['neustart-herunter', { phase: 'unterbrochen', pause: 'geraet-neustart' }],
  ['neustart-startet', { phase: 'unterbrochen', pause: 'geraet-neustart', warWeg: true, netz: 'weg' }],
  ['neustart-fw-zurueck', { phase: 'unterbrochen', pause: 'geraet-neustart', warWeg: true, netz: 'da', neustartFw: true }],
  ['neustart-umschalten', { phase: 'verbunden', pause: 'geraet-neustart', neustartFw: true, neustartUm: true }],
  ['passwort', { phase: 'unterbrochen', pause: 'passwort' }],
  ['passwort-fw', { phase: 'unterbrochen', pause: 'passwort', neustartFw: true, schluessel: true }],
  ['passwort-umschalten', { phase: 'unterbrochen', pause: 'passwort', neustartFw: true, neustartUm: true,
    fehler: 'Anmeldung abgelehnt – Root-Passwort falsch?' }],
  ['zugang', { phase: 'unterbrochen', pause: 'zugang' }],
  ['verbinde', { phase: 'unterbrochen', pause: 'verbinde', konsole: true }],
];

test('jeder Dialog über dem Rahmen auf Deutsch und Englisch, ohne unübersetzten Text', async () => {
  einrichten({ lebt: () => 'schweigen', netz: () => new Promise(() => {}) });
  for (const locale of ['de-DE', 'en-US']) {
    const sp = locale.slice(0, 2);
    // A long wait: the watch stays out of the way while the states are drawn.
    const { page } = await geraetOeffnen({ locale, zeiten: { geraetTakt: 600000 } });
    for (const [name, stand] of DIALOGE) {
      await page.evaluate((s) => {
        wacheZuruecksetzen();
        Object.assign(W, { neustartFw: false, neustartUm: false, konsole: false, schluessel: false, fehler: '' }, s);
        W.unterbrochenSeit = Date.now() - 75000;
        zeichnen();
      }, stand);
      await page.waitForSelector('#ueberlagerung:not([hidden]) h1');
      if (stand.pause === 'geraet-neustart' || stand.pause === 'warte') {
        assert.equal(await page.textContent('#ueberlagerung .dauer'), sp === 'de' ? '1 Min 15 s' : '1 min 15 s', name);
      }
      await h.shot(page, `wache-${name}-${sp}`);
    }
    // The watch's states in the header too.
    for (const [phase, pause, netz] of [['verbunden', 'neustart', ''], ['verbunden', 'geraet-neustart', ''],
      ['unterbrochen', 'warte', 'weg'], ['unterbrochen', 'geraet-neustart', '']]) {
      await page.evaluate((s) => { Object.assign(W, s); zeichnen(); }, { phase, pause, netz });
    }
    if (sp === 'en') {
      assert.deepEqual(await page.evaluate(() => KvlSprache.unbekannt()), []);
      assert.equal(await page.textContent('#h-wieder, #h-warte, #h-neustart'), 'GX device is restarting');
      // The advanced switch's tooltip goes line by line.
      assert.deepEqual(await page.evaluate(() => Wache.menueEintraege()[0].tipp.split('\n')
        .filter((z) => KvlSprache.uebersetzen(z) === null)), []);
    }
    assert.deepEqual(await h.schliessen(page), []);
  }
});

test('ohne Vorgaben gelten die echten Zeiten: Abfrage alle 5 s', async () => {
  einrichten();
  const page = await h.oeffnen(browser, a.url + '#' + h.TOKEN);
  await page.waitForFunction(() => W.instanz !== '');
  assert.deepEqual(await page.evaluate(() => ({ ...ZEITEN })), {
    geraetTakt: 5000, geraetFrist: 4000, netzFrist: 15000, karenz: 45000, nachStart: 20000,
    neustartRueckfall: 300000, wiederherstellen: 1200000, ablaufVorher: 10000, beendenWarte: 3000, aktivAbstand: 30000,
    archivBeschaeftigt: 30000, archivDaten: 900000, archivAblegen: 900000, archivSeiteWeg: 500,
  });
  a.lebtAufrufe = 0;
  const beginn = Date.now();
  while (a.lebtAufrufe < 2) await page.waitForTimeout(100);
  const dauer = Date.now() - beginn;
  assert.ok(dauer > 5000 && dauer < 11000, `zwei Abfragen in ${dauer} ms`);
  assert.deepEqual(await h.schliessen(page), []);
});

test('"adresse": nur eine IPv4-Seitenadresse zählt; merken, neu laden, Hinweis', async () => {
  einrichten();
  const { page, frame } = await geraetOeffnen();
  for (const falsch of ['http://gx.example:8099/#' + 'cd'.repeat(16), 'https://127.0.0.1:8099/#' + 'cd'.repeat(16),
    `http://127.0.0.1:${a.geraetPort}/#XYZ`, `http://127.0.0.1:${a.geraetPort}/seite#${'cd'.repeat(16)}`]) {
    await frame.evaluate((url) => senden({ art: 'adresse', url }), falsch);
  }
  const url = `http://127.0.0.1:${a.geraetPort}/#${'cd'.repeat(16)}`;
  await frame.evaluate((u) => senden({ art: 'adresse', url: u }), url);
  await page.waitForFunction(() => W.gx.token === 'cd'.repeat(16));
  assert.deepEqual(a.aufrufeVon('merken').map((x) => x.felder), [{ ip: '127.0.0.1', url }]);
  assert.match(await page.textContent('#meldungen'), /Das GX-Gerät hat jetzt die IP 127\.0\.0\.1 \(aus der Sicherung\)\./);
  assert.match(await page.getAttribute('#gx', 'src'), /#cdcd/);
  assert.deepEqual(await h.schliessen(page), []);
});
