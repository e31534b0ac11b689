#pragma once
// Accepting a device whose identity changed.

#include "launcher/antwort.h"
#include "launcher/felder.h"
#include "launcher/starter.h"

namespace kvl {

/// Command schluessel: removes the stored host key of "ip" (which passed
/// ipOk) from the launcher's known-hosts file, so the next connect accepts the
/// device's new key, and forgets its remembered password. A missing
/// ssh-keygen or known-hosts file, or a failing run, is not reported.
void hostschluesselVergessen(Starter& s, Antwort& a, const Felder& f);

}  // namespace kvl
