// No tray on POSIX desktops: the browser page and the console are the
// launcher's whole face there.

#include "desktop/symbol.h"

namespace kvl {

bool symbolZeigen(std::function<void()>, std::function<void()>) { return false; }
std::string symbolBild() { return "standard"; }
void symbolEntfernen() {}

}  // namespace kvl
