#pragma once
// The tray icon with its open and quit entries.

#include <functional>
#include <string>

namespace kvl {

/// Shows the tray icon; false when there is none (always on POSIX).
bool symbolZeigen(std::function<void()> oeffnen, std::function<void()> beenden);
/// The name of the tray image in use.
std::string symbolBild();
/// Removes the tray icon, if any.
void symbolEntfernen();

}  // namespace kvl
