#pragma once
// The password helper: ssh starts the launcher's own executable to ask for
// the root password.

#include <string>

#include "launcher/starter.h"

namespace kvl {

/// Password helper mode: prints KVL_PASSWORT and a line feed, writes the
/// marker KVL_MARKE. Runs before anything else of start-up.
void askpassModus();
/// The program ssh runs as password helper; empty when there is none.
std::string askpassPfad(const Starter& s);

}  // namespace kvl
