// The port relay's mechanics with real sockets: who is served, the limit of
// 64, half-close, unreachable devices, the lifetime, the port choice and the
// switch between devices. The test's own namespace is the PC; k0 carries
// the client addresses (private and public ones), the devices listen on it.

#include "net/weiter.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>

#include "tests/laufender_starter.h"
#include "tests/netzraum.h"

namespace kvl::test {
namespace {

using namespace std::chrono_literals;
using Uhr = std::chrono::steady_clock;

const std::string pc = "10.231.0.1";

class Weiter : public ::testing::Test {
  protected:
    void SetUp() override {
        // k1 stays without an address: frames for 10.231.0.99 end there unanswered
        ASSERT_EQ(sh("ip link add k0 type veth peer name k1 && ip link set k1 up && "
                     "ip link set k0 up && ip addr add 10.231.0.1/24 dev k0 && "
                     "ip addr add 100.101.102.103/32 dev k0 && ip addr add 169.254.7.7/16 dev k0 "
                     "&& ip addr add 198.51.100.7/24 dev k0 && ip addr add 203.0.113.5/24 dev k0 "
                     "&& ip neigh add 10.231.0.99 lladdr 02:00:00:00:00:99 dev k0 nud permanent"),
                  0);
    }
};

// A listening socket on 0.0.0.0 that keeps a port busy.
struct Belegt {
    int fd;
    explicit Belegt(int port) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        int eins = 1;  // like the relay: a listener still blocks, old connections do not
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &eins, sizeof eins);
        sockaddr_in a = ipv4Punkt("0.0.0.0", port);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd, 1);
    }
    ~Belegt() { ::close(fd); }
};

bool echo(Klient& k, const std::string& t) { return k.senden(t) && k.lesen() == t; }

TEST_F(Weiter, NurKlientenAusDemEigenenNetzWerdenBedient) {
    Geraet g("echo", pc);
    Weiterleitung w;
    ASSERT_EQ(w.an(g.ziel()), std::nullopt);
    ASSERT_EQ(w.port(), 8099);
    struct Fall {
        const char* von;
        bool bedient;
    } faelle[] = {
        {"10.231.0.1", true}, {"100.101.102.103", true}, {"169.254.7.7", true},
        {"127.0.0.1", true},  {"198.51.100.7", false},   {"203.0.113.5", false},
    };
    int angenommen = 0;
    for (const auto& f : faelle) {
        Klient k(f.von, f.von, 8099);
        ASSERT_TRUE(k.verbunden()) << f.von;
        if (f.bedient) {
            EXPECT_TRUE(echo(k, "hallo")) << f.von;
            ++angenommen;
        } else {
            k.senden("GET / HTTP/1.1\r\n\r\n");
            EXPECT_TRUE(k.endeBinnen(2s)) << f.von;
            EXPECT_EQ(k.lesen(), "") << f.von;
        }
        EXPECT_EQ(g.angenommen(), angenommen) << f.von;  // no connection to the device
    }
}

TEST_F(Weiter, HoechstensVierundsechzigZugleich) {
    Geraet g("echo", pc);
    Weiterleitung w;
    ASSERT_EQ(w.an(g.ziel()), std::nullopt);
    std::vector<std::unique_ptr<Klient>> klienten;
    for (int i = 0; i < 64; ++i) {
        klienten.push_back(std::make_unique<Klient>(pc, pc, w.port()));
        ASSERT_TRUE(echo(*klienten.back(), "k" + std::to_string(i))) << i;
    }
    EXPECT_EQ(w.aktiv(), 64);

    Klient zuViel(pc, pc, w.port());
    ASSERT_TRUE(zuViel.verbunden());
    EXPECT_TRUE(zuViel.endeBinnen(2s));
    EXPECT_EQ(zuViel.lesen(), "");
    EXPECT_EQ(g.angenommen(), 64);
    EXPECT_TRUE(echo(*klienten.front(), "noch da"));

    // a finished connection frees its place
    klienten.pop_back();
    ASSERT_TRUE(warten([&] { return w.aktiv() == 63; }, 5s));
    Klient nachruecker(pc, pc, w.port());
    EXPECT_TRUE(echo(nachruecker, "jetzt"));
    EXPECT_EQ(g.angenommen(), 65);
}

