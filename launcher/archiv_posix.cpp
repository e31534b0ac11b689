// The archive's files on POSIX, and the Documents folder of the desktop's
// user-dirs configuration.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string_view>

#include "launcher/archiv.h"
#include "launcher/archiv_ablage.h"
#include "launcher/umgebung.h"

namespace kvl {

const char pfadTrenner = '/';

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

bool allesSchreiben(int fd, const char* daten, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, daten, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        daten += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

std::string ordnerVon(const std::string& pfad) {
    auto ende = pfad.find_last_of('/');
    if (ende == std::string::npos) return ".";
    return ende == 0 ? "/" : pfad.substr(0, ende);
}

}  // namespace

std::string dokumenteOrdner(const std::string& heim) {
    if (std::string d = ausBenutzerOrdnern(heim); !d.empty()) return d;
    std::string umgebung = umgebungLesen("XDG_DOCUMENTS_DIR");
    if (!umgebung.empty() && umgebung.front() == '/') return umgebung;
    return heim + "/Documents";
}

// Each full window of the file goes to the disk while the upload still runs.
constexpr off_t rueckFenster = 8 << 20;

struct TeilDatei::Innen {
    std::string pfad;
    int fd = -1;
    bool abgelegt = false;
    off_t geschrieben = 0;  // bytes in the file
    off_t angestossen = 0;  // bytes handed to the disk so far

    // Starts the disk write of each full window while the upload still runs,
    // without waiting for it: the final flush then finds most of the backup
    // already written instead of all of it.
    void rueckschreiben() {
#ifdef __linux__
        while (geschrieben - angestossen >= rueckFenster) {
            ::sync_file_range(fd, angestossen, rueckFenster, SYNC_FILE_RANGE_WRITE);
            angestossen += rueckFenster;
        }
#endif
    }
};

TeilDatei::TeilDatei() : innen_(std::make_unique<Innen>()) {}

TeilDatei::~TeilDatei() {
    if (innen_->fd >= 0) ::close(innen_->fd);
    if (!innen_->pfad.empty() && !innen_->abgelegt) ::unlink(innen_->pfad.c_str());
}

bool TeilDatei::anlegen(const std::string& pfad) {
    int fd = ::open(pfad.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    innen_->pfad = pfad;
    innen_->fd = fd;
    return true;
}

bool TeilDatei::schreiben(const char* daten, std::size_t n) {
    if (innen_->fd < 0 || !allesSchreiben(innen_->fd, daten, n)) return false;
    innen_->geschrieben += static_cast<off_t>(n);
    innen_->rueckschreiben();
    return true;
}

bool TeilDatei::abschliessen() {
    if (innen_->fd < 0) return false;
    bool gut = ::fsync(innen_->fd) == 0;
    gut = ::close(innen_->fd) == 0 && gut;
    innen_->fd = -1;
    return gut;
}

bool TeilDatei::umbenennen(const std::string& ziel) {
    if (innen_->fd >= 0 || innen_->pfad.empty()) return false;
    if (::rename(innen_->pfad.c_str(), ziel.c_str()) != 0) return false;
    innen_->abgelegt = true;
    // The file's bytes are already on the disk; this makes the new name
    // durable too. A folder that cannot be flushed changes nothing for the
    // copy that is now in place.
    int ordner = ::open(ordnerVon(ziel).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (ordner >= 0) {
        ::fsync(ordner);
        ::close(ordner);
    }
    return true;
}

bool leereDateiSchreiben(const std::string& pfad) {
    int fd = ::open(pfad.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    return ::close(fd) == 0;
}

}  // namespace kvl
