#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "grund/datei.h"

namespace kvl {

namespace {
// A file that grows past this many bytes is sent to the disk piece by piece
// while it is written (see TeilDatei::schreiben).
constexpr off_t schreibVoraus = 8 << 20;
}  // namespace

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

struct TeilDatei::Innen {
    std::filesystem::path pfad;  ///< empty until created
    int fd = -1;
    bool abgelegt = false;  ///< put in place: no longer ours to delete
    off_t geschrieben = 0;  ///< bytes appended so far
    off_t unterwegs = 0;    ///< bytes up to here are on their way to the disk
};

TeilDatei::TeilDatei() : innen_(std::make_unique<Innen>()) {}

TeilDatei::~TeilDatei() {
    if (!innen_) return;  // moved from
    if (innen_->fd >= 0) ::close(innen_->fd);
    if (!innen_->pfad.empty() && !innen_->abgelegt) ::unlink(innen_->pfad.c_str());
}

TeilDatei::TeilDatei(TeilDatei&& andere) noexcept = default;

bool TeilDatei::anlegen(const std::filesystem::path& pfad, std::optional<unsigned> modus) {
    if (!innen_ || !innen_->pfad.empty()) return false;
    const int fd = ::open(pfad.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                          modus ? *modus : 0644);
    if (fd < 0) return false;  // not ours: never removed here
    innen_->pfad = pfad;
    innen_->fd = fd;
    // The umask must not widen or narrow a mode that was asked for.
    return !modus || ::fchmod(fd, *modus) == 0;
}

bool TeilDatei::schreiben(const char* daten, std::size_t n) {
    if (!innen_ || innen_->fd < 0) return false;
    while (n > 0) {
        ssize_t w = ::write(innen_->fd, daten, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        daten += w;
        n -= static_cast<std::size_t>(w);
        innen_->geschrieben += w;
    }
#ifdef __linux__
    // Write-behind: a large file goes to the disk while it is still coming
    // in, so that the disk works beside the network and the final flush
    // finds only the last piece left, instead of a whole backup the system
    // held in memory (it starts writing only at a tenth of the memory) and
    // a progress bar that stands at its end for as long as the disk needs.
    // This only starts the writing; abschliessen() still waits for all of it.
    if (innen_->geschrieben - innen_->unterwegs >= schreibVoraus) {
        ::sync_file_range(innen_->fd, innen_->unterwegs, innen_->geschrieben - innen_->unterwegs,
                          SYNC_FILE_RANGE_WRITE);
        innen_->unterwegs = innen_->geschrieben;
    }
#endif
    return true;
}

bool TeilDatei::abschliessen() {
    if (!innen_ || innen_->fd < 0) return false;
    bool gut = ::fsync(innen_->fd) == 0;
    gut = ::close(innen_->fd) == 0 && gut;
    innen_->fd = -1;
    return gut;
}

bool TeilDatei::umbenennen(const std::filesystem::path& ziel) {
    if (!innen_ || innen_->fd >= 0 || innen_->pfad.empty() || innen_->abgelegt) return false;
    if (::rename(innen_->pfad.c_str(), ziel.c_str()) != 0) return false;
    innen_->abgelegt = true;
    // The file's bytes are already on the disk; this makes the new name
    // durable too. A folder that cannot be flushed changes nothing for the
    // copy that is now in place.
    std::filesystem::path ordner = ziel.parent_path();
    if (ordner.empty()) ordner = ".";
    int fd = ::open(ordner.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    return true;
}

bool TeilDatei::behalten() {
    if (!innen_ || innen_->fd >= 0 || innen_->pfad.empty()) return false;
    innen_->abgelegt = true;
    return true;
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
