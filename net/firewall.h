#pragma once
// The firewall rule that lets phones reach the relay port.

#include <optional>
#include <string>
#include <variant>

#include "grund/meldung.h"

namespace kvl {

// clang-format off
inline constexpr Meldung firewallPfadFehlt{"", "Pfad des Starters unbekannt"};
inline constexpr Meldung firewallPfadZeichen{"", "Im Ordner des Starters stehen Zeichen, mit denen die Freigabe nicht geht – den Starter in einen anderen Ordner legen"};
inline constexpr Meldung firewallAbgelehnt{"", "Windows hat die Freigabe nicht erlaubt – bei der Frage „Ja“ wählen"};
inline constexpr Meldung firewallNichtMoeglich{"", "Freigabe nicht möglich"};
// clang-format on
/// The sentences of the firewall rule.
Meldungen firewallMeldungen();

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
