'use strict';
// The connect screen: address (a combo box of the remembered addresses),
// root password with eye and key buttons, the key box and the static help.

// Where the browser can mask a text field, the root password goes into one:
// then no browser offers to save it as a login.
const PW_MASKE = typeof CSS !== 'undefined' && CSS.supports('-webkit-text-security', 'disc');

let listeOffen = false;

function bildAnmelden(ort) {
  const alt = feldStand();
  const kombi = W.ips.length >= 2;
  ort.innerHTML = `<section class="karte" aria-labelledby="h-anmelden">
    <h1 id="h-anmelden">Mit GX-Gerät verbinden</h1>
    <p>Der Starter meldet sich als root am GX-Gerät an, bringt Korvalo auf den USB-Stick oder die SD-Karte im Gerät und zeigt hier dann dessen Seite.</p>
    <p>Das Root-Passwort behält der Starter nur im Arbeitsspeicher, solange er läuft – gespeichert wird es nirgends.</p>
    ${kastenHtml('ok', esc(W.hinweis))}
    ${kastenHtml('fehler', W.fehler)}
    <form id="f-verbinden" novalidate autocomplete="off">
      <div class="feld">
        <label for="ip" id="ip-label">IP-Adresse des GX-Geräts</label>
        <div class="eingabe-zeile" id="ip-zeile">
          <input id="ip" type="text" inputmode="url" autocomplete="off" autocapitalize="off" autocorrect="off"
            spellcheck="false" placeholder="z. B. 192.168.1.50" aria-describedby="ip-hilfe"
            data-lpignore="true" data-1p-ignore="true" data-bwignore="true" data-form-type="other"${kombi ?
              ' role="combobox" aria-autocomplete="none" aria-haspopup="listbox" aria-controls="ip-liste" aria-expanded="false"' : ''}>
          ${kombi ? `<div class="feld-knoepfe">
            <button type="button" id="ip-auf" class="feld-knopf" aria-label="Zuletzt verbundene GX-Geräte zeigen"
              data-tipp="Zuletzt verbundene GX-Geräte zeigen" aria-controls="ip-liste" aria-expanded="false">▾</button></div>
          <div id="ip-liste" class="kombi-liste" role="listbox" aria-labelledby="ip-liste-titel" hidden></div>` : ''}
        </div>
        <p id="ip-hilfe" class="hilfe">Steht am GX-Gerät unter Einstellungen → Ethernet bzw. WLAN.</p>
      </div>
      ${W.konsole ? konsoleHinweis() : passwortFeld()}
      ${Freigabe.einloesenOeffnen ? `<p class="zeile-klein">Kein Root-Passwort?
        <button type="button" id="mit-code" class="link-knopf">Mit Freigabe-Code verbinden …</button></p>` : ''}
      <div class="check">
        <input type="checkbox" id="mit-schl"${W.mitSchl ? ' checked' : ''}>
        <label for="mit-schl">Künftig ohne Passwort verbinden – auch nach Firmware-Updates</label>
        <button type="button" class="tipp-knopf" aria-label="Mehr zum Verbinden ohne Passwort" aria-expanded="false"
          data-tipp="Der Starter legt dafür einen eigenen Schlüssel dieses PCs an und trägt ihn im GX-Gerät ein.
Er liegt dort in /data und übersteht Firmware-Updates.
Entfernen lässt er sich auf der Seite von Korvalo auf dem GX-Gerät.">${symbol('info')}</button>
      </div>
      <div class="knoepfe"><button type="submit" class="knopf haupt" id="verbinden">Verbinden</button></div>
    </form>
    ${Freigabe.weitererPcZeile()}
    <section class="hilfe-block" aria-labelledby="h-einmal">
      <h2 id="h-einmal">Einmal am GX-Gerät</h2>
      <ul>
        <li>Einstellungen → Allgemein → Zugang und Sicherheit: Zugriffsebene „Superuser“ wählen und ein Root-Passwort setzen.</li>
        <li>Dort auch „SSH im LAN“ einschalten.</li>
        <li>Einen USB-Stick mit 8–64 GB (FAT32) ins GX-Gerät stecken – darauf kommen Korvalo und die Sicherungen.</li>
      </ul>
      <details id="flash"${W.flashOffen ? ' open' : ''}>
        <summary>Nach dem Flashen (Firmware von der SD-Karte)</summary>
        <div>Eine frisch aufgespielte Firmware hat kein Root-Passwort und kein SSH: beides wie oben wieder einrichten.
          Danach hier wie gewohnt verbinden – Korvalo und die Sicherungen auf dem Stick bleiben erhalten.</div>
      </details>
    </section>
  </section>`;
  feldStandZurueck(alt);
  anmeldenBinden();
}

