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
#include "grund/kind.h"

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

/// The child's environment for `modus`, built from `basis`. In mode "askpass"
/// it counts the run in `s.laufNr` and puts the marker path of this run
/// ("marke-" + number in `s.arb`) into `marke`; otherwise `marke` is cleared.
Umgebung laufUmgebung(Einstellungen& s, Umgebung basis, std::string_view modus,
                      const std::string& passwort, std::string& marke);

}  // namespace kvl
