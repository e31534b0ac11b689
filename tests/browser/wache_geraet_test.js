'use strict';
// The device watch against the real launcher and a simulated GX device that
// the device program itself reboots, restores and ends: the launcher page
// must tell these apart and reconnect only when it has to.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const path = require('node:path');
const h = require('./helfer');
const { Starter } = require('./starter');
const { geraetStarten, geraetStoppen, alsPc } = require('./geraet');

const GX = path.join(h.WURZEL, 'sim', 'gx');
// Short cycles; the reboot rule's 20 s shortened to 3 s, everything else real.
const ZEITEN = { geraetTakt: 1000, geraetFrist: 2000, nachStart: 3000 };

let browser;
let gx;
let starter;

before(async () => {
  browser = await h.browserStarten();
  gx = geraetStarten('--web80', '--neustart-pause', '4');
  starter = await Starter.starten({ letzte: [gx.ADRESSE], vorwort: alsPc, umgebung: { KVL_SSH_ZEIT: '60' } });
});
after(async () => {
  await browser?.close();
  await starter?.stoppen();
  geraetStoppen(gx);
});

const imGeraet = (befehl) => execFileSync(GX, ['exec', gx.NAME, '--', 'sh', '-c', befehl], { encoding: 'utf8' });

async function geraetSeite(page) {
  await page.waitForFunction(() => W.phase === 'verbunden' && W.instanz !== '', null, { timeout: 120000 });
  const frame = await (await page.$('#gx')).contentFrame();
  await frame.waitForSelector('#name');
  return frame;
}

// Records the watch's state every 100 ms in the page.
const spurStarten = (page) => page.evaluate(() => {
  window.spur = [];
  setInterval(() => {
    const schritt = document.querySelector('#ueberlagerung .warte-zeile');
    spur.push({ t: Date.now(), phase: W.phase, pause: W.pause, offenSeit: W.offenSeit, schritt: schritt ? schritt.textContent : '' });
  }, 100);
});
const spur = (page) => page.evaluate(() => window.spur);

// Collects every toast the page shows (a toast goes again after a few seconds).
const toastsAufzeichnen = (page) => page.evaluate(() => {
  window.toasts = [];
  new MutationObserver((liste) => {
    for (const m of liste) for (const n of m.addedNodes) if (n.classList?.contains('toast')) toasts.push([n.className, n.textContent]);
  }).observe(document.getElementById('meldungen'), { childList: true });
});

// Connects a fresh page with the password only (this PC's key not offered).
async function verbinden(optionen = {}) {
  const page = await h.oeffnen(browser, starter.url, { zeiten: ZEITEN, ...optionen });
  await page.waitForSelector('#f-verbinden, #rahmen:not([hidden])');
  if (await page.isVisible('#anderes')) await page.click('#anderes');
  await page.fill('#ip', gx.ADRESSE);
  await page.fill('#pw', gx.PASSWORT);
  await page.click('#verbinden');
  return { page, frame: await geraetSeite(page) };
}

// The device program's folder on the stick, as the running program reports it.
const programmOrdner = () => JSON.parse(imGeraet('cat /tmp/korvalo.d/seite.json')).programm;
const verbindenAufrufe = (page) => page.anfragen.filter((u) => u.endsWith('/api/verbinden')).length;

