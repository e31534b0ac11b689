#include "codes/pruefzeichen.h"

#include "launcher/bediene.h"

namespace kvl {

void pruefzeichenListe(Starter&, Antwort& a, const Felder&) { nochNichtDa(a); }

}  // namespace kvl
