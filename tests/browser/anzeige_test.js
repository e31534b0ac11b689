'use strict';
// Theme, colour contrast, the settings menu and tooltips.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./helfer');
const { Starter } = require('./starter');

let starter;
let browser;

before(async () => {
  starter = await Starter.starten({ letzte: ['192.168.1.50', '10.0.0.7'] });
  browser = await h.browserStarten();
});
after(async () => {
  await browser?.close();
  await starter?.stoppen();
});

const url = () => starter.url;

async function bereit(opt) {
  const page = await h.oeffnen(browser, url(), opt);
  await page.waitForSelector('#f-verbinden');
  return page;
}

const seiteFarbe = (page) => page.evaluate(() => getComputedStyle(document.body).backgroundColor);
const HELL = 'rgb(238, 241, 245)';
const DUNKEL = 'rgb(16, 21, 28)';

async function themaWaehlen(page, t) {
  await page.click('#anzeige');
  await page.click(`#anzeige-menue [data-thema="${t}"]`);
}

test('Thema: automatisch, hell und dunkel werden angewandt und gemerkt', async () => {
  const page = await bereit({ farben: 'dark' });
  assert.equal(await page.getAttribute('html', 'data-theme'), null);
  assert.equal(await seiteFarbe(page), DUNKEL, 'automatisch folgt dem System');

  await themaWaehlen(page, 'light');
  assert.equal(await page.getAttribute('html', 'data-theme'), 'light');
  assert.equal(await seiteFarbe(page), HELL);
  assert.equal(await page.evaluate(() => localStorage.getItem('kvl-werkzeug-thema')), 'light');

  await themaWaehlen(page, 'dark');
  await page.reload();
  await page.waitForSelector('#f-verbinden');
  assert.equal(await page.getAttribute('html', 'data-theme'), 'dark');
  assert.equal(await seiteFarbe(page), DUNKEL);
  await page.click('#anzeige');
  assert.equal(await page.getAttribute('#anzeige-menue [data-thema="dark"]', 'aria-checked'), 'true');
  assert.equal(await page.getAttribute('#anzeige-menue [data-thema="auto"]', 'aria-checked'), 'false');
  await page.click('#anzeige-menue [data-thema="auto"]');
  assert.equal(await page.getAttribute('html', 'data-theme'), null);
  assert.equal(await page.evaluate(() => localStorage.getItem('kvl-werkzeug-thema')), 'auto');
  assert.deepEqual(await h.schliessen(page), []);

  const hell = await bereit({ farben: 'light', speicher: { 'kvl-werkzeug-thema': 'dark' } });
  assert.equal(await seiteFarbe(hell), DUNKEL, 'dunkel gewählt trotz hellem System');
  assert.deepEqual(await h.schliessen(hell), []);
  const kaputt = await bereit({ farben: 'light', speicher: { 'kvl-werkzeug-thema': 'lila' } });
  assert.equal(await kaputt.getAttribute('html', 'data-theme'), null);
  assert.deepEqual(await h.schliessen(kaputt), []);
});

// Text colour / background pairs the page uses.
const PAARE = [
  ['--text', '--seite'], ['--text', '--flaeche'], ['--text', '--flaeche-weiss'], ['--text', '--flaeche-gedrueckt'],
  ['--text-2', '--flaeche-weiss'], ['--text-2', '--seite'], ['--text-3', '--flaeche-weiss'], ['--text-3', '--seite'],
  ['--kopf-text', '--kopf'], ['--kopf-2', '--kopf'], ['--blau-text', '--flaeche-weiss'], ['--text', '--blau-hell'],
  ['--rot-text', '--rot-hg'], ['--gruen-text', '--ok-hg'], ['--orange-text', '--orange-hg'],
  ['#fff', '--blau'], ['#fff', '--blau-dunkel'], ['#fff', '--toast-info'], ['#fff', '--toast-warn'],
  ['#fff', '--toast-fehler'], ['--tipp-text', '--tipp-hg'],
];

