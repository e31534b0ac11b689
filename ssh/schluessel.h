#pragma once
// The PC key: one Ed25519 key pair in the user's .ssh folder.

#include "launcher/antwort.h"
#include "launcher/felder.h"
#include "launcher/starter.h"

namespace kvl {

/// Both files of the PC key exist.
bool schluesselDa(const Starter& s);
/// Command eigener-schluessel: the PC's public key, check characters, name.
void eigenerSchluessel(Starter& s, Antwort& a, const Felder& f);

}  // namespace kvl
