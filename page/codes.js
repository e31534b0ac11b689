'use strict';
// The two access-code dialogs: redeeming a code on this PC, and creating one
// for another PC. A code lives only in its field and in the dialog that shows
// it: never in the settings, the browser storage or a log.

const CODE_ZEICHEN = /^[23456789ABCDEFGHJKMNPQRSTUVWXYZ]{12}$/;
const CODE_FORM = /^[23456789ABCDEFGHJKMNPQRSTUVWXYZ]{4}-[23456789ABCDEFGHJKMNPQRSTUVWXYZ]{4}-[23456789ABCDEFGHJKMNPQRSTUVWXYZ]{4}$/;
const CODE_FORMAT_TEXT = 'Der Code hat 12 Zeichen (Ziffern 2–9 und Buchstaben ohne I, L, O)';
const EINLOESEN_MS = 330000;
const FREIGABE_JE_MS = 200000;
const FREIGABE_DAZU_MS = 30000;
const FREIGABE_GERAETE = 8;

const TAGE = ['So', 'Mo', 'Di', 'Mi', 'Do', 'Fr', 'Sa'];
const zwei = (n) => String(n).padStart(2, '0');

// The end of a code's validity in the PC's time zone, German form
// "Mi 02.12.2026 06:40"; the English overlay turns it into "Wed 2 Dec 2026 06:40".
function endeZeit(bisSek) {
  const d = new Date(bisSek * 1000);
  return `${TAGE[d.getDay()]} ${zwei(d.getDate())}.${zwei(d.getMonth() + 1)}.${d.getFullYear()} ` +
    `${zwei(d.getHours())}:${zwei(d.getMinutes())}`;
}

// For the local check only; the launcher gets the code as typed.
function codeNormal(roh) {
  return roh.replace(/[\s_-]/g, '').toUpperCase();
}

function statusSetzen(art, html) {
  const ort = $('dlg-status');
  if (ort) ort.innerHTML = html ? kastenHtml(art, html) : '';
}

const Codes = {
  einloesen(ip, grund) {
    const dlg = KvlDialog.oeffnen(`
      <h1 id="h-einloesen">Mit Freigabe-Code verbinden</h1>
      ${kastenHtml('warn', esc(grund))}
      <p>Ein PC, der schon verbinden kann, erstellt den Code auf der Seite des GX-Geräts oder mit „Weiteren PC freigeben …“. Der Code gilt 7 Tage, einmal je GX-Gerät.</p>
      <form id="f-einloesen" novalidate autocomplete="off">
        <div class="feld">
          <label for="ein-ip">IP-Adresse des GX-Geräts</label>
          <input id="ein-ip" type="text" inputmode="url" autocomplete="off" autocapitalize="off" spellcheck="false"
            value="${esc(ip)}" data-lpignore="true" data-1p-ignore="true" data-bwignore="true" data-form-type="other">
        </div>
        <div class="feld">
          <label for="ein-code">Freigabe-Code</label>
          <input id="ein-code" class="code-feld" type="text" maxlength="40" placeholder="XXXX-XXXX-XXXX" translate="no"
            autocomplete="off" autocapitalize="characters" autocorrect="off" spellcheck="false"
            data-lpignore="true" data-1p-ignore="true" data-bwignore="true" data-form-type="other">
        </div>
        <div id="dlg-status"></div>
        <div class="knoepfe">
          <button type="submit" class="knopf haupt" id="ein-los">Verbinden</button>
          <button type="button" class="knopf" id="ein-ab">Abbrechen</button>
        </div>
      </form>
      <p class="hilfe">Dieser PC bekommt dabei einen eigenen Schlüssel – danach verbindet er ohne Passwort und ohne Code.</p>`,
    { titelId: 'h-einloesen', beiZu: () => { const f = $('ein-code'); if (f) f.value = ''; } });
    if (!dlg) return;
    const code = $('ein-code');
    code.addEventListener('input', () => {
      const [a, b] = [code.selectionStart, code.selectionEnd];
      code.value = code.value.toUpperCase();
      code.setSelectionRange(a, b);
    });
    $('ein-ab').addEventListener('click', () => KvlDialog.zu());
    $('f-einloesen').addEventListener('submit', (e) => { e.preventDefault(); einloesenLos(); });
    (ip ? code : $('ein-ip')).focus();
  },

  freigeben() {
    const ips = W.ips.slice(0, FREIGABE_GERAETE);
    const gezeigt = seiteGezeigt() ? W.ip : ($('ip') ? $('ip').value.trim() : W.ip);
    const boxen = ips.map((ip, i) => {
      const name = Freigabe.geraetName(ip);
      return `<div class="check"><input type="checkbox" id="fr-${i}" data-ip="${esc(ip)}"${ip === gezeigt ? ' checked' : ''}>
        <label for="fr-${i}"><span translate="no">${esc(ip)}</span>${name ? ` – <span translate="no">${esc(name)}</span>` : ''}</label></div>`;
    }).join('');
    const dlg = KvlDialog.oeffnen(`
      <h1 id="h-freigeben">Weiteren PC freigeben</h1>
      <p>Mit einem Freigabe-Code verbindet sich ein anderer PC ohne Root-Passwort – einmal je GX-Gerät, 7 Tage lang. Der Starter verbindet sich dafür kurz mit jedem gewählten GX-Gerät; der Stick muss darin stecken.</p>
      ${W.schluessel ? '' : kastenHtml('warn', esc('Dieser PC verbindet sich noch mit dem Root-Passwort – zum Freigeben erst einmal mit „Künftig ohne Passwort verbinden“ verbinden.'))}
      <fieldset class="geraete"><legend>GX-Geräte</legend>${boxen}</fieldset>
      ${kastenHtml('info', esc('Den Code nur dem PC geben, der Zugang bekommen soll: Wer ihn hat und ins Netz des GX-Geräts kommt, kann damit einmal einen PC eintragen.'))}
      <div id="dlg-status"></div>
      <div class="knoepfe">
        <button type="button" class="knopf haupt" id="fr-los">Code erstellen</button>
        <button type="button" class="knopf" id="fr-ab">Abbrechen</button>
      </div>`, { titelId: 'h-freigeben' });
    if (!dlg) return;
    $('fr-ab').addEventListener('click', () => KvlDialog.zu());
    $('fr-los').addEventListener('click', () => freigebenLos(dlg));
    $('fr-los').focus();
  },
};

