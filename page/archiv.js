'use strict';
// The customer archive: copies of the device's backups in a folder on this
// PC, per device the newest 10 and every one marked ★. The backups come
// through the device page in the frame and go to the launcher's archive.

const ARCHIV_BEHALTEN = 10;
const ARCHIV_EINTRAEGE = 5000;
const ORDNER_MUSTER = /^[a-z0-9-]{1,32}$/;
const SICHERUNG_MUSTER = /^[a-z0-9-]{1,40}_([0-9]{4})-([0-9]{2})-([0-9]{2})_([0-9]{4})([0-9]{2})?\.tgz$/;

const AR = {
  liste: null,       // entries of the device page's last "archiv-liste", or null
  laeuft: false,
  nochmal: false,
  spaeter: 0,        // timer of a sync after a busy device
  nr: 0,
  warten: new Map(), // id → {teile, fertig}
  fehler: '',        // the error last shown, not repeated until a sync succeeds
  fortschritt: null, // {nr, von, n, prozent} of the transfer running now
  band: '',          // what the band shows now
};

function archivAn() {
  return EIN.geladen && EIN.wert.archiv === true;
}

function archivBereit(seite) {
  return archivAn() && AR.liste !== null && !!W.gx && W.gx === seite && W.phase === 'verbunden';
}

// Date and time from a backup's name, for sorting newest first.
function sicherungsZeit(name) {
  const m = SICHERUNG_MUSTER.exec(name);
  return m ? m[1] + m[2] + m[3] + m[4] + (m[5] || '00') : '';
}

function neuesteZuerst(a, b) {
  const za = sicherungsZeit(a);
  const zb = sicherungsZeit(b);
  if (za !== zb) return za < zb ? 1 : -1;
  return a < b ? 1 : a > b ? -1 : 0;
}

async function archivFragen(o) {
  const a = await tool('archiv', { g: o }, 20000);
  if (a.ok !== true) throw new Error(text(a.meldung) || 'Kundenarchiv nicht lesbar');
  return { dateien: new Set(textListe(a.dateien)), wichtig: new Set(textListe(a.wichtig)) };
}

// Asks the device page for one backup; resolves with {daten: Blob} or {fehler},
// or {weg: true} when the device page went away meanwhile.
function sicherungHolen(o, n, seite, zeigen) {
  AR.nr += 1;
  const id = 'a' + AR.nr;
  return new Promise((fertig) => {
    const w = { teile: [], geholt: 0, fertig: null };
    const aufraeumen = () => {
      clearTimeout(frist);
      clearInterval(wache);
      AR.warten.delete(id);
    };
    w.fertig = (ergebnis) => { aufraeumen(); fertig(ergebnis); };
    w.zeigen = zeigen;
    const frist = setTimeout(() => w.fertig({ fehler: 'Die Seite des GX-Geräts antwortet nicht.' }), ZEITEN.archivDaten);
    const wache = setInterval(() => { if (W.gx !== seite) w.fertig({ weg: true }); }, ZEITEN.archivSeiteWeg);
    AR.warten.set(id, w);
    anGeraet('archiv-holen', JSON.stringify({ id, d: o + '/' + n }));
  });
}

// Posts the bytes to the launcher's archive; reports the upload's progress.
function sicherungAblegen(o, n, daten, zeigen) {
  return new Promise((fertig) => {
    const x = new XMLHttpRequest();
    x.open('POST', 'api/archiv-ablegen');
    x.timeout = ZEITEN.archivAblegen;
    x.setRequestHeader('X-Token', TOKEN);
    x.setRequestHeader('Content-Type', 'application/octet-stream');
    x.setRequestHeader('X-Geraet', o);
    x.setRequestHeader('X-Datei', n);
    x.upload.onprogress = (e) => { if (e.lengthComputable) zeigen(50 + Math.floor((e.loaded / e.total) * 50)); };
    const weg = () => fertig({ ok: false, meldung: STARTER_WEG });
    x.onerror = weg;
    x.ontimeout = weg;
    x.onload = () => {
      try {
        const a = JSON.parse(x.responseText);
        fertig(istObjekt(a) ? a : { ok: false });
      } catch (e) {
        fertig({ ok: false });
      }
    };
    x.send(daten);
  });
}

function fortschrittZeigen(stand) {
  AR.fortschritt = stand;
  Archiv.band($('inst'));
}

