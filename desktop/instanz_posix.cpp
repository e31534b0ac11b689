// The hand-over channel is a Unix socket named after the version, in a
// folder that only this user owns: XDG_RUNTIME_DIR, or else
// "korvalo-starter-" + uid in the temporary folder, made 0700. A file socket
// (not the abstract namespace) scopes it like a desktop session: a private
// runtime or temporary folder gives a separate session, which is also how
// tests run several launchers side by side. A second start connects and
// writes one byte. Only a peer of the same user counts on either side; a
// folder that another user owns or could write to, or a link in its place,
// is not used, and the launcher runs as the first instance.

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "desktop/instanz.h"
#include "grund/umgebung.h"
#include "grund/version.h"

namespace kvl {

namespace {

int lauscher = -1;
std::string lauscherPfad, lauscherOrdner;

// A real folder (no link) of this user that nobody else may write to.
bool nurMeiner(const std::string& ordner) {
    struct stat st;
    return ::lstat(ordner.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
}

// The folder for the socket; empty when there is no safe one. `eigener`
// tells the launcher's own folder in the temporary folder, which goes again
// with the last launcher that used it.
std::string socketOrdner(bool& eigener) {
    eigener = false;
    std::string laufzeit = umgebungLesen("XDG_RUNTIME_DIR");
    if (!laufzeit.empty() && nurMeiner(laufzeit)) return laufzeit;
    std::error_code ec;
    std::string temp = std::filesystem::temp_directory_path(ec).string();
    if (ec || temp.empty()) temp = "/tmp";
    const std::string ordner = temp + "/korvalo-starter-" + std::to_string(::getuid());
    if (::mkdir(ordner.c_str(), 0700) != 0 && errno != EEXIST) return "";
    if (!nurMeiner(ordner)) return "";
    eigener = true;
    return ordner;
}

bool adresseBauen(const std::string& pfad, sockaddr_un& a) {
    std::memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    if (pfad.size() >= sizeof a.sun_path) return false;
    std::memcpy(a.sun_path, pfad.data(), pfad.size());
    return true;
}

bool gleicherNutzer(int fd) {
    ucred c{};
    socklen_t n = sizeof c;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &c, &n) == 0 && n == sizeof c &&
           c.uid == ::getuid();
}

// True when a running launcher of this user took the hand-over.
bool anklopfen(const sockaddr_un& a) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool da =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 && gleicherNutzer(fd);
    if (da) {
        char eins = 1;
        (void)!::write(fd, &eins, 1);
    }
    ::close(fd);
    return da;
}

}  // namespace

bool ersteInstanz() {
    bool eigener;
    const std::string ordner = socketOrdner(eigener);
    if (ordner.empty()) return true;  // runs without single-instance protection
    const std::string pfad = ordner + "/korvalo-starter-" + version + ".sock";
    sockaddr_un a;
    if (!adresseBauen(pfad, a)) return true;
    if (anklopfen(a)) return false;
    ::unlink(pfad.c_str());  // left over from a launcher that crashed
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return true;
    mode_t alt = ::umask(077);  // only this user may knock
    bool gut =
        ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 8) == 0;
    ::umask(alt);
    if (!gut) {
        ::close(fd);
        return true;
    }
    lauscher = fd;
    lauscherPfad = pfad;
    if (eigener) lauscherOrdner = ordner;
    std::atexit(instanzFreigeben);  // also after a fatal start-up error
    return true;
}

void instanzWarten(std::function<void()> oeffnen) {
    if (lauscher < 0) return;
    std::thread([oeffnen = std::move(oeffnen)] {
        for (;;) {
            int c = ::accept4(lauscher, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                return;
            }
            char b;
            bool meiner = gleicherNutzer(c) && ::read(c, &b, 1) == 1;
            ::close(c);
            if (meiner) oeffnen();
        }
    }).detach();
}

void instanzFreigeben() {
    if (lauscherPfad.empty()) return;
    ::unlink(lauscherPfad.c_str());
    if (!lauscherOrdner.empty()) ::rmdir(lauscherOrdner.c_str());  // stays while not empty
    lauscherPfad.clear();
}

}  // namespace kvl
