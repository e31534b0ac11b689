// The hand-over channel is a Unix socket named after the version and the
// user, in XDG_RUNTIME_DIR or else the temporary folder. A file socket (not
// the abstract namespace) scopes it like a desktop session: a private
// runtime or temporary folder gives a separate session, which is also how
// tests run several launchers side by side. A second start connects and
// writes one byte.

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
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
std::string lauscherPfad;

std::string socketPfad() {
    std::string ordner = umgebungLesen("XDG_RUNTIME_DIR");
    if (ordner.empty()) {
        std::error_code ec;
        ordner = std::filesystem::temp_directory_path(ec).string();
        if (ec || ordner.empty()) ordner = "/tmp";
    }
    return ordner + "/korvalo-starter-" + version + "-" + std::to_string(::getuid()) + ".sock";
}

bool adresseBauen(const std::string& pfad, sockaddr_un& a) {
    std::memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    if (pfad.size() >= sizeof a.sun_path) return false;
    std::memcpy(a.sun_path, pfad.data(), pfad.size());
    return true;
}

// True when a running launcher took the hand-over.
bool anklopfen(const sockaddr_un& a) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool da = ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    if (da) {
        char eins = 1;
        (void)!::write(fd, &eins, 1);
    }
    ::close(fd);
    return da;
}

}  // namespace

bool ersteInstanz() {
    const std::string pfad = socketPfad();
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
        return true;  // runs without single-instance protection
    }
    lauscher = fd;
    lauscherPfad = pfad;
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
            (void)!::read(c, &b, 1);
            ::close(c);
            oeffnen();
        }
    }).detach();
}

void instanzFreigeben() {
    if (!lauscherPfad.empty()) ::unlink(lauscherPfad.c_str());
}

}  // namespace kvl
