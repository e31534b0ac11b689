#pragma once
// The one runner for the OpenSSH tools. ssh and ssh-keygen run as children
// with an argument vector (never a shell); the root password reaches ssh
// through the launcher's own executable started as password helper, never
// through a command line, a file or a terminal.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "grund/einstellungen.h"

namespace kvl {

/// Outcome of one tool run.
struct LaufErgebnis {
    int code = 0;          ///< exit status 0..255; 124 killed at the time-out; 127 not started
    std::string ausgabe;   ///< everything on stdout, one "\n", everything on stderr; not cut
    bool gefragt = false;  ///< the password helper ran during this run (mode "askpass" only)
};

/// Password modes of `lauf`; any other text behaves like `modusStill`.
inline constexpr std::string_view modusAskpass = "askpass";  ///< ssh asks the password helper
inline constexpr std::string_view modusKonsole = "konsole";  ///< ssh asks on the console itself
inline constexpr std::string_view modusStill = "still";      ///< no password (keys, ssh-keygen)

/// Runs `programm` (full path) with `argumente` and waits for it.
/// `eingabe`: written whole to the child's stdin, which is then closed; none
/// gives the child an empty stdin. `frist`: after it the child and its process
/// group are killed (`code` 124, output so far kept). After the child ended,
/// output still held open by a process it started is awaited at most 2 s.
/// `passwort` is handed to the helper in mode "askpass" only.
/// Children never get the launcher's descriptors; outside mode "konsole" they
/// have no terminal, so ssh cannot prompt anywhere but through the helper.
/// Callers serialise runs that log in or touch keys (the state's `sshMu`).
/// Blocks the calling thread for at most `frist` plus 2 s.
LaufErgebnis lauf(Einstellungen& s, const std::string& programm,
                  const std::vector<std::string>& argumente,
                  const std::optional<std::string>& eingabe, std::string_view modus,
                  std::chrono::milliseconds frist, const std::string& passwort = {});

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

/// The child's environment for `modus`, built from `basis`. In mode "askpass"
/// it counts the run in `s.laufNr` and puts the marker path of this run
/// ("marke-" + number in `s.arb`) into `marke`; otherwise `marke` is cleared.
Umgebung laufUmgebung(Einstellungen& s, Umgebung basis, std::string_view modus,
                      const std::string& passwort, std::string& marke);

/// How waiting for a finished child went, in platform-neutral form.
struct WarteErgebnis {
    bool beendet = false;   ///< the child's exit state is known
    int code = -1;          ///< its exit code; negative when it died of a signal
    bool ioFehler = false;  ///< waiting or collecting its output failed
};

/// The exit status `lauf` reports for a finished child: its exit code; 255
/// when it died of a signal, its state is unknown or collecting its output
/// failed while it exited with 0.
int rueckgabe(const WarteErgebnis& w);

}  // namespace kvl
