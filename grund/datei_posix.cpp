#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "grund/datei.h"
#include "grund/umgebung.h"

namespace kvl {

bool dateiLesen(const std::string& pfad, std::string& inhalt) {
    struct stat st {};
    if (::stat(pfad.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;  // a folder is no file
    std::ifstream ein(pfad, std::ios::binary);
    if (!ein) return false;
    std::ostringstream puffer;
    puffer << ein.rdbuf();
    if (ein.bad()) return false;
    inhalt = puffer.str();
    return true;
}

bool dateiNeu(const std::string& pfad, std::string_view inhalt, unsigned modus) {
    int fd = ::open(pfad.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, modus);
    if (fd < 0) return false;             // not ours: never removed here
    bool gut = ::fchmod(fd, modus) == 0;  // the umask must not widen or narrow the mode
    for (std::size_t fertig = 0; gut && fertig < inhalt.size();) {
        ssize_t n = ::write(fd, inhalt.data() + fertig, inhalt.size() - fertig);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            gut = false;
        else
            fertig += static_cast<std::size_t>(n);
    }
    gut = gut && ::fsync(fd) == 0;
    gut = (::close(fd) == 0) && gut;
    if (!gut) ::unlink(pfad.c_str());
    return gut;
}

bool dateiErsetzen(const std::string& pfad, const std::string& inhalt, unsigned modus) {
    const std::string teil = pfad + ".neu-" + zufallHex(6);
    if (!dateiNeu(teil, inhalt, modus)) return false;
    if (::rename(teil.c_str(), pfad.c_str()) == 0) return true;
    ::unlink(teil.c_str());
    return false;
}

bool ordnerAnlegen(const std::string& pfad, unsigned modus) {
    std::error_code ec;
    std::filesystem::path p(pfad);
    if (std::filesystem::is_directory(p, ec)) return true;
    if (p.has_parent_path() && p.parent_path() != p) ordnerAnlegen(p.parent_path().string(), modus);
    if (::mkdir(pfad.c_str(), modus) == 0) {
        ::chmod(pfad.c_str(), modus);
        return true;
    }
    return errno == EEXIST && std::filesystem::is_directory(p, ec);
}

}  // namespace kvl
