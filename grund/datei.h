#pragma once
// Whole-file reads and writes for the files the launcher keeps, and the one
// writer that makes a file appear only once it is complete and on the disk.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kvl {

/// Reads the whole file; false when it is missing or unreadable.
bool dateiLesen(const std::string& pfad, std::string& inhalt);

/// A file written under a fresh name and then put in place: renamed onto its
/// final name (flushed, folder flushed too) or kept under its own name.
/// Owns the file: until it is put in place, the destructor closes and deletes
/// it, whatever path is taken. Move-only.
class TeilDatei {
  public:
    TeilDatei();
    ~TeilDatei();
    TeilDatei(TeilDatei&& andere) noexcept;
    TeilDatei& operator=(TeilDatei&& andere) noexcept;
    TeilDatei(const TeilDatei&) = delete;
    TeilDatei& operator=(const TeilDatei&) = delete;

    /// Creates `pfad` as a new file, never over an existing file or a link.
    /// `modus`: exactly this mode from the first moment (a secret is never
    /// readable by others); none: 0644 less the umask. False when anything of
    /// that name exists or the folder is not writable.
    bool anlegen(const std::filesystem::path& pfad, std::optional<unsigned> modus = std::nullopt);
    /// Appends all `n` bytes; false on any write error (a full disk too).
    bool schreiben(const char* daten, std::size_t n);
    bool schreiben(std::string_view daten) { return schreiben(daten.data(), daten.size()); }
    /// Flushes the content to the disk and closes the file; false when the
    /// flush or the close failed (a late error of the disk shows up here).
    bool abschliessen();
    /// Renames the closed file onto `ziel` in the same folder, replacing an
    /// older file of that name in one step, and flushes the folder so the new
    /// name survives a crash. On success the file is no longer deleted.
    bool umbenennen(const std::filesystem::path& ziel);
    /// Keeps the closed file under the name it was created with.
    bool behalten();

  private:
    struct Innen;  ///< descriptor and state; defined in the platform file
    std::unique_ptr<Innen> innen_;
};

/// Creates `pfad` exclusively (never over an existing file or a link) with
/// `modus`, writes `inhalt` and flushes it to disk. On failure it removes
/// what it created, and never a file that was there before.
bool dateiNeu(const std::string& pfad, std::string_view inhalt, unsigned modus);

/// Replaces the file with `inhalt` in one step: written to a fresh temporary
/// file in the same folder (created with `modus`, so a secret is never
/// readable by others, not even for a moment), flushed, then renamed over the
/// old file and the folder flushed. Readers see the old or the new content,
/// never a torn file; on failure the old file stays and nothing is left behind.
bool dateiErsetzen(const std::string& pfad, const std::string& inhalt, unsigned modus);

/// Creates `pfad` and missing parents with `modus` (the new folders only).
bool ordnerAnlegen(const std::string& pfad, unsigned modus);

}  // namespace kvl
