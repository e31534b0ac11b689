'use strict';
// The shown device page: what the header says about it, messages to it and
// the ✕ button. The device watch itself (polling, the interrupted dialogs,
// the device page's own messages) joins here.

const Wache = {
  // Starts the watch loop once at start.
  starten() {},
  // A new device page load began.
  geladen() {},
  // LED colour class and state text for the header.
  status() {
    return W.phase === 'verbunden'
      ? { led: '', zustand: 'verbunden' }
      : { led: 'grau', zustand: 'Verbindung unterbrochen' };
  },
  // Draws the dialog over the frame for "unterbrochen"; none yet.
  ueberlagerung(ort) {
    ort.hidden = true;
    ort.innerHTML = '';
  },
};

// Posts {gx: "korvalo-tool", art, wert} to the device page, only to its origin.
function anGeraet(art, wert = '') {
  const f = $('gx');
  if (!W.gx || !f || !f.contentWindow) return;
  f.contentWindow.postMessage({ gx: 'korvalo-tool', art, wert: String(wert) }, W.gx.basis);
}

// The ✕ button's tooltip and name say what a click will do.
function beendenBeschriften() {
  const k = $('beenden');
  const mitGeraet = !!W.gx && W.phase !== 'tool-ende';
  k.setAttribute('aria-label', mitGeraet ? 'Korvalo beenden' : 'Starter beenden');
  k.setAttribute('data-tipp', mitGeraet
    ? 'Korvalo auf „' + (W.name || W.ip) + '“ beenden – zurück zum Verbinden'
    : 'Starter beenden und Fenster schließen');
}

async function beendenKlick() {
  if (W.beendenWarte || W.beendet) return;
  if (W.gx && W.phase !== 'tool-ende') {
    // Leaves the device page; its program ends there by itself when unused.
    zurueckZumVerbinden('Verbindung zu „' + (W.name || W.ip) +
      '“ getrennt – Korvalo endet dort nach 30 Minuten ohne Bedienung von selbst.');
    return;
  }
  W.beendenWarte = true;
  try { await tool('merken', { url: '' }); } catch (e) { /* ending anyway */ }
  try { await tool('beenden', {}); } catch (e) { /* already gone */ }
  W.beendenWarte = false;
  W.beendet = true;
  W.phase = 'tool-ende';
  zeichnen();
  window.close();
}
