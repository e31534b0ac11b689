// The archive's files on POSIX.

#include <fcntl.h>
#include <unistd.h>

#include "launcher/archiv.h"
#include "launcher/archiv_ablage.h"

namespace kvl {

bool leereDateiSchreiben(const std::string& pfad) {
    int fd = ::open(pfad.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    return ::close(fd) == 0;
}

}  // namespace kvl
