/*
 * Checks tcpProbe against loopback ports, and checks einordnen's decision order with a table of
 * ssh output samples. Ports provides one listening port and one port that was bound and then
 * closed, so connects to it are refused. Pointing the web port of Einstellungen at either port
 * steers the probe inside einordnen.
 */
#include "ssh/diagnose.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kvl {
namespace {

using namespace std::chrono_literals;

// A listening socket on 127.0.0.1, and a port on which nothing listens.
struct Ports {
    int fd = -1, offen = 0, zu = 0;
    Ports() {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        // Binding with port 0 lets the kernel pick a free port, read back into offen by
        // getsockname.
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd, 4);
        socklen_t n = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
        offen = ntohs(a.sin_port);
        // The second socket only reserves a free port number; it never listens and is closed, so
        // connects there are refused.
        int z = ::socket(AF_INET, SOCK_STREAM, 0);
        // Resetting the port to 0 asks for another free port instead of reusing offen.
        a.sin_port = 0;
        ::bind(z, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::getsockname(z, reinterpret_cast<sockaddr*>(&a), &n);
        zu = ntohs(a.sin_port);
        ::close(z);
    }
    ~Ports() { ::close(fd); }
};

TEST(TcpProbe, OpenRefusedAndIpv6) {
    Ports p;
    EXPECT_EQ(tcpProbe("127.0.0.1", p.offen, 3s), "offen");
    EXPECT_EQ(tcpProbe("127.0.0.1", p.zu, 3s), "abgelehnt");
    EXPECT_EQ(tcpProbe("localhost", p.offen, 3s), "offen");
    // ::1 in bracket form: nothing listens there on that port.
    std::string v6 = tcpProbe("::1", p.zu, 3s);
    // Whether ::1 refuses or stays silent depends on IPv6 being available on the machine, so both
    // answers count.
    EXPECT_TRUE(v6 == "abgelehnt" || v6 == "still") << v6;
}

TEST(Einordnen, DecisionTable) {
    Ports p;
    // offen and zu differ only in web, so the silent cases show what the web probe decides.
    Einstellungen offen, zu;
    offen.web = p.offen;
    zu.web = p.zu;
    const std::string ip = "127.0.0.1";
    struct Fall {
        const char* was;
        const Einstellungen* s;
        std::string ausgabe;
        int code;
        std::string art;
    } faelle[] = {
        {"name wins over refused", &offen,
         "ssh: Could not resolve hostname x: Name or service not known\nport 22: Connection "
         "refused",
         255, "name"},
        {"refused", &offen, "ssh: connect to host 1.2.3.4 port 22: Connection refused", 255,
         "ssh-aus"},
        {"refused beats silent", &offen, "port 22: Connection refused", 124, "ssh-aus"},
        {"cut", &offen, "kex_exchange_identification: read: Connection reset by peer", 255,
         "getrennt"},
        {"cut by", &offen, "Connection closed by 10.0.0.1 port 22", 255, "getrennt"},
        {"timeout, web open", &offen, "", 124, "ssh-gefiltert"},
        {"timeout, web refused counts as answer", &zu, "", 124, "ssh-gefiltert"},
        {"no route, web open", &offen, "ssh: connect to host x port 22: No route to host", 255,
         "ssh-gefiltert"},
        {"no hint", &offen, "something else", 255, ""},
    };
    for (const Fall& f : faelle) {
        Diagnose d = einordnen(*f.s, ip, f.ausgabe, f.code);
        EXPECT_EQ(d.art, f.art) << f.was;
        EXPECT_EQ(d.meldung.empty(), f.art.empty()) << f.was;
        // Name messages quote the name instead of "unter <ip>", so they are skipped; every other
        // message must contain the address followed by a space.
        if (!f.art.empty() && f.art != "name") {
            EXPECT_NE(d.meldung.find("unter 127.0.0.1 "), std::string::npos) << f.was;
        }
    }
    // The full sentence for the name kind, with the host name placed inside the quotes.
    EXPECT_EQ(
        einordnen(offen, "venus.local", "Could not resolve hostname", 255).meldung,
        "Den Namen „venus.local“ findet dieser Rechner nicht – besser die IP-Adresse eingeben "
        "(am GX-Gerät: Einstellungen → Ethernet bzw. WLAN)");
}

}  // namespace
}  // namespace kvl
