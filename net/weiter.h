#pragma once
// The port relay that lets phones in the PC's network reach the device page.

#include <optional>
#include <string>
#include <vector>

#include "launcher/starter.h"

namespace kvl {

/// Switches the relay on towards the current connection; a failure text.
std::optional<std::string> weiterAn(Starter& s);
/// Switches the relay off (open connections end).
void weiterAus(Starter& s);
/// The addresses a phone can use, "http://address:port/#token".
std::vector<std::string> weiterAdressen(Starter& s);
/// The relay port; 0 when off.
int weiterPort(Starter& s);

}  // namespace kvl
