#include "net/firewall.h"

namespace kvl {

std::optional<std::string> firewallFreigeben() { return "Freigabe nicht möglich"; }

}  // namespace kvl
