'use strict';
// The shown device page: the device watch, the messages both ways between
// this page and the device page, the dialogs over the frame, what the header
// says about the device, and the ✕ button.

const GX_VERSION = /^\d{1,3}\.\d{1,3}[b-z]?(\.\d{1,3}){0,2}$/;
const GX_ADRESSE = /^(http:\/\/(\d{1,3}(?:\.\d{1,3}){3}):\d{2,5})\/?#([0-9a-f]{16,64})$/;
const WEITER_ADRESSE = /^\d{1,3}(\.\d{1,3}){3}:\d{1,5}$/;
const IPV4 = /^\d{1,3}(\.\d{1,3}){3}$/;
const FORTGESCHRITTEN = 'kvl-werkzeug-fortgeschritten';
const AUFTRAG_LAEUFT = 'Auf dem GX-Gerät läuft gerade ein Auftrag – danach beenden.';
// Pauses in which the user is asked: the watch waits for the answer.
const GEFRAGT = ['passwort', 'zugang', 'verbinde'];

let fortgeschritten = ablage.lesen(FORTGESCHRITTEN) === '1';
let ersteOkAusstehend = false;   // the next "ok" of this load gets theme, language, switch
let beendenAntwort = null;       // resolves the waiting ✕ with a device message
let aktivUm = 0;
let automatischVerbunden = false; // one reconnect by PC key per interruption
const mitSchluessel = new Set();   // devices known to take this PC's key
let letzteUeberlagerung = '';

const Wache = {
  // Starts the watch loop once at start.
  starten() {
    window.addEventListener('message', nachrichtEmpfangen);
    for (const art of ['pointerdown', 'keydown']) document.addEventListener(art, aktivMelden, true);
    setInterval(() => { if (W.phase === 'unterbrochen' || W.pause === 'geraet-neustart') dauerZeigen(); }, 1000);
    const takt = async () => {
      try { await wacheZyklus(); } finally { setTimeout(takt, ZEITEN.geraetTakt); }
    };
    setTimeout(takt, ZEITEN.geraetTakt);
  },
  // A new device page load began.
  geladen() {
    ersteOkAusstehend = true;
    automatischVerbunden = false;
  },
  // LED colour class and state text for the header.
  status() {
    if (W.phase === 'verbunden') {
      if (W.pause === 'neustart') return { led: 'orange', zustand: 'startet neu und spielt den Stand ein …' };
      if (W.pause === 'geraet-neustart') return { led: 'orange', zustand: neustartZustand() };
      return { led: 'gruen', zustand: 'verbunden' };
    }
    if (W.pause === 'geraet-neustart') return { led: 'orange', zustand: 'startet neu' };
    return { led: 'grau', zustand: W.netz === 'weg' ? 'antwortet nicht' : 'Verbindung unterbrochen' };
  },
  // Draws the dialog over the frame for the current pause.
  ueberlagerung(ort) {
    const html = seiteGezeigt() ? ueberlagerungHtml() : '';
    if (html === letzteUeberlagerung) { dauerZeigen(); return; }
    letzteUeberlagerung = html;
    ort.hidden = !html;
    ort.innerHTML = html;
    if (html) ueberlagerungBinden(ort);
    dauerZeigen();
  },
  // Entries of the settings menu that belong to the device page.
  menueEintraege() {
    return [{
      art: 'check', text: 'Fortgeschritten', an: fortgeschritten, verborgen: !fortgeschritten,
      tipp: 'Die Seite von Korvalo auf dem GX-Gerät zeigt dann auch Extras für Fortgeschrittene – etwa im Fenster ' +
        '„Diese Sitzung aufs Handy“ den Weg „Über diesen PC“ (dieser PC reicht die Verbindung ans Handy durch) ' +
        'mit „Windows-Freigabe einrichten …“.\nAm GX-Gerät selbst ändert der Schalter nichts.',
      wahl: fortgeschrittenUmschalten,
    }];
  },
};

