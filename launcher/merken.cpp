/*
 * Keeps the recently used device addresses and one settings value as files in the user's .ssh
 * folder. Reads check every entry, and the list holds at most eight addresses. letzteMerken and
 * letzteWeg hold letzteDateiMu across their read, change and rewrite, so two of them never
 * interleave. letzteLesen itself takes no lock. verbundenMerken records a successful connect both
 * in the connection record and at the head of the list.
 */
#include "launcher/merken.h"

#include "grund/datei.h"
#include "grund/muster.h"
#include "grund/text.h"
#include "net/adressen.h"

namespace kvl {

namespace {

constexpr std::size_t hoechstens = 8;
// 32768 bytes in Base64 take 4 × ceil(32768 / 3) = 4 × 10923 = 43692 characters.
constexpr std::size_t einGrenze = 43692;  // Base64 of 32768 bytes

void letzteSchreiben(const Starter& s, const std::vector<std::string>& liste) {
    ordnerAnlegen(s.sshd, 0700);
    // An empty list is written as a single newline, not as an empty file.
    std::string inhalt = liste.empty() ? "\n" : "";
    for (const auto& a : liste) inhalt += a + "\n";
    dateiErsetzen(s.letzteD, inhalt, 0644);
}

}  // namespace

std::vector<std::string> letzteLesen(const Starter& s) {
    std::string inhalt;
    std::vector<std::string> liste;
    if (!dateiLesen(s.letzteD, inhalt)) return liste;
    std::size_t anfang = 0;
    // The `<=` lets a last line without a newline be read. After a final newline, anfang equals
    // the size and yields one empty candidate that goes through ipOk like any line. Bad lines do
    // not count toward the eight.
    while (anfang <= inhalt.size() && liste.size() < hoechstens) {
        std::size_t ende = inhalt.find('\n', anfang);
        if (ende == std::string::npos) ende = inhalt.size();
        std::string z = inhalt.substr(anfang, ende - anfang);
        if (!z.empty() && z.back() == '\r') z.pop_back();
        if (ipOk(z)) liste.push_back(z);
        anfang = ende + 1;
    }
    return liste;
}

void letzteMerken(Starter& s, const std::string& adresse) {
    std::lock_guard<std::mutex> l(s.letzteDateiMu);
    std::vector<std::string> neu{adresse};
    for (const auto& a : letzteLesen(s))
        if (a != adresse && neu.size() < hoechstens) neu.push_back(a);
    letzteSchreiben(s, neu);
}

void letzteWeg(Starter& s, const std::string& adresse) {
    std::lock_guard<std::mutex> l(s.letzteDateiMu);
    auto liste = letzteLesen(s);
    auto rest = liste;
    std::erase(rest, adresse);
    // The file is rewritten only when something was removed, so its write time stays unchanged
    // otherwise.
    if (rest.size() != liste.size()) letzteSchreiben(s, rest);
}

bool einOk(const std::string& wert) {
    return wert.size() <= einGrenze && RE2::FullMatch(wert, muster().einOk);
}

std::string einLesen(const Starter& s) {
    std::string inhalt;
    if (!dateiLesen(s.einD, inhalt)) return {};
    inhalt = std::string(getrimmt(inhalt));
    // Trimming comes before the check, so "  QUJD\r\n" reads as "QUJD". Any value that fails einOk
    // reads as empty.
    return !inhalt.empty() && einOk(inhalt) ? inhalt : std::string();
}

bool einSchreiben(const Starter& s, const std::string& wert) {
    ordnerAnlegen(s.sshd, 0700);
    return dateiErsetzen(s.einD, wert + "\n", 0600);
}

void verbundenMerken(Starter& s, const std::string& adresse, const VerbindErgebnis& e) {
    // The password is passed only when e.gefragt is set; otherwise an empty string is recorded.
    s.verbindung.verbunden(adresse, e.url, e.gefragt ? e.passwort : std::string());
    letzteMerken(s, adresse);
}

}  // namespace kvl
