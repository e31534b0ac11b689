#include "codes/mehrere.h"

#include "launcher/bediene.h"

namespace kvl {

void freigabeMehrere(Starter&, Antwort& a, const Felder&) { nochNichtDa(a); }

}  // namespace kvl