function fortgeschrittenUmschalten() {
  fortgeschritten = !fortgeschritten;
  ablage.schreiben(FORTGESCHRITTEN, fortgeschritten ? '1' : '0');
  anGeraet('fortgeschritten', fortgeschritten ? '1' : '0');
}

// ---- messages to the device page ----

// Posts {gx: "korvalo-tool", art, wert} to the device page, only to its origin.
function anGeraet(art, wert = '') {
  const f = $('gx');
  if (!W.gx || !f || !f.contentWindow) return;
  f.contentWindow.postMessage({ gx: 'korvalo-tool', art, wert: String(wert) }, W.gx.basis);
}

// A data reply: the fields directly and as JSON text in wert, gx and art last.
function anGeraetDaten(art, felder) {
  const f = $('gx');
  if (!W.gx || !f || !f.contentWindow) return;
  const nachricht = {};
  for (const [k, v] of Object.entries(felder)) if (k !== 'gx' && k !== 'art' && k !== 'wert') nachricht[k] = v;
  nachricht.wert = JSON.stringify(nachricht);
  nachricht.gx = 'korvalo-tool';
  nachricht.art = art;
  f.contentWindow.postMessage(nachricht, W.gx.basis);
}

function aussehenSenden() {
  const t = KvlThema.wahl();
  anGeraet('thema', t === 'auto' ? '' : t);
  anGeraet('sprache', KvlSprache.wahl());
  anGeraet('fortgeschritten', fortgeschritten ? '1' : '0');
}

// Working in this page counts as use of the device program.
function aktivMelden() {
  if (!seiteGezeigt()) return;
  const jetzt = Date.now();
  if (jetzt - aktivUm < ZEITEN.aktivAbstand) return;
  aktivUm = jetzt;
  anGeraet('aktiv');
}

// ---- messages from the device page ----

function herkunft(basis) {
  try { return new URL(basis).origin; } catch (e) { return ''; }
}

function nachrichtEmpfangen(e) {
  const f = $('gx');
  if (!W.gx || !f || e.source !== f.contentWindow || e.origin !== herkunft(W.gx.basis)) return;
  const d = e.data;
  if (!d || typeof d !== 'object' || d.gx !== 'korvalo' || typeof d.art !== 'string') return;
  const tun = NACHRICHTEN[d.art];
  if (tun) tun(d);
  else if (typeof Freigabe.geraetNachricht === 'function' && FREIGABE_ARTEN.includes(d.art)) {
    Freigabe.geraetNachricht(d.art, d);
  }
}

const FREIGABE_ARTEN = ['schluessel-stand', 'meine-pcs-ok', 'meine-pcs-nein', 'archiv-liste', 'archiv-daten'];

const NACHRICHTEN = {
  ok(d) {
    const instanz = text(d.instanz).slice(0, 64);
    if (instanz && instanz !== W.instanz && (W.pause === 'neustart' || W.pause === 'geraet-neustart')) {
      pauseEnde();
    }
    if (instanz) W.instanz = instanz;
    const name = text(d.name).trim().slice(0, 60);
    if (name) {
      W.name = name;
      if (typeof Freigabe.geraetNameMerken === 'function') Freigabe.geraetNameMerken(W.ip, name);
    }
    W.gxVersion = GX_VERSION.test(text(d.version)) ? d.version : '';
    versionZeigen();
    if (W.phase === 'unterbrochen' && (W.pause === 'warte' || W.pause === '')) pauseEnde();
    if (ersteOkAusstehend) {
      ersteOkAusstehend = false;
      aussehenSenden();
    }
    zeichnen();
  },
  ansicht(d) {
    $('hilfe').setAttribute('aria-pressed', String(d.hilfe === true));
  },
  neustart(d) {
    if (d.einfach) {
      if (W.pause !== 'geraet-neustart') {
        wacheZuruecksetzen();
        W.pause = 'geraet-neustart';
        W.unterbrochenSeit = Date.now();
      }
      const grund = text(d.grund);
      W.neustartFw = grund === 'firmware' || grund === 'firmware-umschalten';
      W.neustartUm = grund === 'firmware-umschalten';
    } else {
      W.pause = 'neustart';
      W.neustartBis = Date.now() + ZEITEN.wiederherstellen;
      W.fehlZaehler = 0;
    }
    zeichnen();
  },
  adresse(d) {
    const m = GX_ADRESSE.exec(text(d.url));
    if (!m) return;
    W.gx = { basis: m[1], token: m[3], url: d.url };
    W.ip = m[2];
    tool('merken', { ip: W.ip, url: d.url }).catch(() => {});
    rahmenLaden();
    melde(esc('Das GX-Gerät hat jetzt die IP ' + W.ip + ' (aus der Sicherung).'));
    zeichnen();
  },
  beendet(d) {
    if (beendenAntwort) { beendenAntwort(d); return; }
    const name = text(d.name) || W.name || W.ip;
    if (text(d.grund) === 'ablauf') zurueckZumVerbinden(ablaufText(name, W.ablaufMin));
    else zurueckZumVerbinden(endeText(name));
  },
  'beenden-nein'(d) {
    if (beendenAntwort) beendenAntwort(d);
  },
  zugang() {
    zugangWeg();
  },
  'handy-netz'() { handyNetz(); },
  'handy-weiter'(d) { handyWeiter(d.an === true); },
  'windows-freigabe'() { windowsFreigabe(); },
};

