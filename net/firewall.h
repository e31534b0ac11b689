#pragma once
// The firewall rule that lets phones reach the relay port.

#include <optional>
#include <string>
#include <variant>

namespace kvl {

/// Asks the system (with the user's consent) to allow incoming connections
/// to this program; a failure text for the page, nothing on success.
std::optional<std::string> firewallFreigeben();

/// The elevated command that replaces every inbound rule for `programm` by
/// one allowing rule "Korvalo": command interpreter and its parameters.
struct FirewallBefehl {
    std::string datei;
    std::string parameter;
};
/// The command for `programm` (full path; empty when unknown) with the
/// system folder `systemRoot` (empty: "C:\Windows"), or the failure text
/// when the path is unknown or holds characters the quoting cannot carry.
std::variant<FirewallBefehl, std::string> firewallBefehl(const std::string& programm,
                                                         const std::string& systemRoot);

}  // namespace kvl
