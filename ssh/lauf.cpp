#include "ssh/lauf.h"

#include <algorithm>
#include <filesystem>

namespace kvl {

namespace {

// Variables a parent of the launcher may have left behind; a stale password or
// helper must never reach a child of this run.
const std::vector<std::string> helferNamen = {"SSH_ASKPASS", "SSH_ASKPASS_REQUIRE", "KVL_PASSWORT",
                                              "KVL_MARKE", "KVL_ASKPASS_MODUS"};

}  // namespace

Umgebung laufUmgebung(Einstellungen& s, Umgebung basis, std::string_view modus,
                      const std::string& passwort, std::string& marke) {
    Umgebung u = umgebungOhne(std::move(basis), helferNamen);
    marke.clear();
    if (modus == modusAskpass) {
        const int n = ++s.laufNr;
        marke = (std::filesystem::path(s.arb) / ("marke-" + std::to_string(n))).string();
        // OpenSSH before 8.4 runs the helper only when DISPLAY is set.
        if (umgebungWert(u, "DISPLAY").empty()) {
            u = umgebungOhne(std::move(u), {"DISPLAY"});
            u.push_back("DISPLAY=localhost:0");
        }
        u.push_back("SSH_ASKPASS=" + s.askpass);
        u.push_back("SSH_ASKPASS_REQUIRE=force");
        u.push_back("KVL_ASKPASS_MODUS=1");
        u.push_back("KVL_PASSWORT=" + passwort);
        u.push_back("KVL_MARKE=" + marke);
    } else if (modus == modusKonsole) {
        // stdin is the install stream, not a terminal: with a DISPLAY, older OpenSSH
        // would start a graphical helper instead of asking on the console.
        u = umgebungOhne(std::move(u), {"DISPLAY"});
        u.push_back("SSH_ASKPASS_REQUIRE=never");
    }
    return u;
}

LaufErgebnis lauf(Einstellungen& s, const std::string& programm,
                  const std::vector<std::string>& argumente,
                  const std::optional<std::string>& eingabe, std::string_view modus,
                  std::chrono::milliseconds frist, const std::string& passwort) {
    KindAuftrag auftrag{programm, argumente, {}, eingabe, modus == modusKonsole, frist};
    std::string marke;
    auftrag.umgebung = laufUmgebung(s, eigeneUmgebung(), modus, passwort, marke);
    const KindErgebnis k = kindLaufen(auftrag);
    LaufErgebnis e;
    e.code = k.code;
    e.ausgabe = k.gestartet ? k.aus + "\n" + k.err : k.err;
    // The helper leaves the marker behind when ssh really asked it.
    if (!marke.empty()) {
        std::error_code ec;
        e.gefragt = std::filesystem::remove(marke, ec);
    }
    return e;
}

}  // namespace kvl
