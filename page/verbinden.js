'use strict';
// The connect flow: connecting, the device-key question, taking a connection
// and going back to the connect screen.

const VERBINDEN_MS = 180000;
const VERBINDEN_KONSOLE_MS = 330000;

function bildVerbinde(ort) {
  ort.innerHTML = `<section class="karte" aria-labelledby="h-verbinde" aria-busy="true">
    <div class="verbinde-kopf"><span class="kreisel" aria-hidden="true"></span>
      <h1 id="h-verbinde">${esc('Verbinde mit ' + W.ip + ' …')}</h1></div>
    ${W.konsole ? konsoleWarnung() : ''}
    <p class="schritte" role="status">Anmelden, ${W.mitSchl ? 'den Schlüssel dieses PCs eintragen, ' : ''}Korvalo auf den Stick bringen und die Seite starten – das dauert bis etwa eine halbe Minute.</p>
  </section>`;
}

function konsoleWarnung() {
  return kastenHtml('warn', 'Jetzt im schwarzen Fenster des Starters das Root-Passwort eingeben und mit Enter bestätigen – die Eingabe bleibt dort unsichtbar.');
}

function bildSchluessel(ort) {
  ort.innerHTML = `<section class="karte" aria-labelledby="h-schluessel">
    <h1 id="h-schluessel">${esc('Anderes GX-Gerät unter ' + W.ip + '?')}</h1>
    ${kastenHtml('warn', 'Unter dieser Adresse meldet sich ein anderes GX-Gerät als beim letzten Mal.')}
    <p>Das ist normal, wenn das Gerät ausgetauscht oder neu eingerichtet wurde oder mit „Hardware ersetzen“ umgezogen ist.</p>
    <p>Sonst könnte sich jemand in die Verbindung eingeklinkt haben – dann lieber abbrechen.</p>
    <div class="knoepfe">
      <button type="button" class="knopf haupt" id="schl-ja">Ist das richtige GX-Gerät – neuen Geräteschlüssel annehmen</button>
      <button type="button" class="knopf" id="schl-nein">Abbrechen</button>
    </div>
  </section>`;
  $('schl-ja').addEventListener('click', schluesselAnnehmen);
  $('schl-nein').addEventListener('click', schluesselAbbrechen);
  $('schl-nein').focus();
}

// Connects (or reconnects, wieder) to ip. pw is empty for a PC-key login and
// in console mode, where ssh asks in the launcher's own window.
async function verbindenFluss(ip, pw, wieder) {
  W.fehler = '';
  W.hinweis = '';
  W.gxVersion = '';
  W.ablaufMin = 0;
  W.ablaufUm = 0;
  W.ip = ip;
  if (wieder) { W.phase = 'unterbrochen'; W.pause = 'verbinde'; } else W.phase = 'verbinde';
  zeichnen();
  let a;
  try {
    a = await tool('verbinden', { ip, passwort: W.konsole ? '' : pw, schluessel: W.mitSchl ? 'ja' : '' },
      W.konsole ? VERBINDEN_KONSOLE_MS : VERBINDEN_MS);
  } catch (e) {
    a = { ok: false, meldung: e.message };
  }
  if (a.art === 'geaendert') {
    W.wartendesPw = pw;
    W.wieder = wieder;
    W.phase = 'schluessel';
    zeichnen();
    return;
  }
  if (a.ok === true) verbindungNehmen(ip, a, wieder);
  else verbindenFehlgeschlagen(ip, a, wieder);
}

function verbindenFehlgeschlagen(ip, a, wieder) {
  const art = text(a.art);
  if (art === 'konsole') W.konsole = true;
  if (art === 'passwort-noetig') { Freigabe.schluesselNichtMehr(ip); mitSchluessel.delete(ip); }
  let t = text(a.meldung) || 'Verbinden fehlgeschlagen';
  if (art === 'passwort') {
    t += W.konsole ? ' Bitte noch einmal versuchen.' : ' Das Auge im Feld zeigt, was eingegeben ist.';
  } else if (art === 'konsole') {
    t += ' – bitte noch einmal „' + (wieder ? 'Wieder verbinden' : 'Verbinden') + '“ wählen und das Passwort dann dort eingeben.';
  } else if (art === 'passwort-noetig') {
    t += '.';
  }
  W.fehler = esc(t);
  zurueckZurFrage(wieder);
  if (art === 'kein-passwort' && Freigabe.einloesenOeffnen) Freigabe.einloesenOeffnen(ip, text(a.meldung));
}

