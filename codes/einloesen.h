#pragma once

#include "launcher/antwort.h"
#include "launcher/felder.h"
#include "launcher/starter.h"

namespace kvl {

/// Command freigabe-einloesen: registers this PC with an access code; "ip" passed ipOk.
void freigabeEinloesen(Starter& s, Antwort& a, const Felder& f);

}  // namespace kvl
