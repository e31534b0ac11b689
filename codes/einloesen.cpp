#include "codes/einloesen.h"

#include "launcher/bediene.h"

namespace kvl {

void freigabeEinloesen(Starter&, Antwort& a, const Felder&) { nochNichtDa(a); }

}  // namespace kvl