function passwortFeld() {
  const sicht = W.pwSicht;
  const maske = PW_MASKE ? (sicht ? '' : ' class="maske"') : '';
  const typ = PW_MASKE || sicht ? 'text' : 'password';
  return `<div class="feld">
    <label for="pw">Root-Passwort</label>
    <div class="eingabe-zeile">
      <input id="pw" type="${typ}"${maske} autocomplete="off" autocapitalize="off" autocorrect="off" spellcheck="false"
        translate="no" data-lpignore="true" data-1p-ignore="true" data-bwignore="true" data-form-type="other">
      <div class="feld-knoepfe">
        <button type="button" id="pw-schl" class="feld-knopf" hidden
          aria-label="Gemerktes Passwort einsetzen – geht auch mit Rechtsklick ins Feld"
          data-tipp="Gemerktes Passwort einsetzen – geht auch mit Rechtsklick ins Feld">${symbol('schluessel')}</button>
        <button type="button" id="pw-auge" class="feld-knopf" aria-pressed="${sicht}"
          aria-label="${sicht ? 'Passwort verbergen' : 'Passwort anzeigen'}"
          data-tipp="${sicht ? 'Passwort verbergen' : 'Passwort anzeigen'}">${symbol(sicht ? 'auge-zu' : 'auge')}</button>
      </div>
    </div>
    ${W.schluessel ? '<p class="hilfe">Leer lassen: anmelden mit dem Schlüssel dieses Rechners (wenn er im GX-Gerät eingetragen ist).</p>' : ''}
  </div>`;
}

function konsoleHinweis() {
  return `<div class="kasten info">${symbol('info')}<p>Das Root-Passwort fragt SSH nach „Verbinden“ im schwarzen Fenster des Starters ab – die Eingabe dort bleibt unsichtbar.</p></div>`;
}

// Field values live only in the fields; a redraw carries them over.
function feldStand() {
  const ip = $('ip');
  const pw = $('pw');
  const a = document.activeElement;
  const eintrag = a && $('inhalt').contains(a) ? a.closest('#ip-liste [role="option"]') : null;
  return {
    ip: ip ? ip.value : W.ip,
    pw: pw ? pw.value : '',
    fokus: a && a.id && $('inhalt').contains(a) ? a.id : '',
    anfang: a && 'selectionStart' in a ? a.selectionStart : null,
    ende: a && 'selectionEnd' in a ? a.selectionEnd : null,
    liste: listeOffen,
    eintrag: eintrag ? eintrag.dataset.ip : null,
  };
}

function feldStandZurueck(alt) {
  $('ip').value = alt.ip;
  if ($('pw')) $('pw').value = alt.pw;
  const f = alt.fokus && $(alt.fokus);
  if (f) {
    f.focus();
    if (alt.anfang !== null && typeof f.setSelectionRange === 'function') {
      try { f.setSelectionRange(alt.anfang, alt.ende); } catch (e) { /* not a text field */ }
    }
  }
  listeOffen = false;
  // A redraw while the list of recent addresses is open keeps it open, with
  // the focus on the same entry.
  if (alt.liste && $('ip-liste')) {
    listeAuf(false);
    const e = [...$('ip-liste').querySelectorAll('[role="option"]')].find((x) => x.dataset.ip === alt.eintrag);
    if (e) e.focus();
  }
  schluesselKnopfZeigen();
}

