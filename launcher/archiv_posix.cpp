// The archive's files on POSIX, and the Documents folder of the desktop's
// user-dirs configuration.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string_view>

#include "grund/umgebung.h"
#include "launcher/archiv.h"
#include "launcher/archiv_ablage.h"

namespace kvl {

namespace {

// The value of one line `XDG_DOCUMENTS_DIR="$HOME/…"` of user-dirs.dirs:
// a double-quoted shell word, either "$HOME" followed by a path or an
// absolute path. Anything else is not a usable folder: empty.
std::string dokumenteZeile(std::string_view zeile, const std::string& heim) {
    const std::string_view schluessel = "XDG_DOCUMENTS_DIR=";
    auto anfang = zeile.find_first_not_of(" \t");
    if (anfang == std::string_view::npos) return {};
    zeile.remove_prefix(anfang);
    if (zeile.substr(0, schluessel.size()) != schluessel) return {};
    zeile.remove_prefix(schluessel.size());

    std::string wert;
    if (!zeile.empty() && zeile.front() == '"') {
        bool zu = false;
        for (std::size_t i = 1; i < zeile.size() && !zu; ++i) {
            if (zeile[i] == '\\' && i + 1 < zeile.size())
                wert += zeile[++i];
            else if (zeile[i] == '"')
                zu = true;
            else
                wert += zeile[i];
        }
        if (!zu) return {};
    } else {
        wert = std::string(zeile.substr(0, zeile.find_first_of(" \t\r")));
    }

    if (wert.rfind("$HOME", 0) == 0 && (wert.size() == 5 || wert[5] == '/'))
        wert = heim + wert.substr(5);
    else if (wert.empty() || wert.front() != '/')
        return {};
    while (wert.size() > 1 && wert.back() == '/') wert.pop_back();
    return wert;
}

std::string ausBenutzerOrdnern(const std::string& heim) {
    std::string konfig = umgebungLesen("XDG_CONFIG_HOME");
    if (konfig.empty() || konfig.front() != '/') konfig = heim + "/.config";
    std::ifstream ein(konfig + "/user-dirs.dirs");
    std::string zeile, gefunden;
    while (std::getline(ein, zeile)) {
        std::string wert = dokumenteZeile(zeile, heim);
        if (!wert.empty()) gefunden = wert;  // as in the shell: the last assignment wins
    }
    return gefunden;
}

}  // namespace

std::string dokumenteOrdner(const std::string& heim) {
    if (std::string d = ausBenutzerOrdnern(heim); !d.empty()) return d;
    std::string umgebung = umgebungLesen("XDG_DOCUMENTS_DIR");
    if (!umgebung.empty() && umgebung.front() == '/') return umgebung;
    return heim + "/Documents";
}

bool leereDateiSchreiben(const std::string& pfad) {
    int fd = ::open(pfad.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    return ::close(fd) == 0;
}

}  // namespace kvl
