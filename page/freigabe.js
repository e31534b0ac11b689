'use strict';
// The page's own settings object (stored by the launcher without looking
// inside), the key state per device, the user's own PCs learned from the
// devices, and the points where the rest of the page calls in. The dialogs
// for access codes are in codes.js, the customer archive in archiv.js.

const IP_MUSTER = /^[A-Za-z0-9][A-Za-z0-9._:-]{0,252}$/;
const PORTAL_MUSTER = /^[0-9a-z]{4,32}$/;
const EIGENER_MUSTER = /^ssh-ed25519 [A-Za-z0-9+/]{68}$/;
const FREMD_MUSTER = /^(ssh-ed25519|ecdsa-sha2-nistp(256|384|521)|ssh-rsa) [A-Za-z0-9+/]{16,1400}={0,2}$/;
const PRUEF_MUSTER = /^[2-9A-Z]{4}-[2-9A-Z]{4}-[2-9A-Z]{4}$/;
const DATUM_MUSTER = /^\d{4}-\d{2}-\d{2}$/;

const GRENZEN = {
  name: 60, schlAuf: 50, pcs: 20, pcName: 48, ids: 20, neinJe: 20, neinGeraete: 50, liste: 50,
};

// Settings: loaded once; nothing is saved before the load succeeded.
const EIN = { wert: {}, geladen: false, kette: Promise.resolve() };

// Base64 of the UTF-8 bytes and back; settings travel in this form.
function b64Aus(textWert) {
  const bytes = new TextEncoder().encode(textWert);
  let s = '';
  for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(s);
}

function b64Ein(b64) {
  const roh = atob(b64);
  const bytes = new Uint8Array(roh.length);
  for (let i = 0; i < roh.length; i += 1) bytes[i] = roh.charCodeAt(i);
  return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
}

const istObjekt = (x) => !!x && typeof x === 'object' && !Array.isArray(x);

async function einstellungenLaden() {
  let a;
  try {
    a = await tool('einstellungen', undefined, 20000);
  } catch (e) {
    return;
  }
  if (a.ok !== true) return;
  let wert = {};
  try {
    const w = JSON.parse(b64Ein(text(a.wert)));
    if (istObjekt(w)) wert = w;
  } catch (e) {
    wert = {};
  }
  EIN.wert = wert;
  EIN.geladen = true;
  zeichnen();
  Archiv.anstossen();
}

// Saves after each change, one save after the other so that the last one wins.
function einstellungenSpeichern() {
  if (!EIN.geladen) return EIN.kette;
  const wert = b64Aus(JSON.stringify(EIN.wert));
  EIN.kette = EIN.kette.then(() => tool('einstellungen', { wert }, 20000)).catch(() => {});
  return EIN.kette;
}

function schlAuf() {
  return textListe(EIN.wert.schlAuf).filter((ip) => IP_MUSTER.test(ip));
}

// Records whether this PC's key is registered on the device at ip.
function schlSetzen(ip, an) {
  if (!EIN.geladen || !IP_MUSTER.test(ip)) return;
  const alt = schlAuf();
  let neu = alt.filter((x) => x !== ip);
  if (an) neu.push(ip);
  neu = neu.slice(-GRENZEN.schlAuf);
  if (neu.join('\n') === textListe(EIN.wert.schlAuf).join('\n')) return;
  EIN.wert.schlAuf = neu;
  einstellungenSpeichern();
  if (W.phase === 'anmelden') zeichnen();
}

// This PC's key as accepted once per page life: {oeffentlich, pruefzeichen, name}.
const EIGEN = { schluessel: null, fragt: null };

async function eigenerSchluessel() {
  if (EIGEN.schluessel) return EIGEN.schluessel;
  if (!EIGEN.fragt) {
    EIGEN.fragt = (async () => {
      try {
        const a = await tool('eigener-schluessel', {}, 60000);
        const zeile = text(a.oeffentlich).trim().split(/\s+/).slice(0, 2).join(' ');
        if (a.ok === true && EIGENER_MUSTER.test(zeile) && PRUEF_MUSTER.test(text(a.pruefzeichen))) {
          EIGEN.schluessel = { oeffentlich: zeile, pruefzeichen: a.pruefzeichen, name: text(a.name) };
          W.schluessel = true;
        }
      } catch (e) { /* asked again next time */ }
      EIGEN.fragt = null;
    })();
  }
  await EIGEN.fragt;
  return EIGEN.schluessel;
}

// Own PCs: what was sent to the shown device page during this load.
const ANGEBOT = { dieserPc: null, meinePcs: null, portalId: '', liste: [] };

function pcName(x) {
  return text(x).replace(/[\x00-\x1f\x7f|]/g, ' ').trim().slice(0, GRENZEN.pcName);
}

