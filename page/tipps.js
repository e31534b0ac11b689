'use strict';
// Tooltips for every element with data-tipp, shown in the one element #tipp;
// and code fields that upper-case what is typed.

const KvlTipps = (() => {
  const ABSTAND = 8;
  const MAUS_MS = 450;
  const KNOPF_MS = 80;      // round info buttons answer faster
  const FINGER_MS = 500;
  const el = document.getElementById('tipp');
  let ziel = null;          // element whose tip is shown
  let geklickt = null;      // info button whose tip stays until the next click
  let uhr = 0;

  function zeigen(z) {
    const text = z.getAttribute('data-tipp');
    if (!text || !z.isConnected) return;
    ziel = z;
    el.textContent = text;
    el.hidden = false;
    z.setAttribute('aria-describedby', 'tipp');
    setzen();
  }

  // 8 px below the element, above it when there is no room, 8 px inside the
  // window. Measured in the top left corner first, where nothing narrows it:
  // at the place of the last tip its lines could wrap otherwise.
  function setzen() {
    if (!ziel) return;
    el.style.top = '0px';
    el.style.left = '0px';
    const r = ziel.getBoundingClientRect();
    const t = el.getBoundingClientRect();
    let oben = r.bottom + ABSTAND;
    if (oben + t.height > window.innerHeight - ABSTAND) oben = Math.max(ABSTAND, r.top - ABSTAND - t.height);
    const links = Math.max(ABSTAND, Math.min(r.left + r.width / 2 - t.width / 2, window.innerWidth - t.width - ABSTAND));
    el.style.top = oben + 'px';
    el.style.left = links + 'px';
  }

  function weg() {
    clearTimeout(uhr);
    if (ziel) ziel.removeAttribute('aria-describedby');
    if (geklickt) geklickt.setAttribute('aria-expanded', 'false');
    ziel = null;
    geklickt = null;
    el.hidden = true;
  }

  const tippZiel = (e) => (e.target instanceof Element ? e.target.closest('[data-tipp]') : null);

  document.addEventListener('mouseover', (e) => {
    const z = tippZiel(e);
    if (!z || z === ziel || geklickt) return;
    clearTimeout(uhr);
    uhr = setTimeout(() => zeigen(z), z.classList.contains('tipp-knopf') ? KNOPF_MS : MAUS_MS);
  });
  document.addEventListener('mouseout', (e) => {
    const z = tippZiel(e);
    if (!z || z.contains(e.relatedTarget) || geklickt) return;
    weg();
  });

  // Info buttons: a click shows the tip until the next click.
  document.addEventListener('click', (e) => {
    const k = e.target instanceof Element ? e.target.closest('.tipp-knopf') : null;
    if (geklickt) {
      const war = geklickt;
      weg();
      if (k === war) return;
    }
    if (k) {
      clearTimeout(uhr);
      zeigen(k);
      geklickt = k;
      k.setAttribute('aria-expanded', 'true');
    }
  });

  // Touch: holding 500 ms shows the tip and the click that follows is dropped.
  document.addEventListener('pointerdown', (e) => {
    if (e.pointerType !== 'touch') return;
    const z = tippZiel(e);
    if (!z) return;
    clearTimeout(uhr);
    uhr = setTimeout(() => {
      zeigen(z);
      const schlucken = (k) => { k.stopPropagation(); k.preventDefault(); };
      document.addEventListener('click', schlucken, { capture: true, once: true });
      setTimeout(() => document.removeEventListener('click', schlucken, true), 1500);
    }, FINGER_MS);
  });
  for (const art of ['pointerup', 'pointercancel']) {
    document.addEventListener(art, (e) => { if (e.pointerType === 'touch') clearTimeout(uhr); });
  }

  document.addEventListener('focusin', (e) => {
    const z = tippZiel(e);
    if (z && z === e.target && z.matches(':focus-visible') && !geklickt) zeigen(z);
  });
  document.addEventListener('focusout', (e) => { if (ziel && e.target === ziel && !geklickt) weg(); });
  document.addEventListener('keydown', (e) => { if (e.key === 'Escape' && ziel) weg(); });
  window.addEventListener('resize', weg);
  window.addEventListener('scroll', () => { if (geklickt) setzen(); else if (ziel) weg(); }, true);

  return { weg };
})();

// Code fields (autocapitalize="characters") show upper case while typing or
// pasting, keeping the caret, but never during composition.
document.addEventListener('input', (e) => {
  const f = e.target;
  if (!(f instanceof HTMLInputElement) || f.getAttribute('autocapitalize') !== 'characters' || e.isComposing) return;
  const gross = f.value.toUpperCase();
  if (gross === f.value || gross.length !== f.value.length) return;
  const [a, b, r] = [f.selectionStart, f.selectionEnd, f.selectionDirection];
  f.value = gross;
  f.setSelectionRange(a, b, r);
});
