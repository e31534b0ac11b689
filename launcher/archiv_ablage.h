#pragma once
// The platform part of the customer archive: a backup file that appears
// under its final name only once it is complete and on the disk.

#include <cstddef>
#include <memory>
#include <string>

namespace kvl {

/// The separator between a folder and a name in the archive's paths.
extern const char pfadTrenner;

/// A partial backup file. The owner creates it under a fresh name, writes
/// it, flushes it and renames it onto the final name; until the rename
/// succeeds the destructor closes and deletes it, whatever path is taken.
class TeilDatei {
  public:
    TeilDatei();
    ~TeilDatei();
    TeilDatei(const TeilDatei&) = delete;
    TeilDatei& operator=(const TeilDatei&) = delete;

    /// Creates `pfad` as a new file (mode 0644 less the umask); false when
    /// anything of that name already exists or the folder is not writable.
    bool anlegen(const std::string& pfad);
    /// Appends all `n` bytes; false on any write error (a full disk too).
    bool schreiben(const char* daten, std::size_t n);
    /// Flushes the content to the disk and closes the file; false when the
    /// flush or the close failed (a late error of the disk shows up here).
    bool abschliessen();
    /// Renames the closed file onto `ziel` in the same folder, replacing an
    /// older file of that name in one step, and flushes the folder so the
    /// new name survives a crash. On success the file is no longer deleted.
    bool umbenennen(const std::string& ziel);

  private:
    struct Innen;
    std::unique_ptr<Innen> innen_;
};

/// Creates the empty file `pfad` or truncates it (mode 0644 less the umask
/// when new); false on failure.
bool leereDateiSchreiben(const std::string& pfad);

}  // namespace kvl
