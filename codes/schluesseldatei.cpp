#include "codes/schluesseldatei.h"

namespace kvl {

void freigabeReste(const Starter&) {}

}  // namespace kvl
