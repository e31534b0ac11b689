#pragma once
// The start-up settings of the launcher: paths, tools and numbers fixed once
// before the first request. Every subsystem reads them; only start-up writes.

#include <atomic>
#include <cstdint>
#include <string>

namespace kvl {

/// Filled by start-up and alive until the process exits. The launcher's
/// state record (launcher/starter.h) extends it with what changes at run time.
struct Einstellungen {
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

    /// Password helper runs so far; numbers the marker file of each run.
    std::atomic<int> laufNr = 0;

    /// Sets `heim` and the files of the launcher in its .ssh folder
    /// (sshd, kh, letzteD, einD, schl).
    void heimSetzen(const std::string& heimOrdner);
};

}  // namespace kvl