function pauseEnde() {
  W.phase = 'verbunden';
  W.pause = '';
  wacheZuruecksetzen();
}

function zugangWeg() {
  tool('merken', { url: '' }).catch(() => {});
  W.phase = 'unterbrochen';
  W.pause = 'zugang';
  zeichnen();
}

// ---- the phone relay for the device page ----

function adressenFiltern(liste) {
  return textListe(liste).filter((a) => WEITER_ADRESSE.test(a)).slice(0, 8);
}

async function handyNetz() {
  let a = null;
  try { a = await tool('pc-netz', undefined, 10000); } catch (e) { a = null; }
  const ok = !!a && a.ok === true;
  anGeraetDaten('handy-netz', {
    ok,
    wlan: ok ? text(a.wlan).slice(0, 32) : '',
    weiter: ok && a.weiter === true,
    an: ok ? adressenFiltern(a.an) : [],
    lokal: ok && IPV4.test(text(a.lokal)) ? a.lokal : '',
    direkt: ok && a.direkt === true,
  });
}

async function handyWeiter(an) {
  let a;
  try { a = await tool('weiterleiten', { an: an ? '1' : '0' }, 15000); } catch (e) { a = { ok: false, meldung: e.message }; }
  anGeraetDaten('handy-weiter', { ok: a.ok === true, an: adressenFiltern(a.an), meldung: text(a.meldung).slice(0, 300) });
}

async function windowsFreigabe() {
  let a;
  try { a = await tool('windows-freigabe', {}, 120000); } catch (e) { a = { ok: false, meldung: e.message }; }
  anGeraetDaten('windows-freigabe', { ok: a.ok === true, meldung: text(a.meldung).slice(0, 300) });
}

// ---- the watch ----

// One poll of the device page: "zugang" (its token is void), "da" with the
// answer, or "weg".
async function lebtFragen(gx) {
  const abbruch = new AbortController();
  const uhr = setTimeout(() => abbruch.abort(), ZEITEN.geraetFrist);
  try {
    const r = await fetch(gx.basis + '/api/lebt?t=' + gx.token + '&poll=1',
      { cache: 'no-store', credentials: 'omit', signal: abbruch.signal });
    if (r.status === 403) return { art: 'zugang' };
    const d = JSON.parse(await r.text());
    if (d && d.ok === true) return { art: 'da', d };
  } catch (e) {
    // no answer
  } finally {
    clearTimeout(uhr);
  }
  return { art: 'weg' };
}

// Whether the device and its page answer on their ports, asked of the launcher.
async function netzFragen(gx) {
  let port = '';
  try { port = new URL(gx.basis).port; } catch (e) { port = ''; }
  try {
    return await tool('netz', { ip: W.ip, seite: port }, ZEITEN.netzFrist);
  } catch (e) {
    return { ok: false };
  }
}

