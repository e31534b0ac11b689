#include "ssh/hostschluessel.h"

#include <filesystem>
#include <mutex>

#include "ssh/lauf.h"
#include "ssh/werkzeuge.h"

namespace kvl {

void hostschluesselVergessen(Starter& s, Antwort& a, const Felder& f) {
    const std::string ip = feld(f, "ip");
    {
        std::lock_guard<std::mutex> l(s.sshMu);
        std::error_code ec;
        if (!s.keygen.empty() && std::filesystem::exists(s.kh, ec))
            lauf(s, s.keygen, keygenVergessenArgumente(ip, s.kh), std::nullopt, modusStill,
                 fristVergessen);
    }
    {
        std::lock_guard<std::mutex> l(s.mu);
        s.gemerkt.erase(ip);
    }
    jsonOk(a, {{"ok", true}});
}

}  // namespace kvl
