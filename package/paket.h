#pragma once
// The device program the launcher carries, made at build time from package/.

#include <string_view>

namespace kvl {

/// The install stream body: "::B64:" lines of the device package.
std::string_view paket();
/// The remote install command as built (trailing line ends included).
std::string_view fernBefehl();

}  // namespace kvl