test('beide Farbsätze sind lesbar (Kontrast mindestens 4,5:1)', async () => {
  const page = await bereit();
  for (const thema of ['light', 'dark']) {
    const werte = await page.evaluate(([t, paare]) => {
      document.documentElement.setAttribute('data-theme', t);
      const farbe = (v) => {
        const d = document.createElement('div');
        d.style.color = v.startsWith('--') ? `var(${v})` : v;
        document.body.append(d);
        const c = getComputedStyle(d).color.match(/\d+(\.\d+)?/g).slice(0, 3).map(Number);
        d.remove();
        return c;
      };
      const hell = ([r, g, b]) => {
        const k = (x) => { x /= 255; return x <= 0.03928 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4; };
        return 0.2126 * k(r) + 0.7152 * k(g) + 0.0722 * k(b);
      };
      return paare.map(([v, h]) => {
        const [a, b] = [hell(farbe(v)), hell(farbe(h))];
        return (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
      });
    }, [thema, PAARE]);
    PAARE.forEach(([v, hg], i) => assert.ok(werte[i] >= 4.5, `${thema}: ${v} auf ${hg} nur ${werte[i].toFixed(2)}:1`));
  }
  assert.deepEqual(await h.schliessen(page), []);
});

test('Menü mit der Tastatur', async () => {
  const page = await bereit();
  const fokus = () => page.evaluate(() => {
    const a = document.activeElement;
    return a.dataset.sprache || a.dataset.thema || a.id;
  });
  await page.focus('#anzeige');
  await page.keyboard.press('Enter');
  assert.equal(await page.getAttribute('#anzeige', 'aria-expanded'), 'true');
  assert.equal(await page.getAttribute('#anzeige-menue', 'role'), 'menu');
  assert.equal(await fokus(), 'de', 'Fokus auf dem gewählten Eintrag');
  await page.keyboard.press('ArrowDown');
  assert.equal(await fokus(), 'en');
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('ArrowUp');
  // The menu ends with the entries of access codes and archive.
  assert.equal(await page.evaluate(() => document.activeElement === [...document.querySelectorAll('#anzeige-menue .menue-eintrag')].pop()),
    true, 'ringsum');
  const extras = await page.$$eval('#anzeige-menue [data-extra]', (l) => l.length);
  for (let i = 0; i < extras; i += 1) await page.keyboard.press('ArrowUp');
  assert.equal(await fokus(), 'dark');
  for (let i = 0; i < extras; i += 1) await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  assert.equal(await fokus(), 'de');
  await page.keyboard.press('Escape');
  assert.equal(await page.$('#anzeige-menue'), null);
  assert.equal(await fokus(), 'anzeige');

  await page.keyboard.press('ArrowDown');
  assert.ok(await page.$('#anzeige-menue'), '↓ auf dem Zahnrad öffnet');
  await page.keyboard.press('Tab');
  assert.equal(await page.$('#anzeige-menue'), null, 'Tab schließt');

  await page.click('#anzeige');
  await page.mouse.click(20, 600);
  assert.equal(await page.$('#anzeige-menue'), null, 'Klick daneben schließt');
  await page.click('#anzeige');
  await page.click('#anzeige');
  assert.equal(await page.$('#anzeige-menue'), null, 'zweiter Klick schließt');

  // Language and title entries are never translated.
  await page.click('#anzeige');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.documentElement.lang === 'en');
  await page.click('#anzeige');
  const texte = await h.sichtbareTexte(page, '#anzeige-menue');
  assert.deepEqual(texte, ['Sprache · Language', 'Deutsch', 'English', 'Appearance',
    'Automatic (like the system)', 'Light', 'Dark', 'Give another PC access …', 'Customer archive …',
    'A code lets another PC register itself once and then connect without root password – valid 7 days, at most 3 PCs per GX device.']);
  assert.equal(await page.getAttribute('#anzeige-menue', 'aria-label'), 'Language and appearance');
  const box = await page.$eval('#anzeige-menue', (m) => {
    const r = m.getBoundingClientRect();
    const k = document.querySelector('#anzeige').getBoundingClientRect();
    return { breite: r.width, oben: r.top - k.bottom, rechts: r.right, fenster: innerWidth };
  });
  assert.ok(box.breite >= 260);
  assert.equal(Math.round(box.oben), 6);
  assert.ok(box.rechts <= box.fenster - 8);
  assert.deepEqual(await page.evaluate(() => KvlSprache.unbekannt()), []);
  assert.deepEqual(await h.schliessen(page), []);
});