// Back to where the password is asked: the connect screen, or the reconnect
// dialog over a shown device page.
function zurueckZurFrage(wieder) {
  if (wieder && W.gx) { W.phase = 'unterbrochen'; W.pause = 'passwort'; } else { W.phase = 'anmelden'; W.pause = ''; }
  zeichnen();
  const ziel = $('pw') || $('wieder-pw') || $('verbinden');
  if (ziel) ziel.focus();
}

// A successful connect (also after redeeming an access code).
function verbindungNehmen(ip, a, wieder = false) {
  for (const info of textListe(a.infos)) melde(esc(info));
  if (Array.isArray(a.ips)) W.ips = textListe(a.ips);
  if (a.anmeldung === 'passwort' && !W.gemerkt.includes(ip)) W.gemerkt.push(ip);
  if (a.schluessel === 'ok') { W.schluessel = true; W.mitSchl = false; }
  W.anmeldung = text(a.anmeldung);
  if (a.schluessel === 'ok' || W.anmeldung === 'schluessel') mitSchluessel.add(ip);
  Freigabe.schluesselStand(ip, a);
  const url = text(a.url);
  const m = GX_URL.exec(url);
  if (!m) {
    W.fehler = esc('unerwartete Antwort vom GX-Gerät: ' + (url || 'keine Adresse'));
    zurueckZurFrage(wieder);
    return;
  }
  W.ip = ip;
  W.gx = { basis: m[1], token: m[2], url };
  W.phase = 'verbunden';
  W.pause = '';
  wacheZuruecksetzen();
  rahmenLaden();
  zeichnen();
}

function wacheZuruecksetzen() {
  Object.assign(W, {
    fehlZaehler: 0, daSeit: 0, netz: '', warWeg: false, offenSeit: 0, unterbrochenSeit: 0,
    neustartBis: 0, neustartFw: false, neustartUm: false,
  });
}

async function schluesselAnnehmen() {
  const ip = W.ip;
  const pw = W.wartendesPw;
  const wieder = W.wieder;
  W.wartendesPw = '';
  $('schl-ja').disabled = true;
  $('schl-nein').disabled = true;
  let a;
  try {
    a = await tool('schluessel', { ip }, 20000);
  } catch (e) {
    a = { ok: false, meldung: e.message };
  }
  if (!a.ok) {
    W.fehler = esc(text(a.meldung) || 'Verbinden fehlgeschlagen');
    zurueckZurFrage(wieder);
    return;
  }
  // The launcher forgot the password it held for the old device.
  W.gemerkt = W.gemerkt.filter((x) => x !== ip);
  if (pw || W.konsole || W.schluessel) verbindenFluss(ip, pw, wieder);
  else zurueckZurFrage(wieder);
}

function schluesselAbbrechen() {
  W.wartendesPw = '';
  W.fehler = esc('Abgebrochen – nicht verbunden.');
  zurueckZurFrage(W.wieder);
}

function endeText(name) {
  return 'Korvalo auf „' + name + '“ beendet – der Stick kann abgezogen werden.';
}

function ablaufText(name, minuten) {
  return 'Korvalo auf „' + name + '“ hat sich nach ' + (minuten || 30) +
    ' Minuten ohne Bedienung beendet – der Stick kann abgezogen werden. Zum Weiterarbeiten wieder verbinden.';
}

// After a session ended (info: the text for the connect screen, or empty
// for "Anderes GX-Gerät").
function zurueckZumVerbinden(info) {
  tool('merken', { url: '' }).catch(() => {});
  W.hinweis = info;
  W.fehler = '';
  W.gx = null;
  W.name = '';
  W.id = '';
  W.instanz = '';
  W.ablaufMin = 0;
  W.ablaufUm = 0;
  W.pause = '';
  W.phase = 'anmelden';
  wacheZuruecksetzen();
  rahmenLeeren();
  zeichnen();
}
