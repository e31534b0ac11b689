'use strict';
// Start of the page: header buttons, settings menu, the launcher's state,
// the heartbeat.

const HERZ_MS = 20000;
const HERZ_ZEIT_MS = 10000;
const NICHT_MEHR = 'Der Starter antwortet nicht mehr – er wurde wohl beendet. Den Starter neu aufrufen.';

function kopfEinrichten() {
  KvlAnzeige.einrichten($('anzeige'), {
    thema: () => KvlThema.wahl(),
    themaSetzen: (t) => {
      KvlThema.setzen(t);
      anGeraet('thema', t === 'auto' ? '' : t);
    },
    spracheSetzen: (sp) => {
      KvlSprache.merken(sp);
      KvlSprache.setzen(sp);
      KvlAnzeige.beschriften();
      anGeraet('sprache', sp);
      titelSetzen();
    },
    name: 'Sprache und Darstellung',
    extras: () => [...Wache.menueEintraege(), ...Freigabe.menueEintraege()],
    extraWahl: (e) => (e.wahl ? e.wahl() : Freigabe.menueWahl(e)),
    langDruck: true,
  });
  $('anderes').addEventListener('click', () => zurueckZumVerbinden(''));
  $('hilfe').addEventListener('click', () => anGeraet('hilfe'));
  $('handy').addEventListener('click', () => anGeraet('handy'));
  $('beenden').addEventListener('click', beendenKlick);
  // The band under the header pushes the device frame down by its height.
  new ResizeObserver(() => {
    document.documentElement.style.setProperty('--neu-h', $('inst').offsetHeight + 'px');
  }).observe($('inst'));
}

async function start() {
  kopfEinrichten();
  if (!TOKEN) {
    bildZugangFehlt($('inhalt'));
    beendenBeschriften();
    return;
  }
  zeichnen();
  let z = null;
  try {
    z = await tool('zustand');
  } catch (e) {
    z = null;
  }
  if (z && z.ok === true) {
    W.ips = textListe(z.ips);
    W.ip = W.ips[0] || '';
    W.plattform = text(z.plattform);
    W.konsole = z.konsole === true;
    W.schluessel = z.schluessel === true;
    W.gemerkt = textListe(z.gemerkt);
    W.archivOrdner = text(z.archiv_ordner).slice(0, 500);
    Freigabe.einstellungenLaden();
    Freigabe.archivStarten();
    // Reloaded while a device page was shown: show it again at once.
    const m = GX_URL.exec(text(z.verbunden_url));
    if (m && text(z.verbunden_ip)) {
      W.ip = z.verbunden_ip;
      W.gx = { basis: m[1], token: m[2], url: z.verbunden_url };
      W.phase = 'verbunden';
      rahmenLaden();
    }
  } else {
    W.fehler = esc('Der Starter antwortet nicht – ihn neu aufrufen.');
  }
  if (W.phase === 'start') W.phase = 'anmelden';
  zeichnen();
  Wache.starten();
  setInterval(herzschlag, HERZ_MS);
}

// Keeps the launcher alive (it ends itself after a while without requests)
// and picks up what changed there.
async function herzschlag() {
  if (W.phase === 'tool-ende' || W.phase === 'verbinde' || W.pause === 'verbinde') return;
  let z;
  try {
    z = await tool('zustand', undefined, HERZ_ZEIT_MS);
  } catch (e) {
    const verbindet = W.phase === 'verbinde' || W.pause === 'verbinde';
    if (W.phase !== 'verbunden' && W.phase !== 'tool-ende' && !verbindet && W.fehler !== esc(NICHT_MEHR)) {
      W.fehler = esc(NICHT_MEHR);
      zeichnen();
    }
    return;
  }
  if (z.ok !== true) return;
  const gemerkt = textListe(z.gemerkt);
  const schluessel = z.schluessel === true;
  const konsole = W.konsole || z.konsole === true;
  const umbau = konsole !== W.konsole || schluessel !== W.schluessel;
  const keyWechsel = gemerkt.join('\n') !== W.gemerkt.join('\n');
  W.konsole = konsole;
  W.schluessel = schluessel;
  W.gemerkt = gemerkt;
  if (W.fehler === esc(NICHT_MEHR)) {
    W.fehler = '';
    zeichnen();
  } else if (umbau && W.phase === 'anmelden') {
    zeichnen();
  } else if (keyWechsel) {
    schluesselKnopfZeigen();
  }
}

start();
