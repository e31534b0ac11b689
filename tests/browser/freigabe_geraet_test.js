'use strict';
// Access codes, own PCs and the customer archive end to end: real launchers
// as separate PCs (each with its own home folder and ssh), simulated GX
// devices with the device program from the launcher's package, the page in
// Chromium, and every action taken where a user takes it.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { chromium } = require('playwright-core');
const h = require('./helfer');
const { Starter } = require('./starter');
const { geraetStarten, geraetStoppen, alsPc } = require('./geraet');

const GX = path.join(h.WURZEL, 'sim', 'gx');
const LANG = { timeout: 180000 };

let browser;
let gx1;
let gx2;
let pcA;
let pcB;

before(async () => {
  browser = await h.browserStarten();
  gx1 = geraetStarten('--medium-mb', '640');
  gx2 = geraetStarten();
  const umgebung = { KVL_SSH_ZEIT: '60' };
  pcA = await Starter.starten({ letzte: [gx1.ADRESSE, gx2.ADRESSE], vorwort: alsPc, umgebung });
  pcB = await Starter.starten({ vorwort: alsPc, umgebung });
});
after(async () => {
  await browser?.close();
  await pcA?.stoppen();
  await pcB?.stoppen();
  geraetStoppen(gx1);
  geraetStoppen(gx2);
});

function imGeraet(gx, befehl) {
  return execFileSync(GX, ['exec', gx.NAME, '--', 'sh', '-c', befehl], { encoding: 'utf8', maxBuffer: 1 << 20 });
}

const schluesselDatei = (gx) => imGeraet(gx, 'cat /data/home/root/.ssh/authorized_keys 2>/dev/null || true');
const oeffentlich = (starter) => fs.readFileSync(fs.readdirSync(path.join(starter.heim, '.ssh'))
  .filter((n) => n.endsWith('.pub')).map((n) => path.join(starter.heim, '.ssh', n))[0], 'utf8').split(' ').slice(0, 2).join(' ');

// Connects the page to gx, by password with the key box ticked, or by key.
async function verbinden(page, gx, { passwort = true } = {}) {
  // The launcher may still show the device of the last test.
  await page.waitForSelector('#f-verbinden, #anderes:not([hidden])');
  if (!(await page.$('#f-verbinden'))) {
    await page.click('#anderes');
    await page.waitForSelector('#f-verbinden');
  }
  await page.fill('#ip', gx.ADRESSE);
  if (passwort) {
    await page.fill('#pw', gx.PASSWORT);
    if (!(await page.isChecked('#mit-schl'))) await page.check('#mit-schl');
  }
  await page.click('#verbinden');
  const el = await page.waitForSelector('#rahmen:not([hidden]) #gx', LANG);
  const f = await el.contentFrame();
  await f.waitForSelector('#pcsInfo:not(:empty)', LANG);
  return f;
}

test('Freigabe-Code: erstellt auf PC A für zwei Geräte, eingelöst auf PC B, danach nirgends gespeichert', async () => {
  const page = await h.oeffnen(browser, pcA.url);
  await verbinden(page, gx2);
  await verbinden(page, gx1);
  assert.match(schluesselDatei(gx1), new RegExp(oeffentlich(pcA).split(' ')[1].replace(/[+/]/g, '\\$&')));
  await page.click('#anderes');
  await page.waitForSelector('#weiterer-pc');
  await page.click('#weiterer-pc');
  await page.check('#fr-0');
  await page.check('#fr-1');
  await page.click('#fr-los');
  await page.waitForSelector('#fr-code', LANG);
  const code = await page.textContent('#fr-code');
  assert.match(code, /^[2-9A-HJKMNP-Z]{4}-[2-9A-HJKMNP-Z]{4}-[2-9A-HJKMNP-Z]{4}$/);
  assert.equal(await page.$$eval('.je li.gut', (l) => l.length), 2);
  await page.click('#fr-zu');
  assert.deepEqual(await h.schliessen(page), []);

  // PC B, with a browser profile of its own that is searched afterwards.
  const profil = fs.mkdtempSync(path.join(os.tmpdir(), 'kvl-profil-'));
  try {
    const kontext = await chromium.launchPersistentContext(profil, {
      executablePath: process.env.KVL_CHROMIUM || '/usr/bin/chromium', locale: 'de-DE',
      args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run'],
    });
    const b = await kontext.newPage();
    const probleme = [];
    b.on('pageerror', (e) => probleme.push(e.message));
    await b.goto(pcB.url);
    await b.waitForSelector('#mit-code');
    await b.fill('#ip', gx1.ADRESSE);
    await b.click('#mit-code');
    const getippt = code.toLowerCase().replace(/-/g, ' - ');
    await b.fill('#ein-code', getippt);
    await b.click('#ein-los');
    const f = await (await b.waitForSelector('#rahmen:not([hidden]) #gx', LANG)).contentFrame();
    await f.waitForSelector('#pcsInfo:not(:empty)');
    assert.match(await f.textContent('#pcsInfo'), /^2 von 3 PCs eingetragen$/);
    assert.equal(await b.evaluate(() => W.anmeldung), 'schluessel');
    assert.deepEqual(probleme, []);
    await b.evaluate(() => EIN.kette);
    await kontext.close();

    // The code is in no file of PC B, its browser profile or its launcher's output.
    const rohCode = code.replace(/-/g, '');
    const muster = [code, rohCode, getippt.toUpperCase(), getippt];
    const funde = [];
    const durchsuchen = (ordner) => {
      for (const e of fs.readdirSync(ordner, { withFileTypes: true })) {
        const p = path.join(ordner, e.name);
        if (e.isDirectory()) durchsuchen(p);
        else if (e.isFile()) {
          const inhalt = fs.readFileSync(p).toString('latin1');
          for (const m of muster) if (inhalt.includes(m) || inhalt.includes(m.toLowerCase())) funde.push(p);
        }
      }
    };
    durchsuchen(pcB.ordner);
    durchsuchen(profil);
    assert.deepEqual(funde, []);
    for (const m of muster) assert.ok(!pcB.ausgabe.toUpperCase().includes(m.toUpperCase()), 'launcher output');
  } finally {
    fs.rmSync(profil, { recursive: true, force: true });
  }
});

