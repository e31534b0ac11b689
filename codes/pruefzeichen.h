#pragma once

#include "launcher/antwort.h"
#include "launcher/felder.h"
#include "launcher/starter.h"

namespace kvl {

/// Command pruefzeichen: check characters of each key line.
void pruefzeichenListe(Starter& s, Antwort& a, const Felder& f);

}  // namespace kvl
