/*
 * Shared helpers for the device tests. ausfuehren runs a command through the launcher's lauf with
 * a deadline, and SimGeraet drives sim/gx through it: start parses KEY=VALUE lines from its
 * output, while exec, stop and neuer-hostschluessel pass the device name. httpAnfrage speaks raw
 * HTTP/1.1 over one blocking socket and hands the bytes to antwortLesen; apiJson and verbinde wrap
 * the launcher's API with JSON parsing. geraeteMain re-executes the binary under sim/pc at most
 * once, guarded by KVL_GERAET_PC, before running the tests.
 */
#include "tests/sim_geraet.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "launcher/starter.h"
#include "ssh/lauf.h"

namespace kvl::test {

namespace {

std::string simGx() { return quelle() + "/sim/gx"; }

}  // namespace

Befehl ausfuehren(const std::vector<std::string>& argv, const std::optional<std::string>& eingabe,
                  std::chrono::seconds frist) {
    static Starter s;  // mode "still": lauf only needs it to count askpass runs
    // argv[0] is the program and the rest are its arguments, e.g. {"/bin/cp", "a", "b"} runs
    // /bin/cp with {"a", "b"}.
    std::vector<std::string> argumente(argv.begin() + 1, argv.end());
    LaufErgebnis r = lauf(s, argv.front(), argumente, eingabe, modusStill, frist);
    return {r.code, r.ausgabe};
}

std::string quelle() { return KVL_QUELLE; }

bool imZweitenPc() {
    // Field 5 of mountinfo is the mount point; sim/pc puts its own over /root.
    std::ifstream ein("/proc/self/mountinfo");
    for (std::string z; std::getline(ein, z);) {
        std::istringstream felder(z);
        // A line with fewer than five fields leaves f[4] empty, so it never matches.
        std::string f[5];
        for (auto& x : f) felder >> x;
        if (f[4] == "/root") return true;
    }
    return false;
}

SimGeraet::SimGeraet(const std::vector<std::string>& varianten) {
    static std::atomic<int> nummer{0};
    // The pid keeps names apart across processes and the atomic counter across threads, e.g. pid
    // 4242's second device is "gt4242-2".
    name_ = "gt" + std::to_string(::getpid()) + "-" + std::to_string(++nummer);
    std::vector<std::string> argv = {simGx(), "start",      "--name",
                                     name_,   "--besitzer", std::to_string(::getpid())};
    argv.insert(argv.end(), varianten.begin(), varianten.end());
    Befehl b = ausfuehren(argv, std::nullopt, std::chrono::seconds(120));
    std::map<std::string, std::string> werte;
    std::istringstream zeilen(b.ausgabe);
    // Each line is split at its first '='; lines without one are ignored, and a repeated key keeps
    // its last value.
    for (std::string z; std::getline(zeilen, z);) {
        auto gleich = z.find('=');
        if (gleich != std::string::npos) werte[z.substr(0, gleich)] = z.substr(gleich + 1);
    }
    // On failure adresse_ stays empty, so laeuft() reports false and fehler() carries the exit
    // code and output.
    if (b.code != 0 || werte["ADRESSE"].empty()) {
        fehler_ = "sim/gx start " + name_ + ": " + std::to_string(b.code) + "\n" + b.ausgabe;
        return;
    }
    adresse_ = werte["ADRESSE"];
    passwort_ = werte["PASSWORT"];
    medium_ = werte["MEDIUM"];
}

// Also after a failed start: stop removes whatever it had left.
SimGeraet::~SimGeraet() {
    ausfuehren({simGx(), "stop", name_}, std::nullopt, std::chrono::seconds(60));
}

Befehl SimGeraet::exec(const std::string& befehl) const {
    return ausfuehren({simGx(), "exec", name_, "--", "sh", "-c", befehl}, std::nullopt,
                      std::chrono::seconds(60));
}

std::string SimGeraet::schluesselDatei() const {
    return exec("cat /data/home/root/.ssh/authorized_keys").ausgabe;
}

bool SimGeraet::neuerHostschluessel() const {
    return ausfuehren({simGx(), "neuer-hostschluessel", name_}, std::nullopt,
                      std::chrono::seconds(60))
               .code == 0;
}

HttpAntwort httpHolen(const std::string& host, int port, const std::string& ziel) {
    return httpAnfrage(host, port, "GET", ziel);
}

HttpAntwort httpAnfrage(const std::string& host, int port, const std::string& methode,
                        const std::string& ziel, const std::string& token,
                        const std::string& koerper) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    // Ten-second send and receive timeouts make a silent peer end the read loop below instead of
    // blocking it.
    timeval frist{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &frist, sizeof frist);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &frist, sizeof frist);
    // host must be an IPv4 literal; a name fails inet_pton and yields the default reply, status 0.
    if (::inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return {};
    }
    // Connection: close makes the server end the stream, which is what ends the read loop.
    std::string anfrage = methode + " " + ziel + " HTTP/1.1\r\nHost: " + host + ":" +
                          std::to_string(port) + "\r\nConnection: close\r\n";
    if (!token.empty()) anfrage += "X-Token: " + token + "\r\n";
    // Only non-GET requests get content headers; the body follows the blank line and is empty by
    // default.
    if (methode != "GET")
        anfrage +=
            "Content-Type: application/json\r\nContent-Length: " + std::to_string(koerper.size()) +
            "\r\n";
    anfrage += "\r\n" + koerper;
    (void)!::send(fd, anfrage.data(), anfrage.size(), MSG_NOSIGNAL);
    std::string roh;
    char puffer[16384];
    // Reads until end of stream, error or timeout; whatever arrived is still parsed.
    for (ssize_t n; (n = ::recv(fd, puffer, sizeof puffer, 0)) > 0;)
        roh.append(puffer, static_cast<std::size_t>(n));
    ::close(fd);
    return antwortLesen(roh);
}

