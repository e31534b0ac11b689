#include "ssh/schluessel.h"

#include <filesystem>
#include <mutex>

#include "grund/datei.h"
#include "grund/muster.h"
#include "grund/system.h"
#include "grund/text.h"
#include "grund/umgebung.h"
#include "ssh/lauf.h"
#include "ssh/werkzeuge.h"

namespace kvl {

namespace {

bool regulaer(const std::string& pfad) {
    std::error_code ec;
    return std::filesystem::is_regular_file(pfad, ec);  // follows links
}

// The first line of `text` that is a public key line, trimmed; else empty.
std::string ersteSchluesselZeile(const std::string& text) {
    std::size_t anfang = 0;
    while (anfang < text.size()) {
        std::size_t ende = std::min(text.find('\n', anfang), text.size());
        std::string z(getrimmt(std::string_view(text).substr(anfang, ende - anfang)));
        if (RE2::FullMatch(z, muster().schluesselZeile)) return z;
        anfang = ende + 1;
    }
    return {};
}

// Gives a private key without its public half the .pub file back. Failures
// leave everything as it was.
void oeffentlichNeu(Einstellungen& s) {
    LaufErgebnis e = lauf(s, s.keygen, keygenOeffentlichArgumente(s.schl), std::nullopt, modusStill,
                          fristOeffentlich);
    if (e.code != 0) return;
    std::string z = ersteSchluesselZeile(e.ausgabe);
    if (!z.empty()) dateiErsetzen(s.schl + ".pub", z + "\n", 0644);
}

}  // namespace

bool schluesselDa(const Einstellungen& s) { return regulaer(s.schl) && regulaer(s.schl + ".pub"); }

std::string schluesselOeffentlich(const Einstellungen& s) {
    std::string inhalt;
    if (!dateiLesen(s.schl + ".pub", inhalt)) return {};
    std::string z(getrimmt(std::string_view(inhalt).substr(0, inhalt.find('\n'))));
    return RE2::FullMatch(z, muster().schluesselZeile) ? z : std::string();
}

bool schluesselErzeugen(Einstellungen& s) {
    if (schluesselDa(s)) return true;
    if (s.keygen.empty()) return false;
    ordnerAnlegen(s.sshd, 0700);
    if (regulaer(s.schl)) {
        oeffentlichNeu(s);
    } else {
        // A lone public half belongs to no key we have: make a new pair.
        std::error_code ec;
        std::filesystem::remove(s.schl + ".pub", ec);
        LaufErgebnis e =
            lauf(s, s.keygen, keygenErzeugenArgumente("korvalo " + werBinIch(), s.schl),
                 std::nullopt, modusStill, fristErzeugen);
        if (e.code != 0) return false;
    }
    return schluesselDa(s) && !schluesselOeffentlich(s).empty();
}

std::string werBinIch(const Wer& w) {
    std::string benutzer = !w.username.empty() ? w.username : !w.user.empty() ? w.user : w.konto;
    if (auto schnitt = benutzer.find_last_of("\\/"); schnitt != std::string::npos)
        benutzer.erase(0, schnitt + 1);  // domain or machine prefix
    std::string host = w.host;
    if (auto punkt = host.find('.'); punkt != std::string::npos && punkt > 0) host.erase(punkt);
    std::string name = benutzer + "@" + host;
    RE2::GlobalReplace(&name, muster().kommentarFremd, "");
    return name;
}

std::string werBinIch() {
    return werBinIch({umgebungLesen("USERNAME"), umgebungLesen("USER"), kontoName(), hostName()});
}

}  // namespace kvl
