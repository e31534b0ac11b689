#include <chrono>

#include "grund/umgebung.h"
#include "net/adressen.h"
#include "net/werkzeug.h"
#include "net/wlan.h"

namespace kvl {

// netsh from the system folder (never one found on the search path first);
// its "SSID" line reads the same in every display language.
std::string wlanName() {
    std::string system = umgebungLesen("SystemRoot");
    if (system.empty()) system = "C:\\Windows";
    auto aus = werkzeugAusgabe(system + "\\System32\\netsh.exe", {"wlan", "show", "interfaces"},
                               std::chrono::seconds(4));
    return aus ? ssidAusNetsh(*aus) : std::string();
}

}  // namespace kvl