std::map<std::string, std::string> geraeteUmgebung() {
    // ssh reads /root/.ssh whatever HOME says; the launcher's files must be
    // in the same folder. A long idle time: slow cases must not end it.
    return {{"HOME", "/root"}, {"KVL_RUHE_SEK", "3600"}};
}

JsonAntwort apiJson(LaufenderStarter& l, const std::string& befehl, const nlohmann::json& koerper) {
    HttpAntwort h = l.api(befehl, koerper.dump());
    JsonAntwort a;
    a.status = h.status;
    a.roh = h.koerper;
    // Parsing without exceptions marks bad JSON as discarded, which becomes null here.
    a.j = nlohmann::json::parse(h.koerper, nullptr, false);
    if (a.j.is_discarded()) a.j = nullptr;
    return a;
}

JsonAntwort verbinde(LaufenderStarter& l, const std::string& ip, const std::string& passwort,
                     bool schluessel) {
    nlohmann::json k = {{"ip", ip}, {"passwort", passwort}};
    if (schluessel) k["schluessel"] = "ja";
    return apiJson(l, "verbinden", k);
}

std::string tokenVon(const std::string& url) {
    auto raute = url.find('#');
    return raute == std::string::npos ? "" : url.substr(raute + 1);
}

int geraeteMain(int argc, char** argv) {
    bool liste = false;
    for (int i = 1; i < argc; ++i) liste |= std::strcmp(argv[i], "--gtest_list_tests") == 0;
    // Once, as root, and not just to list the tests: the same binary again
    // as a second PC, so nothing touches this machine's /root/.ssh.
    if (::geteuid() == 0 && !liste && !std::getenv("KVL_GERAET_PC")) {
        char selbst[PATH_MAX];
        // readlink does not terminate the string; the size minus one leaves room for the '\0'
        // written next.
        ssize_t n = ::readlink("/proc/self/exe", selbst, sizeof selbst - 1);
        if (n > 0) {
            selbst[n] = '\0';
            ::setenv("KVL_GERAET_PC", "1", 1);
            std::string pc = quelle() + "/sim/pc";
            // The new command line is sim/pc, "--", this binary, then the original arguments.
            std::vector<char*> neu = {pc.data(), const_cast<char*>("--"), selbst};
            for (int i = 1; i < argc; ++i) neu.push_back(argv[i]);
            neu.push_back(nullptr);
            ::execv(pc.c_str(), neu.data());
            // Reached only when execv fails; if readlink failed instead, the tests run here
            // without sim/pc.
            std::perror("sim/pc");
            return 1;
        }
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

}  // namespace kvl::test
