/*
 * POSIX answers to system.h: the Documents folder comes from the last valid line of
 * user-dirs.dirs, else from an absolute XDG_DOCUMENTS_DIR, else heim/Documents. The other
 * functions wrap gethostname, mkdtemp, a PATH walk, /proc/self/exe, getpwuid_r and the descriptor
 * rlimit.
 */
#include <limits.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

#include "grund/system.h"
#include "grund/umgebung.h"

namespace kvl {

namespace {

// The value of one line `XDG_DOCUMENTS_DIR="$HOME/…"` of user-dirs.dirs:
// a double-quoted shell word, either "$HOME" followed by a path or an
// absolute path. Anything else is not a usable folder: empty.
std::string dokumenteZeile(std::string_view zeile, const std::string& heim) {
    const std::string_view schluessel = "XDG_DOCUMENTS_DIR=";
    // Blanks and tabs may come before the key; a commented line fails the key test.
    auto anfang = zeile.find_first_not_of(" \t");
    if (anfang == std::string_view::npos) return {};
    zeile.remove_prefix(anfang);
    if (zeile.substr(0, schluessel.size()) != schluessel) return {};
    zeile.remove_prefix(schluessel.size());

    std::string wert;
    // Inside quotes a backslash takes the next byte literally, an unclosed quote rejects the line,
    // and any text after the closing quote is ignored.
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
        // Without quotes, the value ends at the first blank, tab or CR.
        wert = std::string(zeile.substr(0, zeile.find_first_of(" \t\r")));
    }

    // $HOME counts only as a whole word: "$HOME/Docs" with heim /home/u gives /home/u/Docs, while
    // "$HOMEX" is rejected as not absolute.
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
    // A missing file leaves the stream failed, so the loop is skipped and the result is empty.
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

const char* plattform() {
#if defined(__APPLE__)
    return "macos";
#else
    return "linux";
#endif
}

std::string hostName() {
    char name[HOST_NAME_MAX + 1] = {};
    // The zeroed buffer and the byte held back keep the name terminated even when it is truncated.
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

std::string arbeitsordnerAnlegen() {
    std::error_code ec;
    std::string temp = std::filesystem::temp_directory_path(ec).string();
    if (ec || temp.empty()) temp = "/tmp";
    // mkdtemp replaces the X's with random characters and creates the folder with mode 0700.
    std::string muster = temp + "/korvalo-XXXXXXXX";
    if (!::mkdtemp(muster.data())) return {};
    return muster;
}

std::string imPfadFinden(const std::string& programm) {
    std::istringstream pfade(umgebungLesen("PATH"));
    std::string ordner;
    while (std::getline(pfade, ordner, ':')) {
        if (ordner.empty()) continue;  // an empty entry would mean the current folder
        std::string kandidat = ordner + "/" + programm;
        struct stat st {};
        // Only executable regular files count, so a folder of the same name is passed over.
        if (::stat(kandidat.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::access(kandidat.c_str(), X_OK) == 0)
            return kandidat;
    }
    return {};
}

std::string eigenesProgramm() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}

std::string kontoName() {
    long groesse = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when there is no fixed size; 16384 bytes are used then.
    std::string puffer(groesse > 0 ? static_cast<std::size_t>(groesse) : 16384, '\0');
    struct passwd pw {};
    struct passwd* gefunden = nullptr;
    // An unknown user gives no error but a null result, hence both checks.
    if (::getpwuid_r(::geteuid(), &pw, puffer.data(), puffer.size(), &gefunden) != 0 || !gefunden)
        return {};
    return pw.pw_name ? std::string(pw.pw_name) : std::string();
}

void prozessEinrichten() {
    ::signal(SIGPIPE, SIG_IGN);
    rlimit grenze{};
    // A failing setrlimit leaves the soft limit as it was.
    if (::getrlimit(RLIMIT_NOFILE, &grenze) == 0 && grenze.rlim_cur < grenze.rlim_max) {
        grenze.rlim_cur = grenze.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &grenze);
    }
}

long deskriptorGrenze() {
    rlimit grenze{};
    // An unlimited or unreadable limit counts as 2^20 = 1048576, the same cap that applies to
    // finite limits.
    if (::getrlimit(RLIMIT_NOFILE, &grenze) != 0 || grenze.rlim_cur == RLIM_INFINITY)
        return 1 << 20;
    return static_cast<long>(std::min<rlim_t>(grenze.rlim_cur, 1 << 20));
}

}  // namespace kvl