test('Handyfenster, Aussehen, Neustart auf Wunsch des Geräts und Wiederherstellen', async () => {
  const page = await h.oeffnen(browser, starter.url, {
    locale: 'en-US', zeiten: ZEITEN, speicher: { 'kvl-werkzeug-thema': 'dark', 'kvl-werkzeug-fortgeschritten': '1' },
  });
  await page.waitForSelector('#f-verbinden');
  await page.fill('#ip', gx.ADRESSE);
  await page.fill('#pw', gx.PASSWORT);
  await page.check('#mit-schl');
  await page.click('#verbinden');
  let frame = await geraetSeite(page);

  // The stored theme, the language and the switch reach the device page.
  await frame.waitForFunction(() => document.documentElement.dataset.thema === 'dark');
  await frame.waitForFunction(() => document.body.classList.contains('extras'));
  assert.equal(await frame.textContent('#sichern'), 'Make a backup now');
  assert.equal(await page.textContent('#status .st-name'), `gx-${gx.NAME}`);
  assert.equal(await page.title(), `gx-${gx.NAME} – Korvalo`);

  // The phone window: network data through the bridge, the relay switched from the device page.
  await page.click('#handy');
  await frame.waitForFunction(() => document.querySelector('#handy').open && document.querySelector('#handy-pc').textContent !== '');
  await frame.click('#handy-weiter');
  await frame.waitForFunction(() => /passes the page through at \d/.test(document.querySelector('#handy-pc').textContent));
  const netz = await starter.api('pc-netz');
  assert.equal(netz.an.length > 0, true, JSON.stringify(netz));
  await frame.click('#handy-weiter');
  await frame.waitForFunction(() => /Switch pass-through on/.test(document.querySelector('#handy-weiter').textContent));
  assert.deepEqual((await starter.api('pc-netz')).an, []);
  await frame.click('#handy-zu');

  // A reboot asked for on the device page.
  await spurStarten(page);
  const vorher = verbindenAufrufe(page);
  await frame.click('#neustart');
  await page.waitForSelector('#h-neustart');
  assert.equal(await page.textContent('#h-neustart'), 'GX device is restarting');
  await page.waitForFunction(() => W.phase === 'verbunden' && W.pause === '' && W.gx && W.instanz !== '',
    null, { timeout: 120000 });
  const s = await spur(page);
  const schritte = [...new Set(s.map((x) => x.schritt.replace(/\d.*$/, '').trim()).filter(Boolean))];
  assert.deepEqual(schritte, ['GX device is shutting down', 'GX device is starting – waiting until it answers again',
    'GX device answers again – a moment more until everything runs'], JSON.stringify(schritte));
  const gefragt = s.find((x) => x.pause === 'passwort' || x.pause === 'verbinde');
  const offen = s.find((x) => x.offenSeit > 0);
  assert.ok(gefragt && offen, 'gefragt nach offenem Webport');
  assert.ok(gefragt.t - offen.offenSeit >= ZEITEN.nachStart - 150, `nach ${gefragt.t - offen.offenSeit} ms`);
  assert.equal(verbindenAufrufe(page), vorher + 1, 'mit dem Schlüssel ohne Eingabe wieder verbunden');
  assert.equal(await page.$('#wieder-pw'), null);
  await h.shot(page, 'wache-neustart-verbunden-en');

  // A restore: the device page is silent for a while, the page waits without a question.
  frame = await geraetSeite(page);
  await frame.click('#sichern');
  await frame.waitForSelector('#sicherungen li button:has-text("Restore"):not([disabled])', { timeout: 60000 });
  const instanz = await page.evaluate(() => W.instanz);
  await page.evaluate(() => { window.spur = []; });
  const aufrufe = verbindenAufrufe(page);
  await frame.click('#sicherungen li button:has-text("Restore")');
  await page.waitForFunction(() => W.pause === 'neustart');
  assert.equal(await page.textContent('#status .st-lauf'), `${gx.ADRESSE} · restarts and restores the saved state …`);
  await page.waitForFunction((alt) => W.instanz !== alt && W.pause === '', instanz, { timeout: 60000 });
  const r = await spur(page);
  assert.deepEqual([...new Set(r.map((x) => x.phase))], ['verbunden']);
  assert.equal(verbindenAufrufe(page), aufrufe, 'kein neues Anmelden');
  assert.equal(await page.textContent('#status .st-lauf'), `${gx.ADRESSE} · connected`);
  assert.deepEqual(await page.evaluate(() => KvlSprache.unbekannt()), []);
  assert.deepEqual(await h.schliessen(page), []);
});

