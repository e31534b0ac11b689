#include "ssh/schluessel.h"

#include "launcher/bediene.h"

namespace kvl {

bool schluesselDa(const Starter&) { return false; }
void eigenerSchluessel(Starter&, Antwort& a, const Felder&) { nochNichtDa(a); }

}  // namespace kvl
