#include "ssh/verbinden.h"

#include "launcher/bediene.h"

namespace kvl {

void verbinden(Starter&, Antwort& a, const Felder&) { nochNichtDa(a); }

}  // namespace kvl