// One pass over every device folder in the device page's list.
async function archivEinmal() {
  const seite = W.gx;
  if (!archivBereit(seite)) return;
  const gruppen = new Map();
  for (const e of AR.liste) {
    if (!gruppen.has(e.o)) gruppen.set(e.o, []);
    gruppen.get(e.o).push(e);
  }
  let abgelegt = 0;
  let fehler = '';
  try {
    ordner: for (const [o, eintraege] of gruppen) {
      const pc = await archivFragen(o);
      const sortiert = eintraege.slice().sort((a, b) => b.z - a.z);
      const gewollt = sortiert.filter((e, i) => i < ARCHIV_BEHALTEN || e.w);
      const fehlt = gewollt.filter((e) => !pc.dateien.has(e.n));
      for (const [i, e] of fehlt.entries()) {
        if (!archivBereit(seite)) return;
        const zeigen = (prozent) => fortschrittZeigen({ nr: i + 1, von: fehlt.length, n: e.n, prozent });
        zeigen(0);
        const r = await sicherungHolen(o, e.n, seite, zeigen);
        if (r.weg || !archivBereit(seite)) return;
        if (r.fehler === 'beschaeftigt') {
          archivSpaeter();
          continue ordner;
        }
        if (r.fehler !== undefined) throw new Error(r.fehler.slice(0, 200) || 'Sicherung nicht geholt');
        const a = await sicherungAblegen(o, e.n, r.daten, zeigen);
        if (a.ok !== true) throw new Error(text(a.meldung) || 'nicht abgelegt');
        abgelegt += 1;
      }
      fortschrittZeigen(null);
      const jetzt = await archivFragen(o);
      for (const e of eintraege) {
        if (!jetzt.dateien.has(e.n) || e.w === jetzt.wichtig.has(e.n)) continue;
        const a = await tool('archiv-wichtig', { g: o, n: e.n, an: e.w ? '1' : '0' }, 20000);
        if (a.ok === true) {
          if (e.w) jetzt.wichtig.add(e.n); else jetzt.wichtig.delete(e.n);
        }
      }
      const reihe = [...jetzt.dateien].sort(neuesteZuerst);
      for (const n of reihe.slice(ARCHIV_BEHALTEN)) {
        if (!jetzt.wichtig.has(n)) await tool('archiv-weg', { g: o, n }, 20000);
      }
    }
  } catch (e) {
    fehler = e.message || 'Fehler';
  } finally {
    fortschrittZeigen(null);
    if (abgelegt === 1) melde(esc('Eine Sicherung im Kundenarchiv abgelegt.'));
    else if (abgelegt > 1) melde(esc(abgelegt + ' Sicherungen im Kundenarchiv abgelegt.'));
  }
  if (fehler) {
    if (fehler !== AR.fehler) melde('<b>Kundenarchiv:</b> ' + esc(fehler), 'fehler');
    AR.fehler = fehler;
  } else {
    AR.fehler = '';
  }
}

function archivSpaeter() {
  clearTimeout(AR.spaeter);
  AR.spaeter = setTimeout(() => Archiv.anstossen(), ZEITEN.archivBeschaeftigt);
}

function archivSchalten(an) {
  if (!EIN.geladen) return;
  EIN.wert.archiv = an;
  einstellungenSpeichern();
  if (an) {
    melde(esc('Kundenarchiv an') + ` – <span translate="no">${esc(W.archivOrdner)}</span>`);
    Archiv.anstossen();
  } else {
    melde(esc('Kundenarchiv aus – vorhandene Kopien bleiben.'));
  }
  Archiv.band($('inst'));
}

function archivErklaerung() {
  return `<span>Nach jeder Sicherung legt der Starter eine Kopie auf diesem PC ab – je GX-Gerät die letzten 10 und alle mit ★.</span>
    <span class="ordner">Ordner: <span translate="no">${esc(W.archivOrdner)}</span></span>`;
}