test('verborgener Eintrag nur nach 3 Sekunden Drücken', async () => {
  const page = await bereit();
  await page.evaluate(() => {
    window.gewaehlt = [];
    Freigabe.menueEintraege = () => [{ art: 'aktion', text: 'Kundenarchiv …' }];
    Freigabe.menueWahl = (e) => window.gewaehlt.push(e.text);
  });
  await page.click('#anzeige');
  assert.deepEqual(await page.$$eval('#anzeige-menue .menue-eintrag span', (s) => s.map((x) => x.textContent)).then((t) => t.slice(5)),
    ['Kundenarchiv …']);
  await page.keyboard.press('Escape');

  const k = await page.$eval('#anzeige', (b) => { const r = b.getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; });
  await page.mouse.move(...k);
  await page.mouse.down();
  await page.waitForSelector('#anzeige-menue', { timeout: 5000 });
  await page.mouse.up();
  assert.ok(await page.$('#anzeige-menue'), 'das Loslassen schließt das Menü nicht');
  const eintrag = await page.$('#anzeige-menue [data-extra="0"]');
  assert.equal(await eintrag.getAttribute('role'), 'menuitemcheckbox');
  assert.equal(await eintrag.getAttribute('aria-checked'), 'false');
  assert.equal(await eintrag.textContent(), 'Fortgeschritten');
  await eintrag.click();
  assert.deepEqual(await page.evaluate(() => [window.gewaehlt, localStorage.getItem('kvl-werkzeug-fortgeschritten')]),
    [[], '1']);
  assert.equal(await page.$('#anzeige-menue'), null);
  // Once on, it is always listed, ticked.
  await page.click('#anzeige');
  assert.equal(await page.getAttribute('#anzeige-menue [data-extra="0"]', 'aria-checked'), 'true');
  await page.click('#anzeige-menue [data-extra="1"]');
  assert.deepEqual(await page.evaluate(() => window.gewaehlt), ['Kundenarchiv …']);
  assert.deepEqual(await h.schliessen(page), []);
});

test('Tooltips: Maus, Info-Knopf, Tastatur, Englisch', async () => {
  const page = await bereit({ locale: 'en-US' });
  await page.hover('#pw-auge');
  await page.waitForSelector('#tipp:not([hidden])');
  assert.equal(await page.textContent('#tipp'), 'Show password');
  const lage = await page.evaluate(() => {
    const t = document.querySelector('#tipp').getBoundingClientRect();
    const k = document.querySelector('#pw-auge').getBoundingClientRect();
    return Math.round(t.top - k.bottom);
  });
  assert.equal(lage, 8);
  await page.mouse.move(5, 850);
  await page.waitForSelector('#tipp', { state: 'hidden' });

  await page.click('.check .tipp-knopf');
  assert.equal(await page.getAttribute('.check .tipp-knopf', 'aria-expanded'), 'true');
  assert.match(await page.textContent('#tipp'), /^For this the launcher creates a key/);
  await page.mouse.move(5, 850);
  assert.equal(await page.isVisible('#tipp'), true, 'bleibt bis zum nächsten Klick');
  await page.mouse.click(5, 850);
  await page.waitForSelector('#tipp', { state: 'hidden' });
  assert.equal(await page.getAttribute('.check .tipp-knopf', 'aria-expanded'), 'false');

  await page.focus('#pw');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'pw-auge');
  await page.waitForSelector('#tipp:not([hidden])');
  await page.keyboard.press('Escape');
  await page.waitForSelector('#tipp', { state: 'hidden' });
  assert.deepEqual(await page.evaluate(() => KvlSprache.unbekannt()), []);
  assert.deepEqual(await h.schliessen(page), []);
});

