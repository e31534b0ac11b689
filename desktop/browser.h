#pragma once

#include <string>

namespace kvl {

/// Opens `url` in the user's default browser; an error text, or empty.
std::string browserOeffnen(const std::string& url);

}  // namespace kvl