function meinePcs() {
  return (Array.isArray(EIN.wert.meinePcs) ? EIN.wert.meinePcs : []).filter((p) => istObjekt(p) &&
    FREMD_MUSTER.test(text(p.oeffentlich)) && Array.isArray(p.ids));
}

function neinListe(portalId) {
  const karte = istObjekt(EIN.wert.meinePcsNein) ? EIN.wert.meinePcsNein : {};
  return textListe(karte[portalId]);
}

function neinDazu(portalId, schluessel) {
  const karte = istObjekt(EIN.wert.meinePcsNein) ? EIN.wert.meinePcsNein : {};
  const liste = textListe(karte[portalId]).filter((k) => !schluessel.includes(k));
  delete karte[portalId];
  karte[portalId] = liste.concat(schluessel).slice(-GRENZEN.neinJe);
  const geraete = Object.keys(karte);
  for (const alt of geraete.slice(0, Math.max(0, geraete.length - GRENZEN.neinGeraete))) delete karte[alt];
  EIN.wert.meinePcsNein = karte;
}

// The device's key list, cleaned: only key forms and kinds we know.
function geraeteListe(pcs) {
  return (Array.isArray(pcs) ? pcs : []).slice(0, GRENZEN.liste).filter((p) => istObjekt(p) &&
    FREMD_MUSTER.test(text(p.oeffentlich)) && (p.art === 'starter' || p.art === 'iphone'))
    .map((p) => ({
      oeffentlich: p.oeffentlich,
      art: p.art,
      name: pcName(p.name),
      datum: DATUM_MUSTER.test(text(p.datum)) ? p.datum : '',
    }));
}

async function schluesselStandNehmen(d) {
  const portalId = text(d.portalId);
  if (!EIN.geladen || !PORTAL_MUSTER.test(portalId)) return;
  const eigen = await eigenerSchluessel();
  const zeile = eigen ? eigen.oeffentlich : '';
  if (ANGEBOT.dieserPc !== zeile) {
    ANGEBOT.dieserPc = zeile;
    anGeraetDaten('dieser-pc', { oeffentlich: zeile });
  }
  const liste = geraeteListe(d.pcs);
  const dort = new Set(liste.map((p) => p.oeffentlich));
  const registriert = !!eigen && dort.has(zeile);
  schlSetzen(W.ip, registriert || W.anmeldung === 'schluessel');
  if (registriert) lernen(portalId, pcName(d.gxName) || portalId, liste, dort);
  anbieten(portalId, d, dort);
}

// Only a device that lists this PC's own key may teach it other PCs.
function lernen(portalId, von, liste, dort) {
  const vorher = JSON.stringify(EIN.wert.meinePcs ?? null) + JSON.stringify(EIN.wert.meinePcsNein ?? null);
  const pcs = meinePcs();
  const eigen = EIGEN.schluessel.oeffentlich;
  for (const p of liste) {
    if (p.oeffentlich === eigen) continue;
    let bekannt = pcs.find((x) => x.oeffentlich === p.oeffentlich);
    if (!bekannt) {
      bekannt = {
        oeffentlich: p.oeffentlich, name: p.name || (p.art === 'iphone' ? 'iPhone/iPad' : 'PC'),
        art: p.art, von, seit: p.datum, ids: [],
      };
      pcs.push(bekannt);
    }
    const ids = textListe(bekannt.ids).filter((x) => x !== portalId);
    bekannt.ids = ids.concat(portalId).slice(-GRENZEN.ids);
  }
  const entfernt = [];
  for (const p of pcs) {
    if (textListe(p.ids).includes(portalId) && !dort.has(p.oeffentlich)) {
      p.ids = textListe(p.ids).filter((x) => x !== portalId);
      entfernt.push(p.oeffentlich);
    }
  }
  if (entfernt.length) neinDazu(portalId, entfernt);
  EIN.wert.meinePcs = pcs.filter((p) => textListe(p.ids).length).slice(-GRENZEN.pcs);
  const nachher = JSON.stringify(EIN.wert.meinePcs) + JSON.stringify(EIN.wert.meinePcsNein ?? null);
  if (nachher !== vorher) einstellungenSpeichern();
}

