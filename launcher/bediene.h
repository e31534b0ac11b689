#pragma once
// The API dispatcher: command table, shared address check, locks.

#include <string>

#include "launcher/antwort.h"
#include "launcher/felder.h"
#include "launcher/starter.h"

namespace kvl {

/// Every command handler writes exactly one reply into `a`.
using Befehl = void (*)(Starter& s, Antwort& a, const Felder& f);

/// Finds the command `name`, checks "ip" where the command needs it, takes
/// the locks of the command and runs it. Writes exactly one reply.
void bediene(Starter& s, Antwort& a, const std::string& name, const Felder& f);

/// The PC's host name, trimmed, at most 60 bytes; empty when unknown.
std::string rechnerName();

}  // namespace kvl
