#pragma once

#include "launcher/antwort.h"
#include "launcher/felder.h"
#include "launcher/starter.h"

namespace kvl {

/// Command freigabe-mehrere: issues one access code on several devices.
void freigabeMehrere(Starter& s, Antwort& a, const Felder& f);

}  // namespace kvl