function anbieten(portalId, d, dort) {
  const zahlOder = (x, s) => (Number.isFinite(x) ? x : s);
  let frei = Math.max(0, zahlOder(d.max, 3) - zahlOder(d.belegt, 0) - zahlOder(d.offen, 0));
  const nein = new Set(neinListe(portalId));
  const eigen = EIGEN.schluessel ? EIGEN.schluessel.oeffentlich : '';
  const liste = [];
  for (const p of meinePcs()) {
    if (dort.has(p.oeffentlich) || nein.has(p.oeffentlich) || p.oeffentlich === eigen) continue;
    if (p.art !== 'iphone') {
      if (frei <= 0) continue;
      frei -= 1;
    }
    liste.push({ oeffentlich: p.oeffentlich, name: pcName(p.name), art: p.art === 'iphone' ? 'iphone' : 'starter',
      von: text(p.von), seit: text(p.seit) });
  }
  const neu = portalId + '\n' + JSON.stringify(liste);
  if (neu === ANGEBOT.meinePcs) return;
  ANGEBOT.meinePcs = neu;
  ANGEBOT.portalId = portalId;
  ANGEBOT.liste = liste.map((p) => p.oeffentlich);
  anGeraetDaten('meine-pcs', { liste });
}

function meinePcsNein(d) {
  if (!EIN.geladen || text(d.portalId) !== ANGEBOT.portalId || !ANGEBOT.liste.length) return;
  neinDazu(ANGEBOT.portalId, ANGEBOT.liste);
  ANGEBOT.liste = [];
  ANGEBOT.portalId = '';
  einstellungenSpeichern();
}

const Freigabe = {
  einstellungenLaden,
  archivStarten: () => Archiv.starten(),
  einloesenOeffnen: (ip, grund) => Codes.einloesen(ip, grund),

  schluesselStand(ip, a) {
    if (a.anmeldung === 'schluessel' || a.schluessel === 'ok') schlSetzen(ip, true);
  },
  schluesselNichtMehr(ip) { schlSetzen(ip, false); },

  geraetName(ip) {
    const namen = istObjekt(EIN.wert.ipNamen) ? EIN.wert.ipNamen : {};
    return text(namen[ip]);
  },

  // The device page reported its name: remembered for addresses still known.
  geraetNameMerken(ip, name) {
    const n = text(name).trim().slice(0, GRENZEN.name);
    if (!EIN.geladen || !IP_MUSTER.test(ip) || !n) return;
    const alt = istObjekt(EIN.wert.ipNamen) ? EIN.wert.ipNamen : {};
    const neu = {};
    for (const [k, v] of Object.entries(alt)) if (W.ips.includes(k) && k !== ip && typeof v === 'string') neu[k] = v;
    neu[ip] = n;
    if (JSON.stringify(neu) === JSON.stringify(alt)) return;
    EIN.wert.ipNamen = neu;
    einstellungenSpeichern();
  },

  weitererPcZeile() {
    const auf = schlAuf();
    if (!W.schluessel || !W.ips.some((ip) => auf.includes(ip))) return '';
    return `<p class="zeile-klein weiter-pc"><button type="button" id="weiterer-pc" class="link-knopf">Weiteren PC freigeben …</button>
      <span class="hilfe">– ein Code, mit dem sich ein anderer PC ohne Root-Passwort verbindet</span></p>`;
  },

  menueEintraege() {
    const liste = [];
    if (W.ips.length) {
      liste.push({ art: 'aktion', text: 'Weiteren PC freigeben …', id: 'freigeben',
        tipp: 'Ein Code lässt einen anderen PC sich einmal eintragen und dann ohne Root-Passwort verbinden – gilt 7 Tage, höchstens 3 PCs je GX-Gerät.' });
    }
    if (W.archivOrdner) liste.push({ art: 'aktion', text: 'Kundenarchiv …', id: 'archiv' });
    return liste;
  },
  menueWahl(eintrag) {
    if (eintrag.id === 'freigeben') Codes.freigeben();
    else if (eintrag.id === 'archiv') Archiv.dialog();
  },

  // Draws the band under the header (the archive question) or hides it.
  band(ort) { Archiv.band(ort); },

  // A new load of the device page: offers and this PC's key are sent again.
  geladen() {
    ANGEBOT.dieserPc = null;
    ANGEBOT.meinePcs = null;
    ANGEBOT.portalId = '';
    ANGEBOT.liste = [];
    Archiv.neueSeite();
  },

  // Messages of the device page, already checked for window and origin.
  geraetNachricht(art, daten) {
    const d = istObjekt(daten) ? daten : {};
    if (art === 'schluessel-stand') schluesselStandNehmen(d);
    else if (art === 'meine-pcs-ok') { ANGEBOT.liste = []; ANGEBOT.portalId = ''; }
    else if (art === 'meine-pcs-nein') meinePcsNein(d);
    else if (art === 'archiv-liste') Archiv.liste(d.dateien);
    else if (art === 'archiv-daten') Archiv.daten(d);
  },
};

document.addEventListener('click', (e) => {
  if (e.target.closest && e.target.closest('#weiterer-pc')) Codes.freigeben();
});