test('Ende ohne Bedienung auf dem Gerät führt zum Verbinden, nicht zu "unterbrochen"', async () => {
  imGeraet('mkdir -p /data/korvalo && echo 6 > /data/korvalo/ablauf-sek');
  try {
    const page = await h.oeffnen(browser, starter.url, { zeiten: ZEITEN });
      await page.waitForSelector('#f-verbinden, #rahmen:not([hidden])');
    if (await page.isVisible('#anderes')) await page.click('#anderes');
    await page.fill('#ip', gx.ADRESSE);
    await page.fill('#pw', '');
    await page.click('#verbinden');
    await geraetSeite(page);
    await spurStarten(page);
    await page.waitForSelector('#f-verbinden', { timeout: 60000 });
    assert.equal(await page.textContent('.kasten.ok'), `Korvalo auf „gx-${gx.NAME}“ hat sich nach 1 Minuten ohne ` +
      'Bedienung beendet – der Stick kann abgezogen werden. Zum Weiterarbeiten wieder verbinden.');
    assert.ok(!(await spur(page)).some((x) => x.phase === 'unterbrochen'));
    assert.equal((await starter.api('zustand')).verbunden_url, '');
    assert.deepEqual(await h.schliessen(page), []);
  } finally {
    imGeraet('rm -f /data/korvalo/ablauf-sek');
  }
});

test('Firmware einspielen und umschalten: eigene Überschrift, danach das Passwort mit dem Firmware-Grund', async () => {
  // Without this PC's key on the device the reconnect has to ask (with it, it reconnects by itself).
  imGeraet('rm -f /data/home/root/.ssh/authorized_keys /root/.ssh/authorized_keys');
  const { page, frame } = await verbinden({ speicher: { 'kvl-werkzeug-fortgeschritten': '1' } });
  const firmware = programmOrdner() + '/firmware';
  imGeraet(`mkdir -p ${firmware} && echo abbild > ${firmware}/gx-3.50.swu`);
  try {
    const faelle = [
      ['#firmware', 'GX-Gerät spielt die Firmware ein', 'spielt die Firmware ein …', 'wache-firmware-passwort-de',
        'Das GX-Gerät läuft jetzt mit der neuen Firmware. Das Update hat das Root-Passwort zurückgesetzt – es muss am GX-Gerät neu gesetzt werden. Mit dem Schlüssel dieses PCs bleibt das Feld leer.'],
      ['#umschalten', 'GX-Gerät startet die andere Firmware', 'startet die gespeicherte Firmware …', 'wache-umschalten-passwort-de',
        'Das GX-Gerät läuft jetzt mit der anderen gespeicherten Firmware. Das Root-Passwort ist das dieser Firmware. Mit dem Schlüssel dieses PCs bleibt das Feld leer.'],
    ];
    let f = frame;
    for (const [knopf, titel, zustand, bild, grund] of faelle) {
      await f.waitForSelector(`${knopf}:not([disabled])`, { timeout: 15000 });
      const instanz = await page.evaluate(() => W.instanz);
      await spurStarten(page);
      await f.click(knopf);
      await page.waitForSelector('#h-neustart');
      assert.equal(await page.textContent('#h-neustart'), titel);
      assert.match(await page.textContent('#ueberlagerung'), /Das dauert meist 5–10 Minuten\./);
      assert.equal(await page.textContent('#status .st-lauf'), `${gx.ADRESSE} · ${zustand}`);
      // Asked only after the web port was open for the reboot rule's time, with the firmware's reason.
      await page.waitForSelector('#wieder-pw', { timeout: 60000 });
      // The trace samples every 100 ms: wait for the sample that saw the question.
      await page.waitForFunction(() => window.spur.some((x) => x.pause === 'passwort'));
      const s = await spur(page);
      const offen = s.find((x) => x.offenSeit > 0);
      const gefragt = s.find((x) => x.pause === 'passwort');
      assert.ok(offen && gefragt && gefragt.t - offen.offenSeit >= ZEITEN.nachStart - 150, JSON.stringify(s.slice(-3)));
      assert.equal(await page.textContent('#h-wieder'), 'Wieder verbinden');
      assert.equal(await page.textContent('#ueberlagerung p span'), grund);
      await h.shot(page, bild);
      await page.fill('#wieder-pw', gx.PASSWORT);
      await page.click('#wieder-verbinden');
      await page.waitForFunction((alt) => W.phase === 'verbunden' && W.pause === '' && W.instanz !== alt, instanz, { timeout: 60000 });
      f = await geraetSeite(page);
    }
    assert.deepEqual(await h.schliessen(page), []);
  } finally {
    imGeraet(`rm -rf ${firmware}`);
  }
});

