#include <limits.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "grund/system.h"
#include "grund/umgebung.h"

namespace kvl {

const char* plattform() {
#if defined(__APPLE__)
    return "macos";
#else
    return "linux";
#endif
}

std::string hostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

std::string arbeitsordnerAnlegen() {
    std::error_code ec;
    std::string temp = std::filesystem::temp_directory_path(ec).string();
    if (ec || temp.empty()) temp = "/tmp";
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
    std::string puffer(groesse > 0 ? static_cast<std::size_t>(groesse) : 16384, '\0');
    struct passwd pw {};
    struct passwd* gefunden = nullptr;
    if (::getpwuid_r(::geteuid(), &pw, puffer.data(), puffer.size(), &gefunden) != 0 || !gefunden)
        return {};
    return pw.pw_name ? std::string(pw.pw_name) : std::string();
}

void prozessEinrichten() {
    ::signal(SIGPIPE, SIG_IGN);
    rlimit grenze{};
    if (::getrlimit(RLIMIT_NOFILE, &grenze) == 0 && grenze.rlim_cur < grenze.rlim_max) {
        grenze.rlim_cur = grenze.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &grenze);
    }
}

long deskriptorGrenze() {
    rlimit grenze{};
    if (::getrlimit(RLIMIT_NOFILE, &grenze) != 0 || grenze.rlim_cur == RLIM_INFINITY)
        return 1 << 20;
    return static_cast<long>(std::min<rlim_t>(grenze.rlim_cur, 1 << 20));
}

}  // namespace kvl
