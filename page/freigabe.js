'use strict';
// Access codes, the user's own PCs and the customer archive join the page
// here. Until they are built these points do nothing, and the connect screen
// leaves out what leads to them.

const Freigabe = {
  // Once at start, after the launcher answered.
  einstellungenLaden() {},
  archivStarten() {},
  // The redeem dialog, opened with an address and an optional reason; null
  // while there is none (the connect screen then offers no access code).
  einloesenOeffnen: null,
  // After a successful connect: how this PC logged in to ip.
  schluesselStand(ip, antwort) {},
  // The device at ip no longer knows this PC's key.
  schluesselNichtMehr(ip) {},
  // The device name last reported for ip, or ''.
  geraetName(ip) { return ''; },
  // Markup of the line "Weiteren PC freigeben …" under the connect form, or ''.
  weitererPcZeile() { return ''; },
  // Extra entries of the settings menu and what choosing one does.
  menueEintraege() { return []; },
  menueWahl(eintrag) {},
};
