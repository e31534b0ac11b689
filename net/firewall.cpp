#include "net/firewall.h"

namespace kvl {

namespace {

constexpr Meldung tabelle[] = {firewallPfadFehlt, firewallPfadZeichen, firewallAbgelehnt,
                               firewallNichtMoeglich};

}  // namespace

Meldungen firewallMeldungen() { return tabelle; }

std::variant<FirewallBefehl, std::string> firewallBefehl(const std::string& programm,
                                                         const std::string& systemRoot) {
    if (programm.empty()) return firewallPfadFehlt.satz();
    // A quote ends the quoted path early, '%' is expanded by cmd.exe, and a
    // line break would start a command of its own.
    if (programm.find_first_of("\"%\r\n") != std::string::npos) return firewallPfadZeichen.satz();
    std::string ordner = systemRoot.empty() ? "C:\\Windows" : systemRoot;
    if (ordner.back() != '\\' && ordner.back() != '/') ordner += '\\';
    return FirewallBefehl{
        ordner + "System32\\cmd.exe",
        "/c netsh advfirewall firewall delete rule name=all dir=in program=\"" + programm +
            "\" & netsh advfirewall firewall add rule name=\"Korvalo\" dir=in action=allow "
            "program=\"" +
            programm + "\" enable=yes profile=private,public"};
}

}  // namespace kvl