test('eigene PCs: A lernt B von Gerät 1 und bietet ihn Gerät 2 an, das ihn einträgt', async () => {
  const schlB = oeffentlich(pcB);
  assert.ok(schluesselDatei(gx1).includes(schlB), 'B was registered on device 1 by its code');
  assert.ok(!schluesselDatei(gx2).includes(schlB));
  const page = await h.oeffnen(browser, pcA.url);
  await verbinden(page, gx1, { passwort: false });
  await page.waitForFunction((k) => (EIN.wert.meinePcs || []).some((p) => p.oeffentlich === k), schlB);
  const f2 = await verbinden(page, gx2, { passwort: false });
  // Device 2 has A and one open code: one place left for B.
  await f2.waitForSelector('#angebot:not([hidden])');
  assert.match(await f2.textContent('#angebotListe'), /bekannt von/);
  await f2.click('#angebotJa');
  await f2.waitForSelector('#angebot', { state: 'hidden' });
  await page.waitForFunction(() => !ANGEBOT.liste.length);
  assert.ok(schluesselDatei(gx2).includes(schlB), 'B registered on device 2');
  await f2.waitForFunction(() => /^2 von 3 PCs eingetragen/.test(document.getElementById('pcsInfo').textContent));
  assert.deepEqual(await h.schliessen(page), []);
});

function sha256(puffer) {
  return crypto.createHash('sha256').update(puffer).digest('hex');
}

test('Kundenarchiv: echte Sicherungen vom Stick, die neuesten 10 und ★, 200 MiB bytegleich mit Fortschritt', async () => {
  const page = await h.oeffnen(browser, pcA.url);
  const f = await verbinden(page, gx1);
  await page.waitForSelector('#archiv-ja');
  await page.click('#archiv-ja');
  // A real backup from the device page.
  await f.click('#sichern');
  await page.waitForSelector('.toast:has-text("Eine Sicherung im Kundenarchiv abgelegt.")', LANG);
  const prog = JSON.parse(imGeraet(gx1, 'cat /tmp/korvalo.d/seite.json')).programm;
  const id = imGeraet(gx1, `ls ${prog}/sicherungen`).trim();
  // The launcher runs as a PC of its own: its /root is pcA's home folder.
  const archiv = (await page.evaluate(() => W.archivOrdner)).replace(/^\/root(?=\/|$)/, pcA.heim);
  const ordner = path.join(archiv, id);
  const echte = imGeraet(gx1, `ls ${prog}/sicherungen/${id}`).trim();
  // Eleven older ones beside it, oldest first in name and time.
  imGeraet(gx1, `cd ${prog}/sicherungen/${id} && for i in 01 02 03 04 05 06 07 08 09 10 11; do ` +
    `cp ${echte} alt_2025-01-$\{i}_1200.tgz && touch -d 2025-01-$\{i}T12:00:00 alt_2025-01-$\{i}_1200.tgz; done`);
  await page.waitForFunction(() => AR.liste && AR.liste.length === 12, null, LANG);
  await page.waitForTimeout(500);
  await page.waitForFunction(() => !AR.laeuft);
  const amPc = () => fs.readdirSync(ordner).filter((n) => n.endsWith('.tgz')).sort();
  const neueste = ['01', '02', '03', '04', '05', '06', '07', '08', '09', '10', '11'].slice(2).map((t) => `alt_2025-01-${t}_1200.tgz`);
  assert.deepEqual(amPc(), [...neueste, echte].sort());
  // ★ on the oldest, on the device page: kept as the eleventh.
  await f.click(`li:has-text("alt_2025-01-01_1200.tgz") button:has-text("★")`);
  await page.waitForFunction(() => AR.liste.some((e) => e.w), null, LANG);
  await page.waitForFunction(() => !AR.laeuft);
  await page.waitForTimeout(500);
  await page.waitForFunction(() => !AR.laeuft);
  assert.deepEqual(amPc(), ['alt_2025-01-01_1200.tgz', ...neueste, echte].sort());
  assert.ok(fs.existsSync(path.join(ordner, 'alt_2025-01-01_1200.tgz.wichtig')), 'marked ★ on the PC too');

  // 200 MiB that do not compress: the backup on the stick and the copy agree.
  imGeraet(gx1, 'head -c 209715200 /dev/urandom > /data/gross.bin');
  await f.click('#sichern');
  await page.waitForSelector('#archiv-fortschritt', LANG);
  await h.shot(page, 'archiv-fortschritt-de');
  await page.waitForSelector('.toast:has-text("Eine Sicherung im Kundenarchiv abgelegt.")', { timeout: 900000 });
  imGeraet(gx1, 'rm -f /data/gross.bin');
  const neu = imGeraet(gx1, `ls -t ${prog}/sicherungen/${id} | grep -v stern | head -1`).trim();
  const dort = imGeraet(gx1, `sha256sum ${prog}/sicherungen/${id}/${neu}`).split(' ')[0];
  const hier = fs.readFileSync(path.join(ordner, neu));
  assert.ok(hier.length > 200 * 1024 * 1024);
  assert.equal(sha256(hier), dort);
  assert.deepEqual(await h.schliessen(page), []);
});
