// The launcher's life: start, port search, single instance, sign of life,
// idle watchdog and shutdown, against the real binary.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <thread>

#include "tests/laufender_starter.h"

namespace kvl::test {
namespace {

using namespace std::chrono_literals;
using Uhr = std::chrono::steady_clock;

// A connected client socket that sends nothing by itself.
struct Klient {
    int fd = -1;
    explicit Klient(int port) : fd(tcpVerbinden(port)) {}
    ~Klient() { ::close(fd); }
    void senden(const std::string& t) { (void)!::send(fd, t.data(), t.size(), MSG_NOSIGNAL); }
    std::string alles() {
        std::string r;
        char b[4096];
        for (ssize_t n; (n = ::recv(fd, b, sizeof b, 0)) > 0;)
            r.append(b, static_cast<std::size_t>(n));
        return r;
    }
};

// A listening socket that keeps a port busy.
struct Belegt {
    int fd;
    explicit Belegt(int port) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // Also over closed connections of an earlier launcher on the port
        // (TIME_WAIT), which a Windows program under Wine may bind again:
        // the listener then keeps every other program off the port.
        int ja = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &ja, sizeof ja);
        sockaddr_in a = ipv4Punkt("127.0.0.1", port);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd, 1);
    }
    ~Belegt() { ::close(fd); }
};

bool arbeitsordnerDa(const LaufenderStarter& s) {
    for (auto& e : std::filesystem::directory_iterator(s.temp()))
        if (e.path().filename().string().rfind("korvalo-", 0) == 0 && e.is_directory()) return true;
    return false;
}

TEST(Leben, StartPrintsAddressAndSigtermEndsCleanly) {
    LaufenderStarter s;
    ASSERT_TRUE(s.laeuft()) << s.ausgabe();
    EXPECT_EQ(s.token().size(), 32u);
    EXPECT_NE(s.ausgabe().find(" Laeuft auf diesem Rechner: http://127.0.0.1:" +
                               std::to_string(s.port()) + "/#" + s.token()),
              std::string::npos)
        << s.ausgabe();
    EXPECT_TRUE(arbeitsordnerDa(s));
    s.beendenSenden();
    EXPECT_EQ(s.aufEndeWarten(5), 0);
    EXPECT_FALSE(arbeitsordnerDa(s));
    std::set<std::string> rest;  // only the test's own files: no work folder, no instance socket
    for (auto& e : std::filesystem::directory_iterator(s.temp())) rest.insert(e.path().filename());
    EXPECT_EQ(rest, (std::set<std::string>{"ausgabe.txt", "url.txt"}));
}

TEST(Leben, BeendenAnswersBeforeTheShutdown) {
    LaufenderStarter s;
    HttpAntwort a = s.api("beenden", "{}");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.koerper, R"({"meldung":"Starter beendet","ok":true})");
    EXPECT_EQ(s.aufEndeWarten(5), 0);
    EXPECT_NE(s.ausgabe().find(" Starter beendet."), std::string::npos);
    EXPECT_EQ(s.api("zustand").status, 0);  // nobody answers any more
}

TEST(Leben, ShutdownIsNotHeldUpByOpenConnections) {
    LaufenderStarter s;
    Klient still(s.port());  // connected, sends nothing
    Klient halb(s.port());
    halb.senden("GET / HTTP/1.1\r\nHost: x\r\n");  // headers never finished
    std::this_thread::sleep_for(200ms);
    s.beendenSenden();
    // From the moment the request is out (under Wine a tool delivers it).
    auto anfang = Uhr::now();
    EXPECT_EQ(s.aufEndeWarten(5), 0);
    EXPECT_LT(Uhr::now() - anfang, 3s);
}

TEST(Leben, OversizedHeadersAreRefusedSlowOnesDropped) {
    LaufenderStarter s;
    std::string gross =
        "GET / HTTP/1.1\r\nHost: " + s.host() + "\r\nX-A: " + std::string(33000, 'a') + "\r\n\r\n";
    HttpAntwort zuGross = rohSenden(s.port(), gross);
    EXPECT_EQ(zuGross.status, 431);
    EXPECT_EQ(zuGross.koerper, "{\"meldung\":\"Kopfzeilen zu groß\",\"ok\":false}");
    std::string passt =
        "GET / HTTP/1.1\r\nHost: " + s.host() + "\r\nX-A: " + std::string(32000, 'a') + "\r\n\r\n";
    EXPECT_EQ(rohSenden(s.port(), passt).status, 200);

    Klient langsam(s.port());
    auto anfang = Uhr::now();
    langsam.senden("GET / HTTP/1.1\r\n");
    for (int i = 0; i < 25 && Uhr::now() - anfang < 20s; ++i) {  // one header line a second
        langsam.senden("X-" + std::to_string(i) + ": a\r\n");
        std::this_thread::sleep_for(1s);
        if (::recv(langsam.fd, nullptr, 0, MSG_DONTWAIT | MSG_PEEK) == 0) break;
    }
    EXPECT_EQ(langsam.alles(), "");  // closed without a reply
    auto dauer = Uhr::now() - anfang;
    EXPECT_GE(dauer, 14s);
    EXPECT_LT(dauer, 19s);
}

