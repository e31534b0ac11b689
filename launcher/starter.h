#pragma once
// The one launcher state record shared by every request handler and task.

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kvl {

class Weiterleitung;  // the port relay, net/weiter.h

/// Built once at start-up and alive until the process exits.
/// Lock order: sshMu before mu before the relay's own lock, never the reverse.
struct Starter {
    std::mutex mu;  ///< guards gemerkt, vurl, vip, letzte, aktiv, laufNr, konsole; held briefly
    std::mutex
        sshMu;  ///< serialises every OpenSSH run that logs in or touches keys; held for minutes

    bool konsole = false;                        ///< the root password is typed into the console
    std::map<std::string, std::string> gemerkt;  ///< device address -> root password, memory only
    std::string vurl;                            ///< device page address of the current connection
    std::string vip;                             ///< device address of the current connection
    std::int64_t letzte = 0;                     ///< last sign of life of the page, Unix ns
    int aktiv = 0;                               ///< HTTP requests inside the handler
    int laufNr = 0;                              ///< password helper runs so far (marker names)

    int port = 0;                ///< bound loopback port
    std::string token;           ///< 32 lower-case hex characters
    std::string arb;             ///< work folder of this run
    std::string askpass;         ///< password helper program; empty in console mode
    std::string ssh;             ///< full path of ssh
    std::string keygen;          ///< full path of ssh-keygen; empty when missing
    std::string heim;            ///< home folder
    std::string sshd;            ///< heim/.ssh
    std::string kh;              ///< known-hosts file of the launcher
    std::string letzteD;         ///< remembered-devices file
    std::string einD;            ///< settings file of the page
    std::string schl;            ///< PC key file (public half: + ".pub")
    int web = 80;                ///< device web port probed by the diagnosis
    std::string fern;            ///< install command sent to the device
    std::int64_t ruheSek = 300;  ///< idle limit of the watchdog

    /// The port relay; made on its first switch-on (net/weiter.cpp), lives as long as the record.
    std::shared_ptr<Weiterleitung> weiter;

    /// Serialises the read-change-write of the remembered-devices file.
    std::mutex letzteDateiMu;

    /// Sets `heim` and the files of the launcher in its .ssh folder
    /// (sshd, kh, letzteD, einD, schl).
    void heimSetzen(const std::string& heimOrdner);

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

/// The built-in version, shown in the banner and reported by `zustand`.
inline constexpr const char* version = "0.85i";

}  // namespace kvl
