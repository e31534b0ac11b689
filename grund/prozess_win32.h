#pragma once
// Starting a child process on Windows the way every runner of the launcher
// needs it: an argument vector quoted for the child's command-line parser,
// exactly the three standard handles inherited (no socket of ours), no
// console window unless asked, and a job object that kills the child with
// everything it started. Only `_win32.cpp` files include this.

#include <optional>
#include <string>
#include <vector>

#include "grund/windows_win32.h"

namespace kvl {

/// A started child and the job that holds it and its descendants. The job
/// kills them all when it is closed, so no path leaves a process behind.
struct Kindprozess {
    Griff prozess;
    Griff job;
    /// Ends the child and every process it started, with exit code `code`.
    void toeten(UINT code) const;
};

/// How the child is started.
struct Startauftrag {
    std::string programm;                ///< full path
    std::vector<std::string> argumente;  ///< without the program name
    /// Whole environment ("NAME=value" entries); empty: the launcher's own.
    std::vector<std::string> umgebung;
    HANDLE ein = nullptr, aus = nullptr, err = nullptr;  ///< made inheritable here
    bool fenster = false;  ///< shares the launcher's console instead of having none
};

/// Starts the child (suspended until it is in its job); nothing and the
/// error text in `fehler` when that fails.
std::optional<Kindprozess> prozessStarten(const Startauftrag& a, std::string& fehler);

/// The command line for `argumente` (program first) that the C runtime's
/// parser splits back into exactly these arguments.
std::wstring befehlszeile(const std::vector<std::wstring>& argumente);

/// A handle on the NUL device for reading or writing, not inheritable.
Griff nulGeraet(bool schreiben);

}  // namespace kvl
