#pragma once
// The platform part of the customer archive.

#include <string>

namespace kvl {

/// Creates the empty file `pfad` or truncates it (mode 0644 less the umask
/// when new); false on failure.
bool leereDateiSchreiben(const std::string& pfad);

}  // namespace kvl