function anmeldenBinden() {
  const ip = $('ip');
  const pw = $('pw');
  $('f-verbinden').addEventListener('submit', absenden);
  ip.addEventListener('input', adresseGeaendert);
  ip.addEventListener('keydown', (e) => {
    if (e.key === 'ArrowDown' && $('ip-liste')) { e.preventDefault(); listeAuf(true); }
    else if (e.key === 'Escape' && listeOffen) { e.preventDefault(); listeZu(); }
  });
  if ($('ip-auf')) kombiBinden();
  if (pw) {
    pw.addEventListener('input', () => { W.pwAus = ''; });
    pw.addEventListener('contextmenu', (e) => {
      if (!hatGemerkt()) return;        // the browser's own menu
      e.preventDefault();
      gemerktEinsetzen();
    });
    $('pw-schl').addEventListener('click', gemerktEinsetzen);
    $('pw-auge').addEventListener('click', augeUmschalten);
  }
  $('mit-schl').addEventListener('change', (e) => { W.mitSchl = e.target.checked; });
  $('flash').addEventListener('toggle', (e) => { W.flashOffen = e.target.open; });
  if ($('mit-code')) $('mit-code').addEventListener('click', () => Freigabe.einloesenOeffnen(ip.value.trim(), ''));
}

function hatGemerkt() {
  const ip = $('ip');
  return !!ip && W.gemerkt.includes(ip.value.trim());
}

// The key button is there only while the launcher holds a password for the
// address in the field.
function schluesselKnopfZeigen() {
  const k = $('pw-schl');
  if (k) k.hidden = !hatGemerkt();
}

function adresseGeaendert() {
  const ip = $('ip').value.trim();
  // A remembered password that was inserted unchanged belongs to its address.
  if (W.pwAus && W.pwAus !== ip && $('pw')) {
    $('pw').value = '';
    W.pwAus = '';
  }
  schluesselKnopfZeigen();
  if (listeOffen) listeZeichnen();
}

function augeUmschalten() {
  const pw = $('pw');
  W.pwSicht = !W.pwSicht;
  if (PW_MASKE) pw.classList.toggle('maske', !W.pwSicht);
  else pw.type = W.pwSicht ? 'text' : 'password';
  const auge = $('pw-auge');
  const t = W.pwSicht ? 'Passwort verbergen' : 'Passwort anzeigen';
  auge.setAttribute('aria-pressed', String(W.pwSicht));
  auge.setAttribute('aria-label', t);
  auge.setAttribute('data-tipp', t);
  auge.innerHTML = symbol(W.pwSicht ? 'auge-zu' : 'auge');
}

// Asks the launcher for the password it holds for the address in the field.
async function gemerktEinsetzen() {
  const ip = $('ip').value.trim();
  if (!ip) return;
  let a;
  try {
    a = await tool('passwort', { ip }, 5000);
  } catch (e) {
    melde(esc(e.message), 'fehler');
    return;
  }
  const pw = $('pw');
  if (!a.ok || typeof a.passwort !== 'string' || !a.passwort) {
    W.gemerkt = W.gemerkt.filter((x) => x !== ip);
    schluesselKnopfZeigen();
    melde(esc('Für ' + ip + ' hat der Starter kein Passwort mehr im Speicher.'), 'warn');
    return;
  }
  if (!pw || $('ip').value.trim() !== ip) return;
  pw.value = a.passwort;
  a.passwort = '';
  pw.focus();
  pw.setSelectionRange(pw.value.length, pw.value.length);
  if (W.phase === 'anmelden') W.pwAus = ip;
}

function absenden(e) {
  e.preventDefault();
  const ip = $('ip').value.trim();
  const pwFeld = $('pw');
  const pw = pwFeld ? pwFeld.value : '';
  W.hinweis = '';
  if (!ip) {
    W.fehler = esc('Bitte die IP-Adresse des GX-Geräts eingeben.');
    zeichnen();
    $('ip').focus();
    return;
  }
  if (!pw && !W.konsole && !W.schluessel) {
    W.fehler = esc('Bitte das Root-Passwort eingeben.');
    zeichnen();
    $('pw').focus();
    return;
  }
  if (pwFeld) pwFeld.value = '';
  W.pwAus = '';
  verbindenFluss(ip, pw, false);
}

// ---- combo box of the remembered addresses ----