const zahlOder = (x, sonst) => (typeof x === 'number' && Number.isFinite(x) ? x : sonst);

// One cycle of the watch.
async function wacheZyklus() {
  if (!seiteGezeigt() || GEFRAGT.includes(W.pause)) return;
  const gx = W.gx;
  const stand = () => W.gx === gx && seiteGezeigt() && !GEFRAGT.includes(W.pause);
  const a = await lebtFragen(gx);
  if (!stand()) return;
  if (a.art === 'zugang') { zugangWeg(); return; }
  if (a.art === 'da') { lebt(a.d); return; }

  if (W.pause === 'neustart') {
    if (Date.now() < W.neustartBis) { zeichnen(); return; }
    W.pause = '';
  }
  W.fehlZaehler += 1;
  if (W.fehlZaehler < 2 && W.pause !== 'geraet-neustart') return;
  if (!W.pause && W.ablaufUm && Date.now() >= W.ablaufUm - ZEITEN.ablaufVorher) {
    zurueckZumVerbinden(ablaufText(W.name || W.ip, W.ablaufMin));
    return;
  }
  if (W.phase === 'verbunden') {
    W.phase = 'unterbrochen';
    if (W.pause !== 'geraet-neustart') {
      W.pause = 'warte';
      W.unterbrochenSeit = Date.now();
    }
  }
  const n = await netzFragen(gx);
  if (!stand()) return;
  const da = n.ok === true && (n.web !== 'still' || (!!n.seite && n.seite !== 'still'));
  if (n.ok === true) W.netz = da ? 'da' : 'weg';
  if (W.pause === 'geraet-neustart') {
    if (neustartFertig(da, n)) passwortFragen();
  } else if (da) {
    if (!W.daSeit) W.daSeit = Date.now();
    else if (Date.now() - W.daSeit >= ZEITEN.karenz) passwortFragen();
  } else {
    W.daSeit = 0;
  }
  zeichnen();
}

// The device page answered.
function lebt(d) {
  const s = d.server && typeof d.server === 'object' ? d.server : {};
  const beschaeftigt = s.beschaeftigt === true;
  const ablaufMin = zahlOder(s.ablaufMin, 0);
  if (s.endet === 'ablauf' && !beschaeftigt) {
    W.ablaufMin = ablaufMin || W.ablaufMin || 30;
    zurueckZumVerbinden(ablaufText(W.name || W.ip, W.ablaufMin));
    return;
  }
  if (ablaufMin > 0) {
    W.ablaufMin = ablaufMin;
    W.ablaufUm = beschaeftigt ? 0 : Date.now() + Math.max(0, ablaufMin * 60 - zahlOder(s.ruheSek, 0)) * 1000;
  }
  W.fehlZaehler = 0;
  W.daSeit = 0;
  W.netz = '';
  if (text(d.NAME)) W.name = text(d.NAME).trim().slice(0, 60);
  if (text(d.ID)) W.id = text(d.ID).slice(0, 64);
  const instanz = text(s.instanz).slice(0, 64);
  if (instanz && W.instanz && instanz !== W.instanz && (W.pause === 'neustart' || W.pause === 'geraet-neustart')) {
    pauseEnde();
  }
  if (instanz) W.instanz = instanz;
  if (W.phase === 'unterbrochen') pauseEnde();
  zeichnen();
}

// Reboot rule: true once the password may be asked after a device reboot.
function neustartFertig(da, n) {
  if (!da) {
    W.warWeg = true;
    W.offenSeit = 0;
    return false;
  }
  if (W.warWeg && n.web === 'offen') {
    if (!W.offenSeit) W.offenSeit = Date.now();
    return Date.now() - W.offenSeit >= ZEITEN.nachStart;
  }
  return Date.now() - W.unterbrochenSeit > ZEITEN.neustartRueckfall;
}

