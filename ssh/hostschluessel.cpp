#include "ssh/hostschluessel.h"

#include "launcher/bediene.h"

namespace kvl {

void hostschluesselVergessen(Starter&, Antwort& a, const Felder&) { nochNichtDa(a); }

}  // namespace kvl