test('✕ mit Gerät: verweigert während eines Auftrags, sonst endet Korvalo dort', async () => {
  const { page } = await verbinden();
  await toastsAufzeichnen(page);
  imGeraet('echo Sicherung > /tmp/korvalo.d/auftrag');
  await page.click('#beenden');
  await page.waitForFunction(() => toasts.length > 0);
  assert.deepEqual(await page.evaluate(() => toasts),
    [['toast warn', 'Auf dem GX-Gerät läuft gerade ein Auftrag (Sicherung) – danach beenden.']]);
  assert.deepEqual(await page.evaluate(() => [W.phase, W.pause]), ['verbunden', '']);
  assert.notEqual((await starter.api('zustand')).verbunden_url, '');

  imGeraet('rm /tmp/korvalo.d/auftrag');
  await page.click('#beenden');
  await page.waitForSelector('#f-verbinden');
  assert.equal(await page.textContent('.kasten.ok'), `Korvalo auf „gx-${gx.NAME}“ beendet – der Stick kann abgezogen werden.`);
  assert.equal((await starter.api('zustand')).verbunden_url, '');
  // The program on the device really ended.
  for (let i = 0; i < 50 && imGeraet("pgrep -f '[k]orvalo[.]py' || true").trim() !== ''; i += 1) {
    await new Promise((weiter) => setTimeout(weiter, 200));
  }
  assert.equal(imGeraet("pgrep -f '[k]orvalo[.]py' || true").trim(), '');
  assert.deepEqual(await h.schliessen(page), []);
});

test('Feste Adresse aus der Sicherung: Hinweis, Rahmen und Merken mit der neuen IP; zuletzt ✕ ohne Gerät', async () => {
  const neu = gx.ADRESSE.replace(/\.\d+$/, '.77');
  const { page, frame } = await verbinden();
  await toastsAufzeichnen(page);
  imGeraet(`mkdir -p /data/conf && printf '{"ipv4": "${neu}", "praefix": 24}' > /data/conf/netz.json`);
  await frame.click('#sichern');
  await frame.waitForSelector('#sicherungen li button:has-text("Wiederherstellen"):not([disabled])', { timeout: 60000 });
  imGeraet('rm -r /data/conf');
  await frame.click('#sicherungen li button:has-text("Wiederherstellen")');
  await page.waitForFunction((ip) => W.ip === ip, neu, { timeout: 60000 });
  await page.waitForFunction(() => toasts.length > 0);
  assert.deepEqual(await page.evaluate(() => toasts), [['toast info', `Das GX-Gerät hat jetzt die IP ${neu} (aus der Sicherung).`]]);
  assert.match(await page.getAttribute('#gx', 'src'), new RegExp(`^http://${neu.replace(/\./g, '\\.')}:8099/\\?ip=${neu}&`));
  const z = await starter.api('zustand');
  assert.equal(z.verbunden_ip, neu);
  assert.match(z.verbunden_url, new RegExp(`^http://${neu.replace(/\./g, '\\.')}:8099/#[0-9a-f]{32}$`));
  // The page at the new address reports in, and the watch keeps going there once the old address is gone.
  await page.waitForFunction(() => W.phase === 'verbunden' && W.pause === '' && !document.querySelector('#ueberlagerung:not([hidden])'));
  await (await (await page.$('#gx')).contentFrame()).waitForSelector('#name');
  await h.shot(page, 'wache-adresse-de');

  // ✕ ends the program, then a second ✕ the launcher itself.
  await page.click('#beenden');
  await page.waitForSelector('#f-verbinden');
  assert.equal(await page.getAttribute('#beenden', 'aria-label'), 'Starter beenden');
  await page.click('#beenden');
  await page.waitForSelector('#h-ende');
  assert.equal(await page.textContent('#h-ende + p'),
    'Dieses Fenster kann geschlossen werden. Zum erneuten Verbinden den Starter wieder aufrufen.');
  assert.equal(await starter.ende, 0);
  assert.deepEqual(await h.schliessen(page), []);
});
