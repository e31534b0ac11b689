#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "codes/schluesseldatei.h"

namespace kvl {

bool neuSchreibenExklusiv(const std::string& pfad, std::string_view inhalt, unsigned modus) {
    int fd = ::open(pfad.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, modus);
    if (fd < 0) return false;  // not ours: never removed here
    bool gut = true;
    for (std::size_t fertig = 0; gut && fertig < inhalt.size();) {
        ssize_t n = ::write(fd, inhalt.data() + fertig, inhalt.size() - fertig);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            gut = false;
        else
            fertig += static_cast<std::size_t>(n);
    }
    gut = (::close(fd) == 0) && gut;
    if (!gut) ::unlink(pfad.c_str());
    return gut;
}

}  // namespace kvl