TEST(Leben, PortSearchSkipsBusyPortsAndFallsBackToAnyPort) {
    int start = freierPort();
    {
        Belegt a(start), b(start + 1);
        LaufenderStarter s(Umgebung{{"KVL_PORT", std::to_string(start)}});
        EXPECT_EQ(s.port(), start + 2);
    }
    std::vector<std::unique_ptr<Belegt>> alle;
    for (int p = start; p < start + 20; ++p) alle.push_back(std::make_unique<Belegt>(p));
    LaufenderStarter s(Umgebung{{"KVL_PORT", std::to_string(start)}});
    ASSERT_TRUE(s.laeuft()) << s.ausgabe();
    EXPECT_TRUE(s.port() < start || s.port() >= start + 20);
    EXPECT_EQ(s.api("zustand").status, 200);
}

TEST(Leben, SecondStartHandsOverAndEnds) {
    TempOrdner f;
    const std::string oeffnen = f.pfad() + "/oeffnen.txt";
    LaufenderStarter erste(Umgebung{{"KVL_OEFFNEN_DATEI", oeffnen}});
    ASSERT_TRUE(erste.laeuft());
    std::string inhalt, erwartet;
    for (int i = 0; i < 2; ++i) {
        LaufenderStarter zweite(Umgebung{{"TMPDIR", erste.temp()}});
        EXPECT_EQ(zweite.aufEndeWarten(30), 0);
        EXPECT_FALSE(zweite.laeuft());
        // The first opens before the next second start: two signals the
        // first has not yet taken would count as one.
        erwartet += "oeffnen\n";
        for (int j = 0; j < 500 && inhalt != erwartet; ++j) {
            std::this_thread::sleep_for(20ms);
            std::ifstream ein(oeffnen);
            inhalt.assign(std::istreambuf_iterator<char>(ein), {});
        }
        EXPECT_EQ(inhalt, erwartet);
    }
    // Windows files have no such mode; the user's profile guards them there.
    if (windowsBau().empty())
        EXPECT_EQ(std::filesystem::status(oeffnen).permissions(), std::filesystem::perms(0600));
}

TEST(Leben, IdleLimitZeroEndsAtOnceButNotDuringARequest) {
    LaufenderStarter s(Umgebung{{"KVL_RUHE_SEK", "0"}});
    EXPECT_EQ(s.aufEndeWarten(10), 0);
    EXPECT_NE(s.ausgabe().find(" Seite geschlossen - Starter beendet."), std::string::npos);

    // A request still reading its body is running: the watchdog waits.
    LaufenderStarter t(Umgebung{{"KVL_RUHE_SEK", "1"}});
    Klient k(t.port());
    k.senden("POST /api/einstellungen HTTP/1.1\r\nHost: " + t.host() + "\r\nX-Token: " + t.token() +
             "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{");
    EXPECT_FALSE(t.aufEndeWarten(2.5));
    k.senden("}");
    EXPECT_EQ(antwortLesen(k.alles()).status, 200);
    EXPECT_EQ(t.aufEndeWarten(10), 0);
}

TEST(Leben, OnlyAuthenticatedRequestsAreASignOfLife) {
    // One launcher after the other: on Windows a second one at the same time
    // would be a second start and hand over to the first.
    auto vierSekunden = [](bool mitToken) {
        auto s = std::make_unique<LaufenderStarter>(Umgebung{{"KVL_RUHE_SEK", "2"}});
        auto ende = Uhr::now() + 4s;
        while (Uhr::now() < ende) {
            if (mitToken)
                s->api("zustand");
            else
                s->anfrage("GET", "/", {});
            std::this_thread::sleep_for(300ms);
        }
        return s;
    };
    EXPECT_EQ(vierSekunden(false)->aufEndeWarten(10), 0);  // page loads alone let it end
    EXPECT_FALSE(vierSekunden(true)->aufEndeWarten(0.1).has_value());  // zustand keeps it alive
}

}  // namespace
}  // namespace kvl::test
