#pragma once
// Network namespaces and small TCP peers for the network and relay tests.
// The test process runs in a network namespace of its own (netz_main.cpp):
// it plays the PC; devices, routers and phones are further namespaces joined
// to it by veth pairs. Nothing leaves this machine, and everything is gone
// when the processes holding the namespaces end.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kvl::test {

/// Runs `befehl` with /bin/sh; its exit code.
int sh(const std::string& befehl);
/// Runs `befehl` with /bin/sh; its standard output.
std::string shAusgabe(const std::string& befehl);

/// A network namespace held by a sleeping child process.
class Netzraum {
  public:
    Netzraum();
    ~Netzraum();
    Netzraum(const Netzraum&) = delete;
    Netzraum& operator=(const Netzraum&) = delete;
    pid_t pid() const { return pid_; }
    /// `befehl` prefixed so that it runs inside this namespace.
    std::string in(const std::string& befehl) const;
    /// Joins this namespace to the test's by a veth pair: `aussen` with
    /// `aussenAdresse` (CIDR) in the test's namespace, "eth0" with
    /// `innenAdresse` inside; both up, and lo inside too.
    void verbinden(const std::string& aussen, const std::string& aussenAdresse,
                   const std::string& innenAdresse);
    /// Starts `argv` inside in the background; ended by the destructor.
    void starten(const std::vector<std::string>& argv);

  private:
    pid_t pid_ = -1;
    std::vector<pid_t> kinder_;
};

/// A TCP server for the relay's far side, on `adresse`:`port` (0: any).
/// Kinds: "echo" sends back what it reads; "antwort" reads to the end of the
/// stream and then answers "gelesen N" and closes.
class Geraet {
  public:
    Geraet(const std::string& art, const std::string& adresse, int port = 0);
    ~Geraet();
    Geraet(const Geraet&) = delete;
    Geraet& operator=(const Geraet&) = delete;
    int port() const { return port_; }
    std::string ziel() const { return adresse_ + ":" + std::to_string(port_); }
    /// Connections accepted so far.
    int angenommen() const { return angenommen_; }

  private:
    void bedienen(int fd);
    std::string art_, adresse_;
    int port_ = 0, hoerer_ = -1;
    std::atomic<int> angenommen_{0};
    std::mutex mu_;
    std::vector<int> offen_;
    std::vector<std::thread> faeden_;
    std::thread annehmen_;
};

/// A TCP client socket: bound to `von` (empty: any), connected to
/// `adresse`:`port`; every receive gives up after 20 s.
class Klient {
  public:
    Klient(const std::string& von, const std::string& adresse, int port);
    ~Klient();
    Klient(const Klient&) = delete;
    Klient& operator=(const Klient&) = delete;
    bool verbunden() const { return verbunden_; }
    bool senden(const std::string& t);
    void schreibEnde();  ///< half-close: shut down the sending direction
    /// Up to `n` bytes: what arrives first; empty at end of stream or error.
    std::string lesen(std::size_t n = 65536);
    /// Everything up to the end of the stream.
    std::string alles();
    /// True when the peer ended the stream (or reset it) within `frist`.
    bool endeBinnen(std::chrono::milliseconds frist);
    int fd() const { return fd_; }

  private:
    int fd_ = -1;
    bool verbunden_ = false;
};

/// Waits until `adresse`:`port` accepts connections; false after `frist`.
bool wartenAufPort(const std::string& adresse, int port, std::chrono::milliseconds frist);

/// True once `bedingung` holds; false when `frist` passes first (polls every 10 ms).
template <typename F>
bool warten(F bedingung, std::chrono::milliseconds frist) {
    auto ende = std::chrono::steady_clock::now() + frist;
    while (!bedingung()) {
        if (std::chrono::steady_clock::now() > ende) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace kvl::test
