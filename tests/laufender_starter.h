#pragma once
// A real launcher process for tests: its own port, home and temporary folder
// (so it is its own single-instance session), no browser; HTTP spoken over
// plain sockets so tests can send exactly the bytes they mean.

#include <netinet/in.h>
#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kvl::test {

using Umgebung = std::map<std::string, std::string>;

struct HttpAntwort {
    int status = 0;                           ///< 0 when no reply came
    std::map<std::string, std::string> kopf;  ///< header names lower-case
    std::vector<std::string> kopfNamen;       ///< in the order sent
    std::string koerper;
};

/// A fresh folder below /tmp, removed with everything in it by the destructor.
class TempOrdner {
  public:
    TempOrdner();
    ~TempOrdner();
    TempOrdner(const TempOrdner&) = delete;
    TempOrdner& operator=(const TempOrdner&) = delete;
    const std::string& pfad() const { return pfad_; }

  private:
    std::string pfad_;
};

class LaufenderStarter {
  public:
    /// Starts `korvalo` with `umgebung` added to (or, with an empty value,
    /// removed from) a minimal environment; waits for its page address.
    /// With `ausgabeRohr`, its console goes into a pipe whose reading end
    /// `rohr()` gives (and `ausgabe()` stays empty).
    explicit LaufenderStarter(std::map<std::string, std::string> umgebung = {},
                              bool ausgabeRohr = false);
    ~LaufenderStarter();
    LaufenderStarter(const LaufenderStarter&) = delete;
    LaufenderStarter& operator=(const LaufenderStarter&) = delete;

    bool laeuft() const { return port_ != 0; }
    int port() const { return port_; }
    const std::string& token() const { return token_; }
    const std::string& heim() const { return heim_.pfad(); }
    const std::string& temp() const { return temp_.pfad(); }
    pid_t pid() const { return pid_; }
    /// Under Wine: the launcher's Windows process id, by which the test tools
    /// find its window; empty when unknown.
    std::string windowsProzess() const;
    int rohr() const { return rohr_; }
    /// Closes the reading end of the console pipe, as a reader that quit would.
    void rohrSchliessen();
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

    /// An API call with the right host and token: GET without body, else POST
    /// with a JSON body.
    HttpAntwort api(const std::string& befehl, const std::optional<std::string>& json = {});
    /// Any request; `kopf` lines are sent as given (a Host line is added only
    /// when `mitHost`).
    HttpAntwort anfrage(const std::string& methode, const std::string& ziel,
                        const std::vector<std::string>& kopf, const std::string& koerper = "",
                        bool mitHost = true);
    /// Asks the launcher to end the way the system does: SIGTERM, or under
    /// Windows the WM_CLOSE that taskkill sends to its window.
    void beendenSenden();
    /// Waits for the process to end; its exit code, or nothing after `sekunden`.
    std::optional<int> aufEndeWarten(double sekunden);
    /// What the launcher printed so far.
    std::string ausgabe() const;

  private:
    TempOrdner heim_, temp_;
    TempOrdner werkzeug_;  // files of the Wine test tools
    std::string ausgabeDatei_;
    pid_t pid_ = -1;
    int rohr_ = -1;
    int port_ = 0;
    std::string token_;
    std::optional<int> code_;
};

/// Sends `roh` to 127.0.0.1:port and reads until the peer closes.
HttpAntwort rohSenden(int port, const std::string& roh);
/// Parses a raw HTTP reply.
HttpAntwort antwortLesen(const std::string& roh);
/// A free TCP port on 127.0.0.1 (bound and released).
int freierPort();
/// The IPv4 socket address of `adresse` (dotted; "0.0.0.0" for any) and `port`.
sockaddr_in ipv4Punkt(const std::string& adresse, int port);
/// A TCP connection to `adresse`:`port`; its descriptor, or -1 when it fails.
int tcpVerbinden(int port, const std::string& adresse = "127.0.0.1");
/// The path of the launcher binary under test.
std::string programm();
/// The build folder of the Windows launcher when the tests drive korvalo.exe
/// under Wine (environment KVL_WINDOWS_BAU), else empty.
std::string windowsBau();
/// Runs a Windows test tool of tests/windows under Wine; its exit code.
int windowsWerkzeug(const std::vector<std::string>& argumente);
/// Saves a PNG of the screen Wine draws on (the run's Xvfb) as `datei`.
bool wineBildschirmfoto(const std::string& datei);

}  // namespace kvl::test
