#include "ssh/lauf.h"

#include <algorithm>
#include <filesystem>

#include "ssh/kind.h"

namespace kvl {

namespace {

std::string gross(std::string_view t) {
    std::string g(t);
    std::transform(g.begin(), g.end(), g.begin(), [](unsigned char c) {
        return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c);
    });
    return g;
}

bool heisst(const std::string& eintrag, std::string_view name) {
    return eintrag.size() > name.size() && eintrag[name.size()] == '=' &&
           gross(std::string_view(eintrag).substr(0, name.size())) == gross(name);
}

// Variables a parent of the launcher may have left behind; a stale password or
// helper must never reach a child of this run.
const std::vector<std::string> helferNamen = {"SSH_ASKPASS", "SSH_ASKPASS_REQUIRE", "KVL_PASSWORT",
                                              "KVL_MARKE", "KVL_ASKPASS_MODUS"};

}  // namespace

Umgebung umgebungOhne(Umgebung u, const std::vector<std::string>& namen) {
    std::erase_if(u, [&](const std::string& e) {
        return std::any_of(namen.begin(), namen.end(),
                           [&](const std::string& n) { return heisst(e, n); });
    });
    return u;
}

std::string umgebungWert(const Umgebung& u, std::string_view name) {
    for (const std::string& e : u)
        if (heisst(e, name)) return e.substr(name.size() + 1);
    return {};
}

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

int rueckgabe(const WarteErgebnis& w) {
    if (w.beendet && w.code != 0) return w.code < 0 || w.code > 255 ? 255 : w.code;
    if (!w.beendet || w.ioFehler) return 255;
    return 0;
}

LaufErgebnis lauf(Einstellungen& s, const std::string& programm,
                  const std::vector<std::string>& argumente,
                  const std::optional<std::string>& eingabe, std::string_view modus,
                  std::chrono::milliseconds frist, const std::string& passwort) {
    KindAuftrag auftrag{programm, argumente, {}, eingabe, modus == modusKonsole, frist};
    std::string marke;
    auftrag.umgebung = laufUmgebung(s, eigeneUmgebung(), modus, passwort, marke);
    LaufErgebnis e = kindLaufen(auftrag);
    // The helper leaves the marker behind when ssh really asked it.
    if (!marke.empty()) {
        std::error_code ec;
        e.gefragt = std::filesystem::remove(marke, ec);
    }
    return e;
}

}  // namespace kvl