TEST_F(Weiter, HalbesSchliessenErreichtDasGeraetUndDieAntwortKommtZurueck) {
    Geraet g("antwort", pc);  // answers only after the end of the request
    Weiterleitung w;
    ASSERT_EQ(w.an(g.ziel()), std::nullopt);
    Klient k(pc, pc, w.port());
    ASSERT_TRUE(k.senden(std::string(300000, 'x')));
    k.schreibEnde();
    EXPECT_EQ(k.alles(), "gelesen 300000");
    EXPECT_TRUE(warten([&] { return w.aktiv() == 0; }, 5s));
}

// Megabytes in both directions at once arrive whole and in order; then a
// client that hangs up while the device still answers ends only its own
// connection (its socket fails under the relay's writes).
TEST_F(Weiter, VieleMegabyteHinUndZurueckUndKlientBrichtAb) {
    Geraet g("echo", pc);
    Weiterleitung w;
    ASSERT_EQ(w.an(g.ziel()), std::nullopt);
    std::string daten(12 << 20, '\0');
    std::uint32_t x = 2463534242u;  // xorshift: no run of equal pieces hides a reordering
    for (char& c : daten) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        c = static_cast<char>(x);
    }
    {
        Klient k(pc, pc, w.port());
        std::thread senden([&] {
            k.senden(daten);
            k.schreibEnde();
        });
        std::string zurueck = k.alles();
        senden.join();
        EXPECT_EQ(zurueck.size(), daten.size());
        EXPECT_TRUE(zurueck == daten);
    }
    ASSERT_TRUE(warten([&] { return w.aktiv() == 0; }, 5s));

    {
        Klient weg(pc, pc, w.port());
        ASSERT_TRUE(weg.senden(daten.substr(0, 512 << 10)));  // its echo is never read
    }                                                       // closed with unread bytes: a reset
    Klient k(pc, pc, w.port());
    EXPECT_TRUE(echo(k, "noch da"));
    EXPECT_TRUE(warten([&] { return w.aktiv() == 1; }, 5s));
}

TEST_F(Weiter, UnerreichbaresGeraetSchliesstDenKlientenNachAchtSekunden) {
    Weiterleitung w;
    ASSERT_EQ(w.an("10.231.0.99:80"), std::nullopt);  // packets vanish unanswered
    Klient k(pc, pc, w.port());
    ASSERT_TRUE(k.verbunden());
    auto anfang = Uhr::now();
    EXPECT_TRUE(k.endeBinnen(20s));
    auto dauer = Uhr::now() - anfang;
    EXPECT_GE(dauer, 7500ms);
    EXPECT_LT(dauer, 15s);
    EXPECT_EQ(k.lesen(), "");
    EXPECT_TRUE(warten([&] { return w.aktiv() == 0; }, 2s));

    // a device that refuses at once: the client is closed at once
    std::string ziel;
    {
        Geraet weg("echo", pc);
        ziel = weg.ziel();
    }  // its port is closed now
    ASSERT_EQ(w.an(ziel), std::nullopt);
    Klient k2(pc, pc, w.port());
    anfang = Uhr::now();
    EXPECT_TRUE(k2.endeBinnen(5s));
    EXPECT_LT(Uhr::now() - anfang, 2s);
}