const Archiv = {
  starten() { Archiv.anstossen(); },

  // Runs a sync now, or once more after the one running.
  async anstossen() {
    if (AR.laeuft) { AR.nochmal = true; return; }
    AR.laeuft = true;
    try {
      do {
        AR.nochmal = false;
        await archivEinmal();
      } while (AR.nochmal);
    } finally {
      AR.laeuft = false;
    }
  },

  // The device page's list of backups on the stick.
  liste(dateien) {
    const liste = [];
    for (const e of (Array.isArray(dateien) ? dateien : []).slice(0, ARCHIV_EINTRAEGE)) {
      if (!istObjekt(e) || !ORDNER_MUSTER.test(text(e.o)) || !SICHERUNG_MUSTER.test(text(e.n)) ||
        !Number.isFinite(e.z)) continue;
      liste.push({ o: e.o, n: e.n, z: e.z, w: e.w === true });
    }
    AR.liste = liste;
    Archiv.anstossen();
  },

  // A piece or the whole of a backup the device page was asked for.
  daten(d) {
    const w = AR.warten.get(text(d.id));
    if (!w) return;
    if (typeof d.fehler === 'string' && d.fehler) { w.fertig({ fehler: d.fehler }); return; }
    if (!(d.daten instanceof ArrayBuffer)) { w.fertig({ fehler: 'Sicherung nicht geholt' }); return; }
    w.teile.push(d.daten);
    w.geholt += d.daten.byteLength;
    const groesse = Number.isFinite(d.groesse) && d.groesse > 0 ? d.groesse : 0;
    if (groesse) w.zeigen(Math.min(50, Math.floor((w.geholt / groesse) * 50)));
    if (d.weiter === true) return;
    w.fertig({ daten: new Blob(w.teile) });
  },

  // A new load of the device page: it sends its list again.
  neueSeite() {
    AR.liste = null;
  },

  band(ort) {
    if (!ort) return;
    const frage = seiteGezeigt() && W.phase === 'verbunden' && EIN.geladen && !!W.archivOrdner &&
      typeof EIN.wert.archiv !== 'boolean';
    const art = frage ? 'frage' : AR.fortschritt ? 'fortschritt' : '';
    const schluessel = art + '\n' + JSON.stringify(AR.fortschritt) + '\n' + W.archivOrdner;
    if (schluessel === AR.band) return;
    AR.band = schluessel;
    if (art === 'frage') {
      ort.innerHTML = `<div class="band-text"><strong>Kundenarchiv auf diesem PC?</strong> ${archivErklaerung()}</div>
        <div class="knoepfe"><button type="button" class="knopf haupt" id="archiv-ja">Ja, anlegen</button>
        <button type="button" class="knopf" id="archiv-nein">Nein</button></div>`;
      $('archiv-ja').addEventListener('click', () => archivSchalten(true));
      $('archiv-nein').addEventListener('click', () => archivSchalten(false));
    } else if (art === 'fortschritt') {
      const f = AR.fortschritt;
      ort.innerHTML = `<div class="band-text" id="archiv-fortschritt"><strong>Kundenarchiv:</strong>
        ${f.von > 1 ? `<span>${esc(f.nr + ' von ' + f.von)}</span>` : ''}
        <span translate="no">${esc(f.n)}</span> <span>${esc(f.prozent + ' %')}</span>
        <progress max="100" value="${f.prozent}"></progress></div>`;
    } else {
      ort.innerHTML = '';
    }
    ort.hidden = !art;
  },

  dialog() {
    const dlg = KvlDialog.oeffnen(`<h1 id="h-archiv">Kundenarchiv</h1>
      <p>${archivErklaerung()}</p>
      <p>Zurückspielen geht auf der Seite des GX-Geräts mit „Sicherung vom PC auf den Stick laden …“.</p>
      <p id="archiv-stand"></p>
      <div class="knoepfe">
        <button type="button" class="knopf haupt" id="archiv-schalter"></button>
        <button type="button" class="knopf" id="archiv-zu">Schließen</button>
      </div>`, { titelId: 'h-archiv' });
    if (!dlg) return;
    const stand = () => {
      $('archiv-stand').textContent = archivAn() ? 'Das Kundenarchiv ist an.' : 'Das Kundenarchiv ist aus.';
      $('archiv-schalter').textContent = archivAn() ? 'Ausschalten' : 'Einschalten';
      $('archiv-schalter').disabled = !EIN.geladen;
    };
    stand();
    $('archiv-schalter').addEventListener('click', () => { archivSchalten(!archivAn()); stand(); });
    $('archiv-zu').addEventListener('click', () => KvlDialog.zu());
    $('archiv-zu').focus();
  },
};