// The device is back without its program: ask for the password, or with the
// PC key reconnect right away (once per interruption).
function passwortFragen() {
  W.phase = 'unterbrochen';
  W.pause = 'passwort';
  if (mitSchluessel.has(W.ip) && W.schluessel && !W.konsole && !automatischVerbunden) {
    automatischVerbunden = true;
    verbindenFluss(W.ip, '', true);
  }
}

function neustartZustand() {
  if (W.neustartUm) return 'startet die gespeicherte Firmware …';
  if (W.neustartFw) return 'spielt die Firmware ein …';
  return 'startet neu …';
}

// ---- the dialogs over the frame ----

// Seconds below a minute, else minutes and two-digit seconds.
function dauerText(ms) {
  const s = Math.max(0, Math.floor(ms / 1000));
  if (s < 60) return s + ' s';
  return Math.floor(s / 60) + ' Min ' + String(s % 60).padStart(2, '0') + ' s';
}

function dauerZeigen() {
  const el = document.querySelector('#ueberlagerung .dauer');
  if (!el) return;
  const t = W.unterbrochenSeit ? dauerText(Date.now() - W.unterbrochenSeit) : '';
  if (el.textContent !== t) el.textContent = t;
}

function wartend(html) {
  return `<div class="warte-zeile" role="status"><span class="kreisel" aria-hidden="true"></span>` +
    `<span>${html}</span><span class="dauer"></span></div>`;
}

function ueberlagerungHtml() {
  const p = W.pause;
  if (p === 'passwort' || p === 'zugang') return wiederHtml();
  if (p === 'verbinde') {
    return `<section class="karte dialog-ueber" aria-labelledby="h-wieder" aria-busy="true">
      <div class="verbinde-kopf"><span class="kreisel" aria-hidden="true"></span>
        <h1 id="h-wieder">${esc('Verbinde wieder mit ' + W.ip + ' …')}</h1></div>
      ${W.konsole ? konsoleWarnung() : ''}
    </section>`;
  }
  if (p === 'geraet-neustart') return neustartHtml();
  if (W.phase === 'unterbrochen') return warteHtml();
  return '';
}

function neustartHtml() {
  const titel = W.neustartUm ? 'GX-Gerät startet die andere Firmware'
    : W.neustartFw ? 'GX-Gerät spielt die Firmware ein' : 'GX-Gerät startet neu';
  const schritt = !W.warWeg ? 'GX-Gerät fährt herunter'
    : W.netz === 'da' ? 'GX-Gerät antwortet wieder – noch einen Moment, bis alles läuft'
      : 'GX-Gerät startet – wartet, bis es wieder antwortet';
  const dauer = W.neustartFw ? 'Das dauert meist 5–10 Minuten.' : 'Das dauert meist 2–5 Minuten.';
  return `<section class="karte dialog-ueber" aria-labelledby="h-neustart">
    <h1 id="h-neustart">${titel}</h1>
    ${wartend(schritt)}
    <p>${dauer} Danach fragt der Starter hier nach dem Root-Passwort.</p>
    <div class="knoepfe"><button type="button" class="knopf" id="jetzt-wieder">Jetzt neu verbinden</button></div>
  </section>`;
}

function warteHtml() {
  const schritt = W.daSeit ? 'GX-Gerät antwortet wieder – wartet, ob Korvalo dort von selbst wieder startet'
    : W.netz === 'weg' ? 'Das GX-Gerät antwortet von hier aus gerade nicht – Neustart? WLAN, Netz oder VPN weg?'
      : 'wartet auf das GX-Gerät';
  const notiz = W.netz === 'weg'
    ? 'Der Starter bleibt offen und verbindet von selbst wieder, sobald das GX-Gerät erreichbar ist. Übers Internet ist es vielleicht noch über VRM erreichbar.'
    : 'Der Starter bleibt offen und verbindet von selbst wieder, sobald das GX-Gerät erreichbar ist.';
  return `<section class="karte dialog-ueber" aria-labelledby="h-warte">
    <h1 id="h-warte">Verbindung zum GX-Gerät unterbrochen</h1>
    ${wartend(esc(schritt))}
    <p>${notiz}</p>
    <div class="knoepfe">
      <button type="button" class="knopf haupt" id="jetzt-wieder">Jetzt neu verbinden</button>
      <button type="button" class="knopf" id="wieder-anderes">Anderes GX-Gerät</button>
    </div>
  </section>`;
}

