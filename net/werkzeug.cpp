#include "net/werkzeug.h"

#include "grund/kind.h"

namespace kvl {

std::optional<std::string> werkzeugAusgabe(const std::string& programm,
                                           const std::vector<std::string>& argumente,
                                           std::chrono::milliseconds grenze) {
    KindAuftrag auftrag;
    auftrag.programm = programm;
    auftrag.argumente = argumente;
    // Tools print their fixed words untranslated in the C locale.
    auftrag.umgebung = umgebungOhne(eigeneUmgebung(), {"LC_ALL"});
    auftrag.umgebung.push_back("LC_ALL=C");
    auftrag.frist = grenze;
    KindErgebnis e = kindLaufen(auftrag);
    if (e.code != 0) return std::nullopt;  // not started, failed or killed at the limit
    return std::move(e.aus);
}

}  // namespace kvl
