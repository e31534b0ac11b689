#pragma once
// Accepting a device whose identity changed.

#include <string>

#include "grund/einstellungen.h"

namespace kvl {

/// Removes the stored host key of `ip` (which passed ipOk) from the
/// launcher's known-hosts file, so the next connect accepts the device's new
/// key. A missing ssh-keygen or known-hosts file, or a failing run, is not
/// reported. Runs ssh-keygen: the caller holds the state's `sshMu`.
void hostschluesselVergessen(Einstellungen& s, const std::string& ip);

}  // namespace kvl