async function einloesenLos() {
  const ip = $('ein-ip').value.trim();
  const code = $('ein-code').value;
  if (!IP_MUSTER.test(ip)) {
    statusSetzen('fehler', esc('Bitte die IP-Adresse des GX-Geräts eingeben.'));
    $('ein-ip').focus();
    return;
  }
  if (!CODE_ZEICHEN.test(codeNormal(code))) {
    statusSetzen('fehler', esc(CODE_FORMAT_TEXT));
    $('ein-code').focus();
    return;
  }
  $('ein-los').disabled = true;
  statusSetzen('info', esc('Löse den Code ein und verbinde mit ' + ip + ' – dauert bis etwa eine halbe Minute …'));
  let a;
  try {
    a = await tool('freigabe-einloesen', { ip, code }, EINLOESEN_MS);
  } catch (e) {
    a = { ok: false, meldung: e.message };
  }
  if (!$('ein-los')) return;  // closed meanwhile
  $('ein-los').disabled = false;
  if (a.ok === true) {
    $('ein-code').value = '';
    KvlDialog.zu();
    schlSetzen(ip, true);
    Object.assign(W, { schluessel: true, mitSchl: false, fehler: '', hinweis: '', gxVersion: '', ablaufMin: 0, ablaufUm: 0 });
    melde(esc(text(a.meldung) || 'Dieser PC ist jetzt freigegeben – künftig ohne Passwort und ohne Code.'));
    verbindungNehmen(ip, a);
    return;
  }
  if (a.art === 'geaendert') {
    statusSetzen('warn', esc('Unter dieser Adresse meldet sich ein anderes GX-Gerät als beim letzten Mal.') +
      ` <button type="button" class="knopf" id="ein-schl">Ist das richtige GX-Gerät – neuen Geräteschlüssel annehmen</button>`);
    $('ein-schl').addEventListener('click', () => neuerGeraeteschluessel(ip));
    return;
  }
  if (a.freigabe === 'eingetragen') {
    KvlDialog.zu();
    schlSetzen(ip, true);
    W.schluessel = true;
    W.mitSchl = false;
    W.ip = ip;
    if ($('ip')) $('ip').value = ip;
    W.fehler = esc(text(a.meldung));
    zeichnen();
    return;
  }
  statusSetzen('fehler', esc(text(a.meldung) || text(a.fehler) || 'Nicht verbunden.'));
}