TEST_F(Weiter, LebensdauerGiltAuchWaehrendDatenFliessen) {
    Geraet g("echo", pc);
    Weiterleitung w({64, 8s, 1500ms});
    ASSERT_EQ(w.an(g.ziel()), std::nullopt);
    Klient k(pc, pc, w.port());
    auto anfang = Uhr::now();
    int runden = 0;
    while (echo(k, "p") && Uhr::now() - anfang < 20s) {
        ++runden;
        std::this_thread::sleep_for(20ms);
    }
    auto dauer = Uhr::now() - anfang;
    EXPECT_GE(dauer, 1400ms);
    EXPECT_LT(dauer, 10s);
    EXPECT_GT(runden, 20);  // it talked until the end
    EXPECT_TRUE(warten([&] { return w.aktiv() == 0; }, 2s));
}

TEST_F(Weiter, PortWahl) {
    Geraet g("echo", pc);
    Weiterleitung w;
    {
        std::vector<std::unique_ptr<Belegt>> belegt;
        for (int p = 8099; p <= 8103; ++p) belegt.push_back(std::make_unique<Belegt>(p));
        ASSERT_EQ(w.an(g.ziel()), std::nullopt);
        EXPECT_EQ(w.port(), 8104);
        w.aus();
        EXPECT_EQ(w.port(), 0);
        for (int p = 8104; p <= 8109; ++p) belegt.push_back(std::make_unique<Belegt>(p));
        ASSERT_EQ(w.an(g.ziel()), std::nullopt);
        EXPECT_GT(w.port(), 0);
        EXPECT_TRUE(w.port() < 8099 || w.port() > 8109) << w.port();
        Klient k(pc, pc, w.port());
        EXPECT_TRUE(echo(k, "anderer Port"));
        w.aus();
    }
    // once they are free again, the relay is back on 8099, also right after
    // a connection it closed first
    ASSERT_EQ(w.an(g.ziel()), std::nullopt);
    EXPECT_EQ(w.port(), 8099);
    {
        Klient k(pc, pc, w.port());
        EXPECT_TRUE(echo(k, "x"));
    }
    w.aus();
    ASSERT_EQ(w.an(g.ziel()), std::nullopt);
    EXPECT_EQ(w.port(), 8099);
}

TEST_F(Weiter, WechselZuAnderemGeraetLaesstAlteVerbindungenBeimAlten) {
    Geraet alt("echo", pc), neu("echo", "127.0.0.1");
    Weiterleitung w;
    ASSERT_EQ(w.an(alt.ziel()), std::nullopt);
    Klient k1(pc, pc, 8099);
    ASSERT_TRUE(echo(k1, "eins"));

    ASSERT_EQ(w.an(alt.ziel()), std::nullopt);  // the same device again: nothing changes
    EXPECT_EQ(w.port(), 8099);
    EXPECT_TRUE(echo(k1, "noch eins"));

    ASSERT_EQ(w.an(neu.ziel()), std::nullopt);
    EXPECT_EQ(w.port(), 8099);
    Klient k2(pc, pc, 8099);
    ASSERT_TRUE(echo(k2, "zwei"));
    EXPECT_EQ(alt.angenommen(), 1);
    EXPECT_EQ(neu.angenommen(), 1);
    EXPECT_TRUE(echo(k1, "immer noch beim alten"));

    w.aus();  // off: open connections keep running, new ones find no listener
    EXPECT_EQ(w.port(), 0);
    EXPECT_TRUE(echo(k1, "drei"));
    EXPECT_TRUE(echo(k2, "vier"));
    EXPECT_FALSE(Klient(pc, pc, 8099).verbunden());
    EXPECT_EQ(w.aktiv(), 2);
}

TEST_F(Weiter, ZielOhneGueltigeAdresseOderPort) {
    Weiterleitung w;
    for (const char* ziel : {"999.1.1.1:80", "10.0.0.1:0", "10.0.0.1:65536", "10.0.0.1:99999",
                             "10.0.0.1:8x", "10.0.0.1:", "10.0.0.1", "venus.local:80", ""}) {
        EXPECT_EQ(w.an(ziel), std::optional<std::string>("Kein GX-Gerät verbunden")) << ziel;
        EXPECT_EQ(w.port(), 0);
    }
}

}  // namespace
}  // namespace kvl::test
