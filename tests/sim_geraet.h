#pragma once
// Simulated GX devices (sim/gx) for tests with the real ssh, and the pieces
// that such tests share: running a command, HTTP to the device page, a
// launcher whose .ssh folder is the one ssh reads.
//
// ssh takes "~" from the password database, so the launcher's known hosts
// and keys land in /root/.ssh. The device tests therefore run as a "second
// PC" (sim/pc: a private tmpfs over /root); `geraeteMain` re-starts the test
// binary that way, and `imZweitenPc` tells whether it happened.

#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tests/laufender_starter.h"

namespace kvl::test {

/// Outcome of a helper command: exit status and stdout plus stderr.
struct Befehl {
    int code = -1;
    std::string ausgabe;
};

/// Runs `argv` (argv[0] a full path) without a shell; `eingabe` on stdin.
Befehl ausfuehren(const std::vector<std::string>& argv,
                  const std::optional<std::string>& eingabe = std::nullopt,
                  std::chrono::seconds frist = std::chrono::seconds(120));

/// The source folder (sim/, package/ are below it).
std::string quelle();

/// True when /root is a private mount of this process (sim/pc), so the
/// test may write and delete in /root/.ssh.
bool imZweitenPc();

/// One device of sim/gx, started by the constructor with the given variants
/// ("--still", "--web80", ...) and owned by this process (ends with it),
/// stopped by the destructor.
class SimGeraet {
  public:
    explicit SimGeraet(const std::vector<std::string>& varianten = {});
    ~SimGeraet();
    SimGeraet(const SimGeraet&) = delete;
    SimGeraet& operator=(const SimGeraet&) = delete;

    bool laeuft() const { return !adresse_.empty(); }
    const std::string& name() const { return name_; }
    const std::string& adresse() const { return adresse_; }
    const std::string& passwort() const { return passwort_; }
    const std::string& medium() const { return medium_; }
    /// What sim/gx said when the start failed.
    const std::string& fehler() const { return fehler_; }

    /// `sh -c befehl` inside the device.
    Befehl exec(const std::string& befehl) const;
    /// The device's authorised keys below /data (what the device program writes).
    std::string schluesselDatei() const;
    /// sshd of the device gets a new host key.
    bool neuerHostschluessel() const;

  private:
    std::string name_, adresse_, passwort_, medium_, fehler_;
};

/// GET `ziel` from host:port (the device page); status 0 when nothing came.
HttpAntwort httpHolen(const std::string& host, int port, const std::string& ziel);
/// Any request to host:port; `token` goes into X-Token when not empty.
HttpAntwort httpAnfrage(const std::string& host, int port, const std::string& methode,
                        const std::string& ziel, const std::string& token = "",
                        const std::string& koerper = "");

/// The environment of a launcher that works on /root/.ssh like ssh does.
std::map<std::string, std::string> geraeteUmgebung();

/// An API reply with its body parsed (null when it is no JSON).
struct JsonAntwort {
    int status = 0;
    nlohmann::json j;
    std::string roh;
};
JsonAntwort apiJson(LaufenderStarter& l, const std::string& befehl, const nlohmann::json& koerper);

/// `verbinden` with address, password and, when `schluessel`, "schluessel" "ja".
JsonAntwort verbinde(LaufenderStarter& l, const std::string& ip, const std::string& passwort,
                     bool schluessel = false);

/// The token (fragment) of a device page address.
std::string tokenVon(const std::string& url);

/// main() of the device test binary: as root it starts itself again under
/// sim/pc (once), then runs the tests.
int geraeteMain(int argc, char** argv);

}  // namespace kvl::test
