#include "net/adressen.h"

namespace kvl {

std::string wlanName() { return {}; }
Weg wegZu(const std::string&) { return {}; }

}  // namespace kvl
