#pragma once
// Whole-file reads and writes for the small files the launcher keeps.

#include <string>
#include <string_view>

namespace kvl {

/// Reads the whole file; false when it is missing or unreadable.
bool dateiLesen(const std::string& pfad, std::string& inhalt);

/// Creates `pfad` exclusively (never over an existing file or a link) with
/// `modus`, writes `inhalt` and flushes it to disk. On failure it removes
/// what it created, and never a file that was there before.
bool dateiNeu(const std::string& pfad, std::string_view inhalt, unsigned modus);

/// Replaces the file with `inhalt` in one step: written to a fresh temporary
/// file in the same folder (created with `modus`, so a secret is never
/// readable by others, not even for a moment), flushed, then renamed over the
/// old file. Readers see the old or the new content, never a torn file; on
/// failure the old file stays and nothing is left behind.
bool dateiErsetzen(const std::string& pfad, const std::string& inhalt, unsigned modus);

/// Creates `pfad` and missing parents with `modus` (the new folders only).
bool ordnerAnlegen(const std::string& pfad, unsigned modus);

}  // namespace kvl
