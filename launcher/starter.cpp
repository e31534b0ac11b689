#include "launcher/starter.h"

namespace kvl {

void Starter::heimSetzen(const std::string& heimOrdner) {
    heim = heimOrdner;
    sshd = heim + "/.ssh";
    kh = sshd + "/tessmar_known_hosts";
    letzteD = sshd + "/korvalo_letzte";
    einD = sshd + "/korvalo_einstellungen";
    schl = sshd + "/korvalo_ed25519";
}

void Starter::beenden(int code) {
    {
        std::lock_guard<std::mutex> l(endeMu);
        if (ende) return;
        ende = code;
    }
    endeCv.notify_all();
}

int Starter::aufEndeWarten() {
    std::unique_lock<std::mutex> l(endeMu);
    endeCv.wait(l, [&] { return ende.has_value(); });
    return *ende;
}

}  // namespace kvl
