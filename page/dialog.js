'use strict';
// Modal dialogs: one veil over the page with one dialog; while it is open no
// second one opens. Focus moves into the dialog, stays there, and returns to
// where it was when the dialog closes; Escape closes.

const KvlDialog = (() => {
  let offen = null;   // {schleier, vorher, beiZu}

  // html is the dialog's inner markup (already escaped where needed); titelId
  // names the element that labels it. Returns the dialog element, or null
  // when another dialog is open.
  function oeffnen(html, { titelId = '', beiZu = null } = {}) {
    if (offen) return null;
    const schleier = document.createElement('div');
    schleier.className = 'schleier';
    schleier.innerHTML = `<section class="karte dialog" role="dialog" aria-modal="true" tabindex="-1"` +
      (titelId ? ` aria-labelledby="${titelId}"` : '') + `>${html}</section>`;
    const dlg = schleier.firstElementChild;
    offen = { schleier, vorher: document.activeElement, beiZu };
    document.body.append(schleier);
    schleier.addEventListener('keydown', (e) => {
      if (e.key === 'Escape') { e.preventDefault(); zu(); }
      else if (e.key === 'Tab') fokusHalten(e, dlg);
    });
    const erstes = dlg.querySelector('[autofocus]') || dlg;
    erstes.focus();
    return dlg;
  }

  function fokusHalten(e, dlg) {
    const ziele = [...dlg.querySelectorAll('button, input, select, a[href], [tabindex="0"]')]
      .filter((x) => !x.disabled && x.offsetParent !== null);
    if (!ziele.length) { e.preventDefault(); return; }
    const [erstes, letztes] = [ziele[0], ziele[ziele.length - 1]];
    if (e.shiftKey && document.activeElement === erstes) { e.preventDefault(); letztes.focus(); }
    else if (!e.shiftKey && document.activeElement === letztes) { e.preventDefault(); erstes.focus(); }
  }

  function zu() {
    if (!offen) return;
    const { schleier, vorher, beiZu } = offen;
    offen = null;
    schleier.remove();
    if (beiZu) beiZu();
    if (vorher && vorher.isConnected) vorher.focus();
  }

  return { oeffnen, zu, offen: () => offen !== null };
})();