function kombiBinden() {
  const auf = $('ip-auf');
  const liste = $('ip-liste');
  auf.addEventListener('click', () => (listeOffen ? listeZu() : listeAuf(false)));
  auf.addEventListener('keydown', (e) => {
    if (e.key === 'ArrowDown') { e.preventDefault(); listeAuf(true); }
  });
  liste.addEventListener('keydown', listeTasten);
  liste.addEventListener('click', (e) => {
    const weg = e.target.closest('.weg');
    const eintrag = e.target.closest('[role="option"]');
    if (!eintrag) return;
    if (weg) adresseEntfernen(eintrag.dataset.ip);
    else adresseWaehlen(eintrag.dataset.ip);
  });
  // Focus leaving the field, the button and the list closes the list.
  $('ip-zeile').addEventListener('focusout', (e) => {
    if (listeOffen && !$('ip-zeile').contains(e.relatedTarget)) listeZu();
  });
  document.addEventListener('pointerdown', draussenZu, true);
}

function draussenZu(e) {
  const zeile = $('ip-zeile');
  if (!zeile) { document.removeEventListener('pointerdown', draussenZu, true); return; }
  if (listeOffen && !zeile.contains(e.target)) listeZu();
}

function listeZeichnen() {
  const jetzt = $('ip').value.trim();
  $('ip-liste').innerHTML = '<div class="liste-titel" id="ip-liste-titel">Zuletzt verbunden</div>' +
    W.ips.map((ip, i) => {
      const name = Freigabe.geraetName(ip);
      const gewaehlt = ip === jetzt;
      return `<div class="kombi-eintrag" role="option" id="ip-o-${i}" tabindex="-1" data-ip="${esc(ip)}" aria-selected="${gewaehlt}">
        <span class="haken">${gewaehlt ? symbol('ok') : ''}</span>
        <span class="e-ip" translate="no">${esc(ip)}</span>
        <span class="e-name" translate="no">${esc(name)}</span>
        <button type="button" class="weg" tabindex="-1" aria-label="Aus der Liste nehmen" data-tipp="Aus der Liste nehmen">${symbol('x')}</button>
      </div>`;
    }).join('');
}

function listeAuf(fokussieren) {
  if (!$('ip-liste')) return;
  listeZeichnen();
  listeOffen = true;
  $('ip-liste').hidden = false;
  $('ip').setAttribute('aria-expanded', 'true');
  $('ip-auf').setAttribute('aria-expanded', 'true');
  if (fokussieren) {
    const ziel = $('ip-liste').querySelector('[aria-selected="true"]') || $('ip-liste').querySelector('[role="option"]');
    if (ziel) ziel.focus();
  }
}

function listeZu(fokusZumFeld = false) {
  listeOffen = false;
  if (!$('ip-liste')) return;
  $('ip-liste').hidden = true;
  $('ip').setAttribute('aria-expanded', 'false');
  $('ip-auf').setAttribute('aria-expanded', 'false');
  if (fokusZumFeld) $('ip').focus();
}

function listeTasten(e) {
  const eintraege = [...$('ip-liste').querySelectorAll('[role="option"]')];
  const i = eintraege.indexOf(document.activeElement.closest('[role="option"]'));
  if (e.key === 'ArrowDown') {
    e.preventDefault();
    eintraege[Math.min(i + 1, eintraege.length - 1)].focus();
  } else if (e.key === 'ArrowUp') {
    e.preventDefault();
    if (i <= 0) listeZu(true);
    else eintraege[i - 1].focus();
  } else if (e.key === 'Enter' || e.key === ' ') {
    e.preventDefault();
    if (i >= 0) adresseWaehlen(eintraege[i].dataset.ip);
  } else if (e.key === 'Delete') {
    e.preventDefault();
    if (i >= 0) adresseEntfernen(eintraege[i].dataset.ip);
  } else if (e.key === 'Escape') {
    e.preventDefault();
    listeZu(true);
  } else if (e.key === 'Tab') {
    listeZu();
  }
}

function adresseWaehlen(ip) {
  $('ip').value = ip;
  listeZu();
  adresseGeaendert();
  const pw = $('pw');
  (pw || $('verbinden')).focus();
}

async function adresseEntfernen(ip) {
  let a;
  try {
    a = await tool('ip-weg', { ip });
  } catch (e) {
    a = { ok: false, meldung: e.message };
  }
  if (!a.ok) {
    melde(esc(a.meldung || 'Nicht entfernt'), 'fehler');
    return;
  }
  W.ips = textListe(a.ips);
  const offenBleiben = W.ips.length >= 2 && listeOffen;
  zeichnen();
  if (offenBleiben) listeAuf(true);
  else $('ip').focus();
}
