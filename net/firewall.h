#pragma once

#include <optional>
#include <string>

namespace kvl {

/// Allows the relay port through the firewall; a failure text.
std::optional<std::string> firewallFreigeben();

}  // namespace kvl
