#pragma once
// The one runner for child processes: a program with an argument vector
// (never a shell), its own environment, stdin fed from a block, stdout and
// stderr collected whole, a time limit that kills the child with everything it
// started. The ssh runner and the system tools both start their children here.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvl {

/// A process environment: entries "NAME=value" in order.
using Umgebung = std::vector<std::string>;

/// The launcher's own environment as it is now.
Umgebung eigeneUmgebung();

/// `u` without every entry whose upper-cased text begins with an upper-cased
/// name of `namen` followed by "=" (Windows names ignore case, so an inherited
/// "kvl_passwort=" must go too).
Umgebung umgebungOhne(Umgebung u, const std::vector<std::string>& namen);

/// The value of the first entry of `u` named `name` (letter case ignored);
/// empty when there is none.
std::string umgebungWert(const Umgebung& u, std::string_view name);

/// What to run and how.
struct KindAuftrag {
    std::string programm;                ///< full path
    std::vector<std::string> argumente;  ///< without the program name
    Umgebung umgebung;                   ///< the child's whole environment
    std::optional<std::string> eingabe;  ///< stdin block, closed after it; none: empty stdin
    bool konsole = false;                ///< shares the launcher's terminal instead of having none
    std::chrono::milliseconds frist{0};  ///< then the child and its process group are killed
};

/// How one child run ended.
struct KindErgebnis {
    int code = 0;           ///< exit status 0..255; 124 killed at the time-out; 127 not started
    bool gestartet = true;  ///< false: it never ran (code 127), `err` says why
    std::string aus;        ///< everything on stdout; not cut
    std::string err;        ///< everything on stderr
};

/// Runs the child to its end or time-out and waits for it. After the child
/// ended, output still held open by a process it started is awaited at most
/// 2 s. Children never get the launcher's descriptors; outside `konsole` they
/// have no terminal. Blocks the calling thread for at most `frist` plus 2 s.
KindErgebnis kindLaufen(const KindAuftrag& auftrag);

/// How waiting for a finished child went, in platform-neutral form.
struct WarteErgebnis {
    bool beendet = false;   ///< the child's exit state is known
    int code = -1;          ///< its exit code; negative when it died of a signal
    bool ioFehler = false;  ///< waiting or collecting its output failed
};

/// The exit status reported for a finished child: its exit code; 255 when it
/// died of a signal, its state is unknown or collecting its output failed
/// while it exited with 0.
int rueckgabe(const WarteErgebnis& w);

}  // namespace kvl
