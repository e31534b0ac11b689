'use strict';
// Appearance: the theme, and the settings menu behind the gear button.

const KvlThema = (() => {
  const ABLAGE = 'kvl-werkzeug-thema';
  const WERTE = ['auto', 'light', 'dark'];
  let thema = 'auto';

  // "auto" leaves the attribute off, so the system preference decides.
  function anwenden(t) {
    thema = WERTE.includes(t) ? t : 'auto';
    if (thema === 'auto') document.documentElement.removeAttribute('data-theme');
    else document.documentElement.setAttribute('data-theme', thema);
  }

  anwenden(ablage.lesen(ABLAGE));

  return {
    wahl: () => thema,
    setzen(t) { anwenden(t); ablage.schreiben(ABLAGE, thema); },
  };
})();

const KvlAnzeige = (() => {
  const LANG_DRUECKEN_MS = 3000;
  const THEMEN = [
    ['auto', 'Automatisch (wie das System)', 'auto'],
    ['light', 'Hell', 'sonne'],
    ['dark', 'Dunkel', 'mond'],
  ];
  let knopf = null;
  let opt = null;
  let menue = null;
  let druckUhr = 0;
  let klickSchlucken = false;

  // optionen: thema() → current theme; themaSetzen(t); spracheSetzen(sp);
  // name (accessible name and tooltip of the gear); extras() → entries
  // {art: 'check'|'aktion', text, tipp?, an?, verborgen?}; extraWahl(entry);
  // langDruck: a 3-second press opens the menu with the hidden entries.
  function einrichten(k, optionen) {
    knopf = k;
    opt = {
      name: 'Sprache und Darstellung', extras: () => [], extraWahl: () => {}, langDruck: false,
      ...optionen,
    };
    knopf.innerHTML = symbol('zahnrad');
    knopf.setAttribute('aria-haspopup', 'menu');
    knopf.setAttribute('aria-expanded', 'false');
    beschriften();
    knopf.addEventListener('click', () => {
      if (klickSchlucken) { klickSchlucken = false; return; }
      if (menue) zu(); else oeffnen(false);
    });
    knopf.addEventListener('keydown', (e) => {
      klickSchlucken = false;
      if (e.key === 'ArrowDown' && !menue) { e.preventDefault(); oeffnen(false); }
    });
    knopf.addEventListener('pointerdown', (e) => {
      klickSchlucken = false;
      clearTimeout(druckUhr);
      if (!opt.langDruck || e.button !== 0) return;
      druckUhr = setTimeout(() => { klickSchlucken = true; oeffnen(true); }, LANG_DRUECKEN_MS);
    });
    for (const art of ['pointerup', 'pointercancel', 'pointerleave']) {
      knopf.addEventListener(art, () => clearTimeout(druckUhr));
    }
    // A held finger must not select text or bring up the system menu.
    knopf.addEventListener('contextmenu', (e) => e.preventDefault());
    knopf.addEventListener('selectstart', (e) => e.preventDefault());
  }

  function beschriften() {
    if (!knopf) return;
    knopf.setAttribute('aria-label', opt.name);
    knopf.setAttribute('data-tipp', opt.name);
  }

  function eintrag(attr, text, an, sym, tipp) {
    const rolle = an === null ? 'menuitem' : attr.startsWith('data-extra') ? 'menuitemcheckbox' : 'menuitemradio';
    return `<button type="button" class="menue-eintrag" role="${rolle}" tabindex="-1" ${attr}` +
      (an === null ? '' : ` aria-checked="${an}"`) + (tipp ? ` data-tipp="${esc(tipp)}"` : '') + '>' +
      (an === null ? symbol(sym || 'rechts', 'm-symbol') : symbol('ok', 'm-haken')) +
      (sym && an !== null ? symbol(sym, 'm-symbol') : '') + `<span>${text}</span></button>`;
  }

  function oeffnen(mitVerborgenen) {
    zu();
    const sp = KvlSprache.wahl();
    const thema = opt.thema();
    const extras = (opt.extras() || []).filter((x) => mitVerborgenen || !x.verborgen);
    let html =
      '<div class="menue-titel" role="presentation" translate="no">Sprache · Language</div>' +
      eintrag('data-sprache="de" lang="de" translate="no"', 'Deutsch', sp === 'de') +
      eintrag('data-sprache="en" lang="en" translate="no"', 'English', sp === 'en') +
      '<div class="menue-trenner" role="separator"></div>' +
      '<div class="menue-titel" role="presentation">Darstellung</div>' +
      THEMEN.map(([t, text, sym]) => eintrag(`data-thema="${t}"`, text, thema === t, sym)).join('');
    if (extras.length) {
      html += '<div class="menue-trenner" role="separator"></div>' + extras.map((x, i) =>
        eintrag(`data-extra="${i}"`, esc(x.text), x.art === 'check' ? !!x.an : null, null, x.tipp)).join('');
    }
    menue = document.createElement('div');
    menue.id = 'anzeige-menue';
    menue.className = 'menue';
    menue.setAttribute('role', 'menu');
    menue.setAttribute('aria-label', opt.name);
    menue.innerHTML = html;
    document.body.append(menue);
    knopf.setAttribute('aria-controls', menue.id);
    knopf.setAttribute('aria-expanded', 'true');
    platzieren();

    menue.addEventListener('click', (e) => {
      const b = e.target.closest('.menue-eintrag');
      if (!b) return;
      zu();
      if (b.dataset.sprache) {
        if (b.dataset.sprache !== KvlSprache.wahl()) opt.spracheSetzen(b.dataset.sprache);
      } else if (b.dataset.thema) {
        opt.themaSetzen(b.dataset.thema);
      } else if (b.dataset.extra) {
        opt.extraWahl(extras[+b.dataset.extra]);
      }
    });
    menue.addEventListener('keydown', tasten);
    document.addEventListener('pointerdown', draussen, true);
    window.addEventListener('resize', zu);
    window.addEventListener('blur', zu);

    const start = menue.querySelector('[aria-checked="true"]') || menue.querySelector('.menue-eintrag');
    start.focus();
  }

  // 6 px under the gear, right edges aligned, 8 px inside the window.
  function platzieren() {
    const k = knopf.getBoundingClientRect();
    const m = menue.getBoundingClientRect();
    const links = Math.max(8, Math.min(k.right - m.width, window.innerWidth - m.width - 8));
    const oben = Math.max(8, Math.min(k.bottom + 6, window.innerHeight - m.height - 8));
    menue.style.left = links + 'px';
    menue.style.top = oben + 'px';
  }

  function tasten(e) {
    const alle = [...menue.querySelectorAll('.menue-eintrag')];
    const i = alle.indexOf(document.activeElement);
    const gehe = (j) => { e.preventDefault(); alle[(j + alle.length) % alle.length].focus(); };
    if (e.key === 'ArrowDown') gehe(i + 1);
    else if (e.key === 'ArrowUp') gehe(i < 0 ? -1 : i - 1);
    else if (e.key === 'Home') gehe(0);
    else if (e.key === 'End') gehe(-1);
    else if (e.key === 'Escape' || e.key === 'Tab') {
      e.preventDefault();
      zu();
      knopf.focus();
    }
  }

  function draussen(e) {
    if (menue && !menue.contains(e.target) && !knopf.contains(e.target)) zu();
  }

  function zu() {
    if (!menue) return;
    const war = menue;
    menue = null;
    document.removeEventListener('pointerdown', draussen, true);
    window.removeEventListener('resize', zu);
    window.removeEventListener('blur', zu);
    knopf.setAttribute('aria-expanded', 'false');
    knopf.removeAttribute('aria-controls');
    const fokusDrin = war.contains(document.activeElement);
    war.remove();
    if (fokusDrin) knopf.focus();
  }

  return { einrichten, beschriften, zu, offen: () => menue !== null };
})();
