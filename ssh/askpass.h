#pragma once
// The password helper: ssh starts the launcher's own executable as its
// SSH_ASKPASS program; that process prints the root password and ends.

#include <string>

#include "grund/einstellungen.h"

namespace kvl {

/// Password helper mode (KVL_ASKPASS_MODUS is "1"): writes the empty marker
/// file KVL_MARKE (mode 0600, when named) so the launcher learns that ssh
/// asked, and prints KVL_PASSWORT and a line feed on stdout. The prompt ssh
/// passes is not looked at. Runs before anything else of start-up and touches
/// nothing else: no console, no port, no other file.
void askpassModus();
/// The program ssh runs as password helper: this executable. Empty when its
/// path cannot be found.
std::string askpassPfad(const Einstellungen& s);

}  // namespace kvl
