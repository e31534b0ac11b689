#pragma once
// Connecting to a GX device: log in as root, install and start the device
// program, learn the address of its page.

#include <string>

#include "grund/einstellungen.h"
#include "grund/meldung.h"
#include "ssh/verbind_ergebnis.h"

namespace kvl {

/// Logs in to `adresse` (passed ipOk) and runs the install. `registrieren`
/// sends the PC key for password-less logins from now on; `nurSchluessel`
/// logs in with the PC key only. `konsole`: ssh asks for the password on the
/// console. Kind "konsole" means this ssh ignores the password helper: the
/// caller switches to console mode. The caller holds the state's `sshMu`;
/// blocks for up to the ssh time-out (150 s, 300 s in console mode, or
/// KVL_SSH_ZEIT).
/// The failure kinds of a connect and their sentences.
Meldungen verbindenMeldungen();

VerbindErgebnis verbindenKern(Einstellungen& s, const std::string& adresse,
                              const std::string& passwort, bool registrieren, bool nurSchluessel,
                              bool konsole);

}  // namespace kvl
