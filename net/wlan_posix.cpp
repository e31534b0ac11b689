#include <chrono>

#include "grund/system.h"
#include "net/adressen.h"
#include "net/werkzeug.h"
#include "net/wlan.h"

namespace kvl {

// Linux has no single wireless tool: iwgetid (wireless-tools) where it is
// installed, else NetworkManager's nmcli. Both together get the 4 seconds.
std::string wlanName() {
    using namespace std::chrono;
    const auto frist = steady_clock::now() + 4s;
    auto rest = [&] { return duration_cast<milliseconds>(frist - steady_clock::now()); };
    if (std::string iw = imPfadFinden("iwgetid"); !iw.empty())
        if (auto aus = werkzeugAusgabe(iw, {"-r"}, rest()))
            if (std::string name = ssidAusIwgetid(*aus); !name.empty()) return name;
    if (std::string nm = imPfadFinden("nmcli"); !nm.empty() && rest().count() > 0)
        if (auto aus = werkzeugAusgabe(
                nm, {"-t", "-f", "ACTIVE,SSID", "device", "wifi", "list", "--rescan", "no"},
                rest()))
            return ssidAusNmcli(*aus);
    return {};
}

}  // namespace kvl