test('Tooltip über seinem Element: 8 px Abstand, auch nach anderen Tipps', async () => {
  const page = await bereit();
  const lang = 'Ein langer Hinweis, der über mehrere Zeilen läuft, damit seine Höhe davon abhängt, wo er gemessen wird. '.repeat(3);
  await page.evaluate((text) => {
    const knopf = (id, stil, tipp = text) => {
      const b = document.createElement('button');
      b.id = id;
      b.textContent = id;
      b.setAttribute('data-tipp', tipp);
      b.style.cssText = 'position: fixed; width: 40px; height: 24px; ' + stil;
      document.body.append(b);
    };
    knopf('t-unten', 'bottom: 12px; left: 300px;');
    knopf('t-rechts', 'top: 300px; right: 0;', 'Kurz');  // leaves the tip narrow, far right
    knopf('t-links', 'top: 100px; left: 0;');
  }, lang);
  const abstand = async (id) => {
    await page.hover('#' + id);
    await page.waitForSelector('#tipp:not([hidden])');
    const m = await page.evaluate((id) => {
      const t = document.querySelector('#tipp').getBoundingClientRect();
      const k = document.getElementById(id).getBoundingClientRect();
      return { ueber: Math.round(k.top - t.bottom), unter: Math.round(t.top - k.bottom) };
    }, id);
    await page.mouse.move(600, 450);
    await page.waitForSelector('#tipp', { state: 'hidden' });
    return m;
  };
  assert.equal((await abstand('t-unten')).ueber, 8, 'auf frischer Seite');
  assert.equal((await abstand('t-rechts')).unter, 8);
  assert.equal((await abstand('t-unten')).ueber, 8, 'nach einem kurzen Tipp am rechten Rand');
  assert.equal((await abstand('t-links')).unter, 8);
  assert.equal((await abstand('t-unten')).ueber, 8, 'nach einem Tipp am linken Rand');
  assert.deepEqual(await h.schliessen(page), []);
});

test('Codefelder schreiben groß, Dialoge halten den Fokus, das Band schiebt den Rahmen', async () => {
  const page = await bereit();
  await page.evaluate(() => {
    document.querySelector('#inhalt').insertAdjacentHTML('afterbegin',
      '<input id="code" type="text" autocapitalize="characters"><input id="frei" type="text">');
  });
  await page.type('#code', 'ab2c-');
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.type('x');
  assert.equal(await page.inputValue('#code'), 'AB2XC-');
  assert.equal(await page.evaluate(() => document.querySelector('#code').selectionStart), 4, 'die Schreibmarke bleibt');
  await page.type('#frei', 'ab');
  assert.equal(await page.inputValue('#frei'), 'ab');

  await page.focus('#verbinden');
  const zweiter = await page.evaluate(() => {
    KvlDialog.oeffnen('<h2 id="d-t">Hilfe</h2><button id="d-a">Abbrechen</button><button id="d-b" autofocus>Verbinden</button>',
      { titelId: 'd-t', beiZu: () => { window.zu = true; } });
    return KvlDialog.oeffnen('<p>zweiter</p>');
  });
  assert.equal(zweiter, null, 'kein zweiter Dialog');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'd-b');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'd-a', 'Tab bleibt im Dialog');
  await page.keyboard.press('Escape');
  assert.deepEqual(await page.evaluate(() => [KvlDialog.offen(), window.zu, document.activeElement.id]), [false, true, 'verbinden']);

  await page.evaluate(() => {
    const band = document.querySelector('#inst');
    band.textContent = 'Kundenarchiv auf diesem PC?';
    band.hidden = false;
  });
  await page.waitForFunction(() => getComputedStyle(document.documentElement).getPropertyValue('--neu-h') !== '0px');
  const [hoehe, neu] = await page.evaluate(() => [document.querySelector('#inst').offsetHeight,
    getComputedStyle(document.documentElement).getPropertyValue('--neu-h')]);
  assert.equal(neu, hoehe + 'px');
  assert.deepEqual(await h.schliessen(page), []);
});
