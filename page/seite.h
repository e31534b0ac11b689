#pragma once

#include <string_view>

namespace kvl {

/// The embedded page document, served at "/".
std::string_view seite();

}  // namespace kvl
