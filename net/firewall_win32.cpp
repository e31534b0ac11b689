// The rule is made by netsh in an elevated command interpreter: the launcher
// runs without administrator rights, and Windows asks the user for consent.

#include "grund/windows_win32.h"
// after windows.h, which it needs
#include <shellapi.h>

#include <chrono>
#include <thread>

#include "grund/umgebung.h"
#include "net/firewall.h"

namespace kvl {

std::optional<std::string> firewallFreigeben() {
    auto befehl = firewallBefehl(schmal(modulPfad()), umgebungLesen("SystemRoot"));
    if (auto* fehler = std::get_if<std::string>(&befehl)) return *fehler;
    const auto& b = std::get<FirewallBefehl>(befehl);
    auto datei = breit(b.datei), parameter = breit(b.parameter);
    if (!datei || !parameter) return firewallNichtMoeglich.satz();
    auto r = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"runas", datei->c_str(), parameter->c_str(), nullptr, SW_HIDE));
    if (r == SE_ERR_ACCESSDENIED) return firewallAbgelehnt.satz();
    if (r <= 32) return firewallNichtMoeglich.satz();
    // The elevated command runs on its own; netsh needs a moment before the
    // page tries the relay.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    return std::nullopt;
}

}  // namespace kvl
