'use strict';
// The page state W and the redraw. Every change of W is followed by
// zeichnen(), which draws the header, the current screen and the frame from W.

const W = {
  // "start", "anmelden", "verbinde", "schluessel", "verbunden", "unterbrochen", "tool-ende"
  phase: 'start',
  // inside "verbunden"/"unterbrochen": "", "neustart", "geraet-neustart", "warte",
  // "passwort", "zugang", "verbinde"
  pause: '',

  // connection
  ip: '',
  ips: [],
  gx: null,          // {basis, token, url} of the shown device page
  name: '',
  id: '',
  instanz: '',
  gxVersion: '',
  anmeldung: '',

  // device watch
  fehlZaehler: 0,
  daSeit: 0,
  netz: '',
  warWeg: false,
  offenSeit: 0,
  unterbrochenSeit: 0,
  neustartBis: 0,
  neustartFw: false,
  neustartUm: false,
  ablaufMin: 0,
  ablaufUm: 0,

  // what the launcher reported
  plattform: '',
  konsole: false,
  schluessel: false,
  gemerkt: [],
  archivOrdner: '',

  // screen state
  fehler: '',        // HTML
  hinweis: '',       // plain text
  pwSicht: false,
  pwAus: '',
  mitSchl: false,
  flashOffen: false,
  wartendesPw: '',   // only while the device-key question is open
  wieder: false,
  beendenWarte: false,
  beendet: false,
};

// A device page URL as the launcher and the device report it.
const GX_URL = /^(https?:\/\/[^/#]+)\/?#([0-9a-f]{16,64})$/;

const $ = (id) => document.getElementById(id);
const text = (x) => (typeof x === 'string' ? x : '');
const textListe = (x) => (Array.isArray(x) ? x.filter((s) => typeof s === 'string') : []);

function seiteGezeigt() {
  return !!W.gx && (W.phase === 'verbunden' || W.phase === 'unterbrochen');
}

const BILDER = {
  start: bildStart,
  anmelden: bildAnmelden,
  verbinde: bildVerbinde,
  schluessel: bildSchluessel,
  'tool-ende': bildEnde,
};

function zeichnen() {
  const mitSeite = seiteGezeigt();
  kopfZeichnen(mitSeite);
  $('rahmen').hidden = !mitSeite;
  const inhalt = $('inhalt');
  inhalt.hidden = mitSeite;
  if (!mitSeite) (BILDER[W.phase] || bildStart)(inhalt);
  Wache.ueberlagerung($('ueberlagerung'));
  Freigabe.band($('inst'));
  titelSetzen();
}

// The title never passes through the overlay, so it is translated here.
function titelSetzen() {
  document.title = seiteGezeigt() ? KvlSprache.T((W.name || W.ip) + ' – Korvalo') : 'Korvalo';
}

function kopfZeichnen(mitSeite) {
  $('handy').hidden = W.phase !== 'verbunden';
  $('hilfe').hidden = W.phase !== 'verbunden';
  $('anderes').hidden = !mitSeite;
  beendenBeschriften();
  statusZeichnen();
}

// LED, device name, address and state; only while a device page is shown.
// Drawn anew only when something changed: the live region then speaks only
// news, and a state that scrolls keeps scrolling.
let statusStand = '';

function statusZeichnen() {
  const ort = $('status');
  if (!seiteGezeigt()) {
    statusStand = '';
    ort.innerHTML = '';
    return;
  }
  const { led, zustand } = Wache.status();
  const stand = [led, zustand, W.name, W.ip, KvlSprache.wahl()].join('\n');
  if (stand === statusStand) return;
  statusStand = stand;
  // The line reserves the width of the longest usual state, so it does not jump.
  const zeile = `<span class="st-zeile"><span class="st-lauf"><span translate="no">${esc(W.ip)}</span> · ` +
    `<span class="st-zustand">${esc(zustand)}</span></span>` +
    `<span class="st-platz" aria-hidden="true"><span translate="no">${esc(W.ip)}</span> · Verbindung unterbrochen</span></span>`;
  ort.innerHTML = `<span class="led ${led}" aria-hidden="true"></span><span class="st-text">` +
    (W.name ? `<span class="st-name" translate="no" data-tipp="${esc(W.name)}">${esc(W.name)}</span>${zeile}` : zeile) +
    '</span>';
  ledTakt(ort.querySelector('.led'));
  laufschrift(ort.querySelector('.st-zeile'));
}

// The blink follows the clock, not the moment the LED was drawn.
function ledTakt(el) {
  const takt = el.classList.contains('orange') ? 4000 : 2000;
  el.style.animationDelay = -(Date.now() % takt) + 'ms';
}

// A state wider than its place scrolls slowly back and forth.
function laufschrift(zeile) {
  requestAnimationFrame(() => {
    const lauf = zeile.querySelector('.st-lauf');
    const ueber = lauf.scrollWidth - zeile.clientWidth;
    zeile.classList.toggle('laeuft', ueber > 1);
    if (ueber > 1) {
      zeile.style.setProperty('--lauf-weg', -ueber + 'px');
      zeile.style.setProperty('--lauf-zeit', Math.max(6, ueber / 12) + 's');
    }
  });
}

function bildStart(ort) {
  ort.innerHTML = '<div class="lade" role="status"><span class="kreisel" aria-hidden="true"></span><span>Lädt …</span></div>';
}

// Shown instead of everything else when the page was opened without the token.
function bildZugangFehlt(ort) {
  ort.innerHTML = `<section class="karte" aria-labelledby="h-zugang">
    <h1 id="h-zugang">Zugang fehlt</h1>
    <div class="kasten warn">${symbol('schild')}<p>Diese Seite lässt sich nur über den Starter öffnen – er gibt ihr dabei einen Zugang mit.</p></div>
    <p>Bitte den Starter aufrufen: Doppelklick auf „Korvalo v${esc(KVL_VERSION)} (Windows)“. Er öffnet diese Seite dann selbst im Browser.</p>
  </section>`;
}

function bildEnde(ort) {
  ort.innerHTML = `<section class="karte" aria-labelledby="h-ende">
    <h1 id="h-ende">Starter beendet</h1>
    <p>Dieses Fenster kann geschlossen werden. Zum erneuten Verbinden den Starter wieder aufrufen.</p>
  </section>`;
}

function kastenHtml(art, html) {
  if (!html) return '';
  const sym = { fehler: 'warn', warn: 'warn', ok: 'ok', info: 'info' }[art];
  const rolle = art === 'fehler' ? 'alert' : 'status';
  return `<div class="kasten ${art}" role="${rolle}">${symbol(sym)}<p>${html}</p></div>`;
}
