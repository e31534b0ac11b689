#pragma once
// Reading the Wi-Fi name out of what the system's wireless tools print. Kept
// apart from running the tools so that every platform's parser can be tested
// with the tools' output anywhere.

#include <string>
#include <string_view>

namespace kvl {

/// `name` when it can be shown as an SSID: valid UTF-8, 1 to 32 bytes, no
/// NUL, CR, LF, tab or DEL; else empty.
std::string ssidPruefen(std::string_view name);

/// The SSID from `netsh wlan show interfaces`: the first line whose first
/// word is "SSID" (BSSID lines do not count). Bytes are taken as they are.
std::string ssidAusNetsh(std::string_view ausgabe);

/// The SSID from `iwgetid -r`, which prints the bare name and a line feed.
std::string ssidAusIwgetid(std::string_view ausgabe);

/// The SSID of the active entry from `nmcli -t -f ACTIVE,SSID device wifi
/// list`: lines "yes:name" or "no:name", ':' and '\' escaped with '\'.
std::string ssidAusNmcli(std::string_view ausgabe);

}  // namespace kvl
