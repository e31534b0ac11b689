#pragma once

#include "launcher/antwort.h"
#include "launcher/felder.h"
#include "launcher/starter.h"

namespace kvl {

/// Command schluessel: forgets the stored host key and the remembered
/// password of a device whose identity changed ("ip" passed ipOk).
void hostschluesselVergessen(Starter& s, Antwort& a, const Felder& f);

}  // namespace kvl