async function neuerGeraeteschluessel(ip) {
  $('ein-schl').disabled = true;
  let a;
  try {
    a = await tool('schluessel', { ip }, 20000);
  } catch (e) {
    a = { ok: false, meldung: e.message };
  }
  if (!$('ein-los')) return;
  if (a.ok !== true) {
    statusSetzen('fehler', esc(text(a.meldung) || 'Nicht verbunden.'));
    return;
  }
  W.gemerkt = W.gemerkt.filter((x) => x !== ip);
  einloesenLos();
}

async function freigebenLos(dlg) {
  const boxen = [...dlg.querySelectorAll('input[type="checkbox"]')];
  const ips = boxen.filter((b) => b.checked).map((b) => b.dataset.ip);
  if (!ips.length) {
    statusSetzen('fehler', esc('Bitte mindestens ein GX-Gerät wählen.'));
    return;
  }
  const sperren = (an) => { $('fr-los').disabled = an; boxen.forEach((b) => { b.disabled = an; }); };
  sperren(true);
  statusSetzen('info', esc(ips.length === 1 ? 'Verbinde mit dem GX-Gerät …'
    : 'Verbinde mit ' + ips.length + ' GX-Geräten nacheinander …'));
  let a;
  try {
    a = await tool('freigabe-mehrere', { ips: ips.join('\n') }, FREIGABE_JE_MS * ips.length + FREIGABE_DAZU_MS);
  } catch (e) {
    if (!dlg.isConnected) return;
    sperren(false);
    statusSetzen('fehler', esc(e.message));
    return;
  }
  const je = (Array.isArray(a.je) ? a.je : []).filter(istObjekt);
  for (const e of je) {
    if (e.ok === true) schlSetzen(text(e.ip), true);
    else if (e.art === 'passwort-noetig') schlSetzen(text(e.ip), false);
  }
  if (!dlg.isConnected) return;
  const code = text(a.code);
  if (a.ok === true && CODE_FORM.test(code)) {
    dlg.innerHTML = codeBild(code, Number(text(a.bis)), je);
    $('fr-kopieren').addEventListener('click', () => kopieren(code));
    $('fr-zu').addEventListener('click', () => KvlDialog.zu());
    $('fr-zu').focus();
    return;
  }
  sperren(false);
  statusSetzen('fehler', esc(text(a.meldung) || 'Nicht freigegeben.') + ergebnisse(je));
}

function ergebnisse(je) {
  if (!je.length) return '';
  return '<ul class="je">' + je.map((e) => {
    const ip = text(e.ip);
    const name = Freigabe.geraetName(ip);
    return `<li class="${e.ok === true ? 'gut' : 'schlecht'}">${symbol(e.ok === true ? 'ok' : 'warn')}
      <span translate="no">${esc(ip)}</span>${name ? ` – <span translate="no">${esc(name)}</span>` : ''}
      ${text(e.meldung) ? `<span class="je-text">${esc(e.meldung)}</span>` : ''}</li>`;
  }).join('') + '</ul>';
}

function codeBild(code, bis, je) {
  const gilt = Number.isFinite(bis) && bis > 0
    ? 'Gilt einmal je GX-Gerät, bis ' + endeZeit(bis) + ' – am anderen PC im Starter „Mit Freigabe-Code verbinden …“ wählen.'
    : '';
  return `<h1 id="h-freigeben">Freigabe-Code</h1>
    <p class="gross-code" id="fr-code" translate="no">${esc(code)}</p>
    <div class="knoepfe"><button type="button" class="knopf" id="fr-kopieren">Kopieren</button></div>
    <p id="fr-gilt">${esc(gilt)}</p>
    ${ergebnisse(je)}
    <p class="hilfe">Der Code wird nur jetzt gezeigt – der Starter behält ihn nicht. Offene Freigaben stehen auf der Seite des GX-Geräts und lassen sich dort zurückziehen.</p>
    <div class="knoepfe"><button type="button" class="knopf haupt" id="fr-zu">Schließen</button></div>`;
}

async function kopieren(code) {
  let gut = false;
  try {
    await navigator.clipboard.writeText(code);
    gut = true;
  } catch (e) {
    // Without the clipboard API: a hidden field and the copy command.
    const feld = document.createElement('textarea');
    feld.value = code;
    feld.setAttribute('readonly', '');
    feld.className = 'versteckt';
    document.body.append(feld);
    feld.select();
    try { gut = document.execCommand('copy'); } catch (x) { gut = false; }
    feld.remove();
    $('fr-kopieren')?.focus();
  }
  if (gut) melde(esc('Kopiert.'));
  else melde(esc('Kopieren ging nicht – den Code abschreiben.'), 'warn');
}
