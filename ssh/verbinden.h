#pragma once
// Connecting to a GX device: log in, install and start the device program.

#include "launcher/antwort.h"
#include "launcher/felder.h"
#include "launcher/starter.h"

namespace kvl {

/// Command verbinden; the caller holds sshMu. "ip" passed ipOk.
void verbinden(Starter& s, Antwort& a, const Felder& f);

}  // namespace kvl
