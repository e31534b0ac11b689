#pragma once
// The one launcher state record shared by every request handler and task.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

#include "grund/einstellungen.h"
#include "launcher/verbindung.h"

namespace kvl {

/// Built once at start-up and alive until the process exits: the start-up
/// settings and what changes while the launcher runs.
/// Lock order: sshMu before mu before the connection's lock before the
/// relay's own lock, never the reverse.
struct Starter : Einstellungen {
    std::mutex mu;  ///< guards letzte, aktiv, konsole; held briefly
    std::mutex
        sshMu;  ///< serialises every OpenSSH run that logs in or touches keys; held for minutes

    bool konsole = false;     ///< the root password is typed into the console
    std::int64_t letzte = 0;  ///< last sign of life of the page, Unix ns
    int aktiv = 0;            ///< HTTP requests inside the handler

    /// The current connection, its remembered passwords and the port relay.
    Verbindung verbindung;

    /// Serialises the read-change-write of the remembered-devices file.
    std::mutex letzteDateiMu;

    /// Ends the launcher with `code`; the first call wins, later ones do
    /// nothing. Never blocks; safe from any thread (not from a signal handler).
    void beenden(int code);
    /// Blocks until `beenden` was called; returns its code.
    int aufEndeWarten();

  private:
    std::mutex endeMu;
    std::condition_variable endeCv;
    std::optional<int> ende;
};

}  // namespace kvl
