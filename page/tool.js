'use strict';
// Talking to the launcher: the access token, the API call wrapper `tool`,
// escaping and notifications.

const KVL_VERSION = '@VERSION@';

// The launcher opens the page as http://127.0.0.1:PORT/#TOKEN. The fragment is
// read once; anything but exactly 32 lower-case hex digits leaves no token,
// and then the page makes no API call at all.
const TOKEN = (() => {
  const m = /^#([0-9a-f]{32})$/.exec(location.hash);
  return m ? m[1] : '';
})();

const STARTER_WEG = 'Der Starter antwortet nicht';

// Every waiting time of the page in one place, in milliseconds. A test may
// put replacements into window.KVL_ZEITEN before the page's scripts run.
const ZEITEN = Object.freeze(Object.assign({
  geraetTakt: 5000,          // device watch: one poll per cycle
  geraetFrist: 4000,         // time limit of one poll
  netzFrist: 15000,          // `netz` when the device does not answer
  karenz: 45000,             // device back but its program not: then ask
  nachStart: 20000,          // after a reboot the web port must be open that long
  neustartRueckfall: 300000, // reboot without a clear sign: ask after this
  wiederherstellen: 1200000, // a restore may keep the device silent this long
  ablaufVorher: 10000,       // an idle end counts as reached this much before
  beendenWarte: 3000,        // ✕ waits this long for the device page
  aktivAbstand: 30000,       // activity reaches the device page at most this often
  archivBeschaeftigt: 30000, // archive sync after the device reported a running job
  archivDaten: 900000,       // a backup from the device page may take this long
  archivAblegen: 900000,     // and its upload to the launcher this long
  archivSeiteWeg: 500,       // how often a waiting fetch looks whether the device page went
}, typeof window.KVL_ZEITEN === 'object' && window.KVL_ZEITEN ? window.KVL_ZEITEN : {}));

// True after a call failed for want of an answer; cleared by the next reply.
let starterWeg = false;

// Calls "api/" + befehl. Without daten a GET, with daten (even {}) a JSON POST.
// Returns the parsed reply object whatever the HTTP status (refusals are JSON
// with ok false and meldung). No answer within zeitMs, a network error or a
// body that is no JSON object throws Error(STARTER_WEG).
async function tool(befehl, daten, zeitMs = 20000) {
  if (!TOKEN) throw new Error(STARTER_WEG);
  const abbruch = new AbortController();
  const uhr = setTimeout(() => abbruch.abort(), zeitMs);
  const init = { cache: 'no-store', headers: { 'X-Token': TOKEN }, signal: abbruch.signal };
  if (daten !== undefined) {
    init.method = 'POST';
    init.headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(daten);
  }
  try {
    const antwort = await fetch('api/' + befehl, init);
    const wert = JSON.parse(await antwort.text());
    if (!wert || typeof wert !== 'object' || Array.isArray(wert)) throw new Error('keine Antwort');
    starterWeg = false;
    return wert;
  } catch (e) {
    starterWeg = true;
    throw new Error(STARTER_WEG);
  } finally {
    clearTimeout(uhr);
  }
}

// Every text from the launcher, the device or the user passes here before it
// becomes part of markup.
function esc(text) {
  return String(text ?? '').replace(/[&<>"']/g, (z) =>
    ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[z]);
}

function symbol(name, klasse = '') {
  return `<svg class="${klasse}" aria-hidden="true" focusable="false"><use href="#i-${name}"/></svg>`;
}

// Shows a toast for 5 s (9 s for "fehler"). html must already be escaped.
function melde(html, art = 'info') {
  const ort = document.getElementById('meldungen');
  if (!ort) return;
  const warn = art === 'warn' || art === 'fehler';
  const el = document.createElement('div');
  el.className = 'toast ' + (warn ? art : 'info');
  el.innerHTML = symbol(warn ? 'warn' : 'info') + '<div>' + html + '</div>';
  ort.append(el);
  setTimeout(() => el.remove(), art === 'fehler' ? 9000 : 5000);
}

// Browser storage may be unavailable (private windows): then choices last
// only as long as the page.
const ablage = {
  lesen(schluessel) {
    try { return localStorage.getItem(schluessel); } catch (e) { return null; }
  },
  schreiben(schluessel, wert) {
    try { localStorage.setItem(schluessel, wert); } catch (e) { /* page life only */ }
  },
};