function wiederGrund() {
  if (W.pause === 'zugang') return 'Korvalo wurde auf dem GX-Gerät inzwischen neu gestartet (z. B. von einem anderen Rechner).';
  if (W.neustartUm) {
    return 'Das GX-Gerät läuft jetzt mit der anderen gespeicherten Firmware. Das Root-Passwort ist das dieser Firmware. Mit dem Schlüssel dieses PCs bleibt das Feld leer.';
  }
  if (W.neustartFw) {
    return 'Das GX-Gerät läuft jetzt mit der neuen Firmware. Das Update hat das Root-Passwort zurückgesetzt – es muss am GX-Gerät neu gesetzt werden. Mit dem Schlüssel dieses PCs bleibt das Feld leer.';
  }
  return 'Das GX-Gerät ist wieder erreichbar, Korvalo läuft dort aber nicht mehr – nach einem Neustart des GX-Geräts oder nach 30 Minuten ohne Bedienung.';
}

function wiederHtml() {
  const feld = W.konsole ? konsoleHinweis() : `<div class="feld">
      <label for="wieder-pw">${esc('Root-Passwort von ' + W.ip)}</label>
      <input id="wieder-pw" type="${PW_MASKE ? 'text' : 'password'}"${PW_MASKE ? ' class="maske"' : ''} autocomplete="off"
        autocapitalize="off" autocorrect="off" spellcheck="false" translate="no"
        data-lpignore="true" data-1p-ignore="true" data-bwignore="true" data-form-type="other">
      ${W.schluessel ? '<p class="hilfe">Leer lassen: anmelden mit dem Schlüssel dieses Rechners (wenn er im GX-Gerät eingetragen ist).</p>' : ''}
    </div>`;
  return `<section class="karte dialog-ueber" aria-labelledby="h-wieder">
    <h1 id="h-wieder">Wieder verbinden</h1>
    <p><span>${esc(wiederGrund())}</span> <span>Mit dem Root-Passwort geht es hier gleich weiter.</span></p>
    ${kastenHtml('fehler', W.fehler)}
    <form id="f-wieder" novalidate autocomplete="off">
      ${feld}
      <div class="check">
        <input type="checkbox" id="wieder-schl"${W.mitSchl ? ' checked' : ''}>
        <label for="wieder-schl">Künftig ohne Passwort verbinden – auch nach Firmware-Updates</label>
      </div>
      <div class="knoepfe">
        <button type="submit" class="knopf haupt" id="wieder-verbinden">Wieder verbinden</button>
        <button type="button" class="knopf" id="wieder-anderes">Anderes GX-Gerät</button>
      </div>
    </form>
  </section>`;
}

function ueberlagerungBinden(ort) {
  const jetzt = ort.querySelector('#jetzt-wieder');
  if (jetzt) {
    jetzt.addEventListener('click', () => {
      W.phase = 'unterbrochen';
      W.pause = 'passwort';
      zeichnen();
      const pw = $('wieder-pw') || $('wieder-verbinden');
      if (pw) pw.focus();
    });
  }
  const anderes = ort.querySelector('#wieder-anderes');
  if (anderes) anderes.addEventListener('click', () => zurueckZumVerbinden(''));
  const form = ort.querySelector('#f-wieder');
  if (form) {
    $('wieder-schl').addEventListener('change', (e) => { W.mitSchl = e.target.checked; });
    form.addEventListener('submit', (e) => {
      e.preventDefault();
      const feld = $('wieder-pw');
      const pw = feld ? feld.value : '';
      if (!pw && !W.konsole && !W.schluessel) {
        W.fehler = esc('Bitte das Root-Passwort eingeben.');
        zeichnen();
        if ($('wieder-pw')) $('wieder-pw').focus();
        return;
      }
      if (feld) feld.value = '';
      verbindenFluss(W.ip, pw, true);
    });
  }
}

