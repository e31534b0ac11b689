#pragma once
// Running a small system tool for its output (the wireless name look-up).

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace kvl {

/// Runs `programm` (a full path) with `argumente`, without a terminal or
/// console window and with the C locale, and returns its standard output
/// (standard error is dropped). Nothing when it cannot start, exits with a
/// code other than 0, or is still running after `grenze`; then it is killed
/// with everything it started.
std::optional<std::string> werkzeugAusgabe(const std::string& programm,
                                           const std::vector<std::string>& argumente,
                                           std::chrono::milliseconds grenze);

}  // namespace kvl
