'use strict';
// The customer archive sync and the own-PCs bookkeeping against the
// stand-in launcher, with a scripted device page in the frame that speaks
// the window messages: which backups are fetched, kept, marked and deleted,
// a busy device, a sync asked for during a sync, errors shown once; which
// PCs are learned, offered and no longer offered.

const { test, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./helfer');
const { Attrappe, zustand } = require('./attrappe');

let attrappe;
let browser;
let gespeichert;
let pc;   // the PC's archive: "folder/name" → {bytes, wichtig}

const aus = (b64) => JSON.parse(Buffer.from(b64, 'base64').toString('utf8') || '{}');
const ein = (obj) => Buffer.from(JSON.stringify(obj), 'utf8').toString('base64');
const ORDNER = 'c0ffee000001';
const ARCHIV = '/home/technik/Dokumente/Kundenarchiv';

before(async () => {
  attrappe = await new Attrappe(h.seiteBauen(), h.TOKEN).starten();
  browser = await h.browserStarten();
});
after(async () => {
  await browser?.close();
  attrappe?.stoppen();
});

function imArchiv(g) {
  return [...pc.keys()].filter((k) => k.startsWith(g + '/')).map((k) => k.slice(g.length + 1));
}

beforeEach(() => {
  attrappe.aufrufe.length = 0;
  // The device page answers the watch's polls: the page stays "verbunden".
  attrappe.geraetLebt = () => ({ ok: true, NAME: 'Keller', ID: ORDNER, version: '0.85i',
    server: { instanz: 'i1', endet: '', beschaeftigt: false, ablaufMin: 30, ruheSek: 0 } });
  gespeichert = ein({ archiv: true });
  pc = new Map();
  attrappe.api = {
    zustand: () => zustand({ ips: ['192.168.1.50'], schluessel: true, archiv_ordner: ARCHIV,
      verbunden_url: attrappe.geraetUrl, verbunden_ip: '192.168.1.50' }),
    einstellungen: (f) => {
      if (f.wert !== undefined) gespeichert = f.wert;
      return { ok: true, wert: gespeichert };
    },
    archiv: (f) => ({ ok: true, ordner: ARCHIV, dateien: imArchiv(f.g),
      wichtig: imArchiv(f.g).filter((n) => pc.get(f.g + '/' + n).wichtig) }),
    'archiv-ablegen': (f, { roh, kopf }) => {
      pc.set(kopf['x-geraet'] + '/' + kopf['x-datei'], { bytes: roh, wichtig: false });
      return { ok: true, datei: kopf['x-datei'] };
    },
    'archiv-wichtig': (f) => {
      const e = pc.get(f.g + '/' + f.n);
      if (!e) return { status: 404, body: { ok: false, meldung: 'nicht im Kundenarchiv' } };
      e.wichtig = f.an === '1';
      return { ok: true };
    },
    'archiv-weg': (f) => { pc.delete(f.g + '/' + f.n); return { ok: true }; },
  };
});

// A device page in the frame, driven by the test: answers "archiv-holen"
// with the name's bytes, or "beschaeftigt", or holds the answer back.
async function mitGeraet(opt) {
  const page = await h.oeffnen(browser, attrappe.url + '#' + h.TOKEN, opt);
  const el = await page.waitForSelector('#rahmen:not([hidden]) #gx');
  const f = await el.contentFrame();
  await f.waitForSelector('#geraet');
  await page.waitForFunction(() => EIN.geladen);
  await f.evaluate(() => {
    window.bekommen = [];
    window.sonder = {};
    window.gehalten = [];
    window.senden = (art, felder) => parent.postMessage({ ...felder, gx: 'korvalo', art }, '*');
    addEventListener('message', (e) => {
      const d = e.data;
      if (e.source !== parent || !d || d.gx !== 'korvalo-tool') return;
      window.bekommen.push(d);
      if (d.art !== 'archiv-holen') return;
      const w = JSON.parse(d.wert);
      const n = w.d.split('/')[1];
      const antwort = () => {
        const bytes = new TextEncoder().encode('Sicherung ' + w.d).buffer;
        parent.postMessage({ gx: 'korvalo', art: 'archiv-daten', id: w.id, fehler: '', daten: bytes,
          groesse: bytes.byteLength, weiter: false }, '*', [bytes]);
      };
      const was = window.sonder[n];
      delete window.sonder[n];
      if (was === 'beschaeftigt') window.senden('archiv-daten', { id: w.id, fehler: 'beschaeftigt' });
      else if (was === 'halten') window.gehalten.push(antwort);
      else antwort();
    });
  });
  return { page, f };
}

const tag = (i) => String(i).padStart(2, '0');
// Twelve backups, oldest first; star: indices marked ★.
const zwoelf = (sterne = []) => Array.from({ length: 12 }, (_, i) => ({
  o: ORDNER, n: `keller_2026-11-${tag(i + 1)}_0600.tgz`, z: 1000 + i, w: sterne.includes(i),
}));

const holAufrufe = async (f) => f.evaluate(() => window.bekommen.filter((d) => d.art === 'archiv-holen').length);

test('Frage unter dem Kopf, "Ja, anlegen", zwölf Sicherungen: die neuesten 10, ein ★ bleibt als elfte', async () => {
  gespeichert = ein({});
  const { page, f } = await mitGeraet();
  await page.waitForSelector('#archiv-ja');
  assert.match(await page.textContent('#inst'), /^Kundenarchiv auf diesem PC\? Nach jeder Sicherung/);
  assert.match(await page.textContent('#inst'), new RegExp(ARCHIV));
  await h.shot(page, 'archiv-frage-de');
  await f.evaluate((l) => window.senden('archiv-liste', { dateien: l }), zwoelf([0]));
  await page.waitForTimeout(300);
  assert.equal(pc.size, 0, 'nothing before the user said yes');
  await page.click('#archiv-ja');
  assert.equal(await page.$('#archiv-ja'), null, 'the question is gone');
  await h.gesichert(page);
  assert.equal(aus(gespeichert).archiv, true);
  await page.waitForSelector('.toast:has-text("11 Sicherungen im Kundenarchiv abgelegt.")');
  const namen = imArchiv(ORDNER).sort();
  assert.deepEqual(namen, zwoelf().map((e) => e.n).filter((n, i) => i !== 1).sort());
  assert.equal(pc.get(ORDNER + '/' + zwoelf()[5].n).bytes.toString(), `Sicherung ${ORDNER}/${zwoelf()[5].n}`);
  assert.equal(pc.get(ORDNER + '/' + zwoelf()[0].n).wichtig, true);

  // The ★ moves on the device: the PC follows, and the old one goes.
  await f.evaluate((l) => window.senden('archiv-liste', { dateien: l }), zwoelf([3]));
  await page.waitForFunction(() => !AR.laeuft && AR.liste[3].w);
  await page.waitForTimeout(200);
  assert.equal(pc.get(ORDNER + '/' + zwoelf()[3].n).wichtig, true);
  assert.equal(pc.has(ORDNER + '/' + zwoelf()[0].n), false, 'no longer ★ and older than the newest 10');
  assert.equal(pc.size, 10);
  assert.deepEqual(await h.schliessen(page), []);
});

test('"Nein" wird gemerkt und fragt nicht wieder; aus heißt kein Abgleich', async () => {
  gespeichert = ein({});
  const { page, f } = await mitGeraet();
  await page.click('#archiv-nein');
  await h.gesichert(page);
  assert.equal(aus(gespeichert).archiv, false);
  await page.click('#anzeige');
  await page.click('text=Kundenarchiv …');
  await page.waitForSelector('#archiv-schalter');
  assert.equal(await page.textContent('#archiv-stand'), 'Das Kundenarchiv ist aus.');
  await h.shot(page, 'archiv-dialog-de');
  await page.keyboard.press('Escape');
  await page.waitForSelector('.toast:has-text("Kundenarchiv aus – vorhandene Kopien bleiben.")');
  await f.evaluate((l) => window.senden('archiv-liste', { dateien: l }), zwoelf());
  await page.waitForTimeout(500);
  assert.equal(await holAufrufe(f), 0);
  assert.equal(await page.isHidden('#inst'), true);
  assert.deepEqual(await h.schliessen(page), []);
});

test('beschäftigtes Gerät: nächster Versuch erst nach der Wartezeit', async () => {
  const { page, f } = await mitGeraet({ zeiten: { archivBeschaeftigt: 2500 } });
  const liste = zwoelf().slice(10);
  await f.evaluate((n) => { window.sonder[n] = 'beschaeftigt'; }, liste[1].n);
  const start = Date.now();
  await f.evaluate((l) => window.senden('archiv-liste', { dateien: l }), liste);
  await f.waitForFunction(() => window.bekommen.filter((d) => d.art === 'archiv-holen').length === 1);
  await page.waitForTimeout(1500);
  assert.equal(await holAufrufe(f), 1, 'no retry before the wait is over');
  assert.equal(pc.size, 0);
  await page.waitForSelector('.toast:has-text("2 Sicherungen im Kundenarchiv abgelegt.")', { timeout: 10000 });
  assert.ok(Date.now() - start >= 2500);
  assert.equal(await holAufrufe(f), 3);
  assert.equal(await page.$('.toast.fehler'), null, 'busy is no error');
  assert.deepEqual(await h.schliessen(page), []);
});

test('ein zweiter Anstoß während eines Abgleichs läuft genau einmal danach', async () => {
  const { page, f } = await mitGeraet();
  const liste = zwoelf().slice(11);
  await f.evaluate((n) => { window.sonder[n] = 'halten'; }, liste[0].n);
  await f.evaluate((l) => window.senden('archiv-liste', { dateien: l }), liste);
  await f.waitForFunction(() => window.gehalten.length === 1);
  for (let i = 0; i < 3; i += 1) await f.evaluate((l) => window.senden('archiv-liste', { dateien: l }), liste);
  await page.waitForTimeout(300);
  assert.equal(attrappe.aufrufeVon('archiv').length, 1, 'the second pass waits');
  await f.evaluate(() => window.gehalten[0]());
  await page.waitForFunction(() => !AR.laeuft);
  // first pass: archive before and after; the one rerun: both again, nothing to fetch.
  assert.equal(attrappe.aufrufeVon('archiv').length, 4);
  assert.equal(await holAufrufe(f), 1);
  assert.equal(pc.size, 1);
  assert.deepEqual(await h.schliessen(page), []);
});

test('Fehler einmal gezeigt, nach einem Erfolg wieder', async () => {
  const { page, f } = await mitGeraet();
  let kaputt = true;
  const gut = attrappe.api['archiv-ablegen'];
  attrappe.api['archiv-ablegen'] = (felder, x) => (kaputt
    ? { status: 500, body: { ok: false, meldung: 'Kundenarchiv nicht beschreibbar' } } : gut(felder, x));
  const liste = zwoelf().slice(11);
  for (let i = 0; i < 2; i += 1) {
    await f.evaluate((l) => window.senden('archiv-liste', { dateien: l }), liste);
    await page.waitForFunction(() => !AR.laeuft && AR.fehler);
  }
  await page.waitForTimeout(300);
  assert.deepEqual(await page.$$eval('.toast.fehler', (l) => l.map((x) => x.textContent)),
    ['Kundenarchiv: Kundenarchiv nicht beschreibbar']);
  assert.equal(await page.$eval('.toast.fehler b', (b) => b.textContent), 'Kundenarchiv:');
  kaputt = false;
  await f.evaluate((l) => window.senden('archiv-liste', { dateien: l }), liste);
  await page.waitForSelector('.toast:has-text("Eine Sicherung im Kundenarchiv abgelegt.")');
  assert.equal(await page.evaluate(() => AR.fehler), '');
  assert.deepEqual(await h.schliessen(page), []);
});

// Keys as a device lists them.
const schl = (z) => 'ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAI' + z.repeat(43).slice(0, 43);
const EIGEN = 'ssh-ed25519 ' + 'A'.repeat(68);
const B = schl('B');
const HANDY = 'ecdsa-sha2-nistp256 ' + 'H'.repeat(100);

function eigenerSchluesselApi() {
  attrappe.api['eigener-schluessel'] = () => ({ ok: true, oeffentlich: EIGEN + ' korvalo@pc-a', pruefzeichen: 'ABCD-EFGH-JKMN', name: 'pc-a' });
}

const stand = (portalId, pcs, mehr = {}) => ({ portalId, gxName: 'GX ' + portalId, pcs, max: 3, belegt: pcs.length, offen: 0, ...mehr });
const pcEintrag = (oeffentlich, name, art = 'starter') => ({ oeffentlich, art, name, datum: '2026-11-30' });

async function nachrichten(f, art) {
  return f.evaluate((a) => window.bekommen.filter((d) => d.art === a).map((d) => JSON.parse(d.wert)), art);
}

test('eigene PCs: von Gerät 1 gelernt, Gerät 2 angeboten, ohne Platz nur Handys, "nein" gemerkt', async () => {
  eigenerSchluesselApi();
  gespeichert = ein({ archiv: false });
  const { page, f } = await mitGeraet();
  // Device 1 lists this PC (A), PC B and a phone.
  await f.evaluate((s) => window.senden('schluessel-stand', s),
    stand('geraet1', [pcEintrag(EIGEN, 'A'), pcEintrag(B, 'Büro|PC\u0007'), pcEintrag(HANDY, '', 'iphone')]));
  await f.waitForFunction(() => window.bekommen.some((d) => d.art === 'meine-pcs'));
  assert.deepEqual(await nachrichten(f, 'dieser-pc'), [{ oeffentlich: EIGEN }]);
  assert.deepEqual(await nachrichten(f, 'meine-pcs'), [{ liste: [] }], 'everything known is already there');
  await page.waitForFunction(() => (EIN.wert.meinePcs || []).length === 2);
  await h.gesichert(page);
  const gelernt = aus(gespeichert).meinePcs;
  assert.deepEqual(gelernt, [
    { oeffentlich: B, name: 'Büro PC', art: 'starter', von: 'GX geraet1', seit: '2026-11-30', ids: ['geraet1'] },
    { oeffentlich: HANDY, name: 'iPhone/iPad', art: 'iphone', von: 'GX geraet1', seit: '2026-11-30', ids: ['geraet1'] },
  ]);
  assert.deepEqual(aus(gespeichert).schlAuf, ['192.168.1.50']);

  // Device 2 lists A only, one place free: B and the phone are offered.
  await f.evaluate((s) => window.senden('schluessel-stand', s), stand('geraet2', [pcEintrag(EIGEN, 'A')]));
  await f.waitForFunction(() => window.bekommen.filter((d) => d.art === 'meine-pcs').length === 2);
  assert.deepEqual((await nachrichten(f, 'meine-pcs'))[1].liste.map((p) => [p.oeffentlich, p.art, p.von]),
    [[B, 'starter', 'GX geraet1'], [HANDY, 'iphone', 'GX geraet1']]);

  // max 3, belegt 2, offen 1: only the phone.
  await f.evaluate((s) => window.senden('schluessel-stand', s),
    stand('geraet2', [pcEintrag(EIGEN, 'A'), pcEintrag(schl('C'), 'C')], { offen: 1 }));
  await f.waitForFunction(() => window.bekommen.filter((d) => d.art === 'meine-pcs').length === 3);
  assert.deepEqual((await nachrichten(f, 'meine-pcs'))[2].liste.map((p) => p.oeffentlich), [HANDY]);

  // The user declines on device 2: not offered there again.
  await f.evaluate(() => window.senden('meine-pcs-nein', { portalId: 'geraet2' }));
  await page.waitForFunction(() => EIN.wert.meinePcsNein && EIN.wert.meinePcsNein.geraet2);
  await h.gesichert(page);
  assert.deepEqual(aus(gespeichert).meinePcsNein, { geraet2: [HANDY] });
  await f.evaluate((s) => window.senden('schluessel-stand', s), stand('geraet2', [pcEintrag(EIGEN, 'A')]));
  await f.waitForFunction(() => window.bekommen.filter((d) => d.art === 'meine-pcs').length === 4);
  assert.deepEqual((await nachrichten(f, 'meine-pcs'))[3].liste.map((p) => p.oeffentlich), [B]);
  assert.deepEqual(await h.schliessen(page), []);
});

test('ein Gerät ohne den Schlüssel dieses PCs lehrt nichts, bekommt aber das Bekannte angeboten', async () => {
  eigenerSchluesselApi();
  gespeichert = ein({ archiv: false, schlAuf: ['192.168.1.50'],
    meinePcs: [{ oeffentlich: B, name: 'B', art: 'starter', von: 'x', seit: '', ids: ['geraet1'] }] });
  const { page, f } = await mitGeraet();
  await f.evaluate((s) => window.senden('schluessel-stand', s),
    stand('fremd1', [pcEintrag(schl('F'), 'Fremder'), pcEintrag(schl('G'), 'Noch einer')], { max: 5 }));
  await f.waitForFunction(() => window.bekommen.some((d) => d.art === 'meine-pcs'));
  assert.deepEqual((await nachrichten(f, 'meine-pcs'))[0].liste.map((p) => p.oeffentlich), [B]);
  await page.waitForTimeout(300);
  await h.gesichert(page);
  const jetzt = aus(gespeichert);
  assert.deepEqual(jetzt.meinePcs.map((p) => p.oeffentlich), [B]);
  assert.deepEqual(jetzt.schlAuf, [], 'this PC is not registered there');
  // A device that drops B: B loses that device, and it is not offered there again.
  await f.evaluate((s) => window.senden('schluessel-stand', s), stand('geraet1', [pcEintrag(EIGEN, 'A')]));
  await page.waitForFunction(() => EIN.wert.meinePcsNein && EIN.wert.meinePcsNein.geraet1);
  await h.gesichert(page);
  assert.deepEqual(aus(gespeichert).meinePcs, [], 'a PC on no device is forgotten');
  assert.deepEqual(await h.schliessen(page), []);
});

test('der gemeldete Gerätename wird zur Adresse gemerkt, Namen vergessener Adressen fallen weg', async () => {
  gespeichert = ein({ archiv: false, ipNamen: { '192.168.1.77': 'Weg', '192.168.1.50': 'Alt' } });
  const { page, f } = await mitGeraet();
  await f.evaluate(() => window.senden('ok', { instanz: 'i1', name: 'Keller Süd', version: '0.85i' }));
  await page.waitForFunction(() => EIN.wert.ipNamen['192.168.1.50'] === 'Keller Süd');
  await h.gesichert(page);
  assert.deepEqual(aus(gespeichert).ipNamen, { '192.168.1.50': 'Keller Süd' });
  assert.deepEqual(await h.schliessen(page), []);
});

test('Englisch: Frage, Fortschritt, Meldungen und Fehler des Kundenarchivs ohne unbekannte Texte', async () => {
  gespeichert = ein({});
  const { page, f } = await mitGeraet({ locale: 'en-GB' });
  await page.waitForSelector('#archiv-ja');
  assert.match(await page.textContent('#inst'), /^Customer archive on this PC\? After each backup/);
  await h.shot(page, 'archiv-frage-en');
  const liste = zwoelf().slice(9);
  await f.evaluate((n) => { window.sonder[n] = 'halten'; }, liste[1].n);
  await f.evaluate((l) => window.senden('archiv-liste', { dateien: l }), liste);
  await page.click('#archiv-ja');
  await page.waitForSelector('#archiv-fortschritt');
  assert.equal((await page.textContent('#archiv-fortschritt')).replace(/\s+/g, ' ').trim(),
    'Customer archive: 2 of 3 keller_2026-11-11_0600.tgz 0 %');
  await h.shot(page, 'archiv-fortschritt-en');
  await f.evaluate(() => window.gehalten[0]());
  await page.waitForSelector('.toast:has-text("3 backups stored in the customer archive.")');
  attrappe.api['archiv-ablegen'] = () => ({ status: 500, body: { ok: false, meldung: 'Kundenarchiv nicht beschreibbar' } });
  await f.evaluate((l) => window.senden('archiv-liste', { dateien: l }), zwoelf().slice(8));
  await page.waitForSelector('.toast.fehler');
  assert.equal(await page.textContent('.toast.fehler'), 'Customer archive: customer archive not writable');
  await page.click('#anzeige');
  await page.click('text=Customer archive …');
  await page.waitForSelector('#archiv-schalter');
  assert.equal(await page.textContent('#archiv-stand'), 'The customer archive is on.');
  await page.click('#archiv-schalter');
  assert.equal(await page.textContent('#archiv-stand'), 'The customer archive is off.');
  await page.waitForSelector('.toast:has-text("Customer archive off – existing copies stay.")');
  assert.deepEqual(await page.evaluate(() => KvlSprache.unbekannt()), []);
  assert.deepEqual(await h.schliessen(page), []);
});
