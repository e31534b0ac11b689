#pragma once
// Connecting to a GX device: log in as root, install and start the device
// program, learn the address of its page.

#include <string>

#include "launcher/antwort.h"
#include "launcher/felder.h"
#include "launcher/starter.h"
#include "ssh/verbind_ergebnis.h"

namespace kvl {

/// Logs in to `adresse` (passed ipOk) and runs the install. `registrieren`
/// sends the PC key for password-less logins from now on; `nurSchluessel`
/// logs in with the PC key only. The caller holds `s.sshMu`; blocks for up
/// to the ssh time-out (150 s, 300 s in console mode, or KVL_SSH_ZEIT).
VerbindErgebnis verbindenKern(Starter& s, const std::string& adresse, const std::string& passwort,
                              bool registrieren, bool nurSchluessel);

/// Command verbinden; the caller holds sshMu. "ip" passed ipOk.
void verbinden(Starter& s, Antwort& a, const Felder& f);

}  // namespace kvl