// ---- the version badge ----

// [major, minor, letter] of a version such as 0.77b.30 (b counts 2, none 0).
function versionTeile(v) {
  const m = /^(\d{1,3})\.(\d{1,3})([b-z]?)/.exec(v);
  if (!m) return null;
  return [+m[1], +m[2], m[3] ? m[3].charCodeAt(0) - 96 : 0];
}

// Negative, zero or positive as a is older than, as old as or newer than b.
function versionVergleich(a, b) {
  const x = versionTeile(a);
  const y = versionTeile(b);
  if (!x || !y) return 0;
  for (let i = 0; i < 3; i += 1) if (x[i] !== y[i]) return x[i] - y[i];
  return 0;
}

function versionZeigen() {
  const el = $('marke-ver');
  const neuer = !!W.gxVersion && versionVergleich(W.gxVersion, KVL_VERSION) > 0;
  el.classList.toggle('veraltet', neuer);
  el.setAttribute('data-tipp', neuer
    ? 'Starter v' + KVL_VERSION + ' – älter als Korvalo v' + W.gxVersion + ' auf dem Stick: bitte den Starter v' +
      W.gxVersion + ' nehmen'
    : 'Starter v' + KVL_VERSION);
}

// ---- the ✕ button ----

// The ✕ button's tooltip and name say what a click will do.
function beendenBeschriften() {
  const k = $('beenden');
  if (!TOKEN) {
    k.setAttribute('aria-label', 'Fenster schließen');
    k.setAttribute('data-tipp', 'Fenster schließen');
    return;
  }
  const mitGeraet = !!W.gx && W.phase !== 'tool-ende';
  k.setAttribute('aria-label', mitGeraet ? 'Korvalo beenden' : 'Starter beenden');
  k.setAttribute('data-tipp', mitGeraet
    ? 'Korvalo auf „' + (W.name || W.ip) + '“ beenden – zurück zum Verbinden'
    : 'Starter beenden und Fenster schließen');
}

// Sends "beenden" to the device page and waits for its answer (null: none).
function geraetBeenden() {
  return new Promise((fertig) => {
    const uhr = setTimeout(() => { beendenAntwort = null; fertig(null); }, ZEITEN.beendenWarte);
    beendenAntwort = (d) => { clearTimeout(uhr); beendenAntwort = null; fertig(d); };
    anGeraet('beenden');
  });
}

async function beendenKlick() {
  // Without the token this page is no launcher's: it can only close itself.
  if (!TOKEN) { window.close(); return; }
  if (W.beendenWarte || W.beendet) return;
  if (W.gx && W.phase !== 'tool-ende') {
    const name = W.name || W.ip;
    let antwort = null;
    if (W.phase === 'verbunden') {
      W.beendenWarte = true;
      try { antwort = await geraetBeenden(); } finally { W.beendenWarte = false; }
    }
    if (antwort && antwort.art === 'beenden-nein') {
      melde(esc(text(antwort.text) || AUFTRAG_LAEUFT), 'warn');
      return;
    }
    if (!W.gx) return;  // ended meanwhile
    zurueckZumVerbinden(antwort ? endeText(name) : 'Verbindung zu „' + name +
      '“ getrennt – Korvalo endet dort nach 30 Minuten ohne Bedienung von selbst.');
    return;
  }
  W.beendenWarte = true;
  let a = null;
  try {
    await tool('merken', { url: '' });
    a = await tool('beenden', {});
  } catch (e) {
    a = null;  // the launcher does not answer: it is gone already
  } finally {
    W.beendenWarte = false;
  }
  if (a && a.ok !== true) {
    melde(esc(text(a.meldung) || 'Der Starter ließ sich nicht beenden.'), 'fehler');
    return;
  }
  W.beendet = true;
  W.phase = 'tool-ende';
  zeichnen();
  window.close();
}
