#include "net/firewall.h"

namespace kvl {

// Outside Windows the launcher manages no firewall rules; the page offers
// the rule only on Windows.
std::optional<std::string> firewallFreigeben() { return firewallNichtMoeglich.satz(); }

}  // namespace kvl
