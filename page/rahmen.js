'use strict';
// The frame with the device page.

let ladeZaehler = 0;

// The device page learns the device address, where to send its events (lt),
// the language, the launcher version, and gets an address that is new on
// every load, so that a reconnect with a new token really reloads.
function geraetAdresse() {
  ladeZaehler += 1;
  return W.gx.basis + '/?ip=' + encodeURIComponent(W.ip) +
    '&lt=' + encodeURIComponent(location.origin) +
    '&sp=' + KvlSprache.wahl() +
    '&sv=' + KVL_VERSION +
    '&v=' + Date.now().toString(36) + ladeZaehler +
    '#' + W.gx.token;
}

// Every load puts in a fresh frame element: the browser then keeps no
// history entry (a window with history cannot be closed by script) and the
// old page with its old token is gone for good.
function neuerRahmen() {
  const f = document.createElement('iframe');
  f.id = 'gx';
  f.title = 'Korvalo auf dem GX-Gerät';
  f.allow = 'clipboard-write';
  $('gx').replaceWith(f);
  return f;
}

function rahmenLaden() {
  const f = neuerRahmen();
  f.src = geraetAdresse();
  Wache.geladen();
  Freigabe.geladen();
}

function rahmenLeeren() {
  neuerRahmen();
}
