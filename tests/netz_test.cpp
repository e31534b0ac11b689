// The PC's addresses and routes against real interfaces: the test's own
// network namespace is the PC, further namespaces are devices and routers.

#include <gtest/gtest.h>

#include "net/adressen.h"
#include "tests/netzraum.h"

namespace kvl::test {
namespace {

TEST(Netz, WegZuGeraetImEigenenNetzUndHinterRouter) {
    Netzraum geraet, router, fern;
    geraet.verbinden("gx0", "10.231.0.1/24", "10.231.0.2/24");
    router.verbinden("rt0", "10.232.0.1/24", "10.232.0.2/24");
    // the far device hangs off the router's second leg, 10.233.0.0/24
    ASSERT_EQ(sh("ip link add rt1 type veth peer name eth0 netns " + std::to_string(fern.pid()) +
                 " && ip link set rt1 netns " + std::to_string(router.pid()) + " && " +
                 router.in("sh -c 'ip addr add 10.233.0.1/24 dev rt1 && ip link set rt1 up && "
                           "sysctl -qw net.ipv4.ip_forward=1'") +
                 " && " +
                 fern.in("sh -c 'ip link set lo up && ip addr add 10.233.0.2/24 dev eth0 && "
                         "ip link set eth0 up && ip route add default via 10.233.0.1'") +
                 " && ip route add 10.233.0.0/24 via 10.232.0.2"),
              0);

    struct Fall {
        const char* adresse;
        bool bekannt;
        const char* lokal;
        bool direkt;
    } faelle[] = {
        {"10.231.0.2", true, "10.231.0.1", true},
        {"::ffff:10.231.0.2", true, "10.231.0.1", true},
        {"10.231.0.77", true, "10.231.0.1", true},  // nobody there: the route still tells
        {"10.233.0.2", true, "10.232.0.1", false},
        {"10.232.0.2", true, "10.232.0.1", true},  // the router itself is a neighbour
        {"192.0.2.1", false, "", false},           // no route at all
        {"", false, "", false},
        {"127.0.0.1", false, "", false},
    };
    for (const auto& f : faelle) {
        Weg w = wegZu(f.adresse);
        EXPECT_EQ(w.bekannt, f.bekannt) << f.adresse;
        EXPECT_EQ(w.lokal, f.lokal) << f.adresse;
        EXPECT_EQ(w.direkt, f.direkt) << f.adresse;
    }
}

TEST(Netz, PcAdressenNurLanUndTailscaleBevorzugteZuerst) {
    Netzraum lan;
    // a0: private and link-local; a1: public only; a2: Tailscale then the
    // cable LAN with the default route; a3: the same private address again;
    // a4: private but down.
    lan.verbinden("a0", "10.231.0.1/24", "10.231.0.2/24");
    ASSERT_EQ(sh("ip addr add 169.254.7.7/16 dev a0"), 0);
    ASSERT_EQ(sh("ip link add a1 type veth peer name b1 && ip addr add 203.0.113.5/24 dev a1 && "
                 "ip link set a1 up && ip link set b1 up"),
              0);
    ASSERT_EQ(sh("ip link add a2 type veth peer name b2 && ip addr add 100.101.102.103/32 dev a2 "
                 "&& ip addr add 192.168.1.20/24 dev a2 && ip link set a2 up && "
                 "ip link set b2 up && ip route add default via 192.168.1.1 dev a2"),
              0);
    ASSERT_EQ(sh("ip link add a3 type veth peer name b3 && ip addr add 10.231.0.1/32 dev a3 && "
                 "ip link set a3 up && ip link set b3 up"),
              0);
    ASSERT_EQ(sh("ip link add a4 type veth peer name b4 && ip addr add 10.250.0.1/24 dev a4"), 0);

    EXPECT_EQ(pcAdressen(),
              (std::vector<std::string>{"192.168.1.20", "10.231.0.1", "100.101.102.103"}));

    // without a default route nothing is preferred: the interfaces' order
    ASSERT_EQ(sh("ip route del default"), 0);
    EXPECT_EQ(pcAdressen(),
              (std::vector<std::string>{"10.231.0.1", "100.101.102.103", "192.168.1.20"}));
}

TEST(Netz, PcAdressenOhneLanSindLeer) {
    // only loopback, a public and a link-local address
    ASSERT_EQ(sh("ip link add a1 type veth peer name b1 && ip addr add 203.0.113.5/24 dev a1 && "
                 "ip addr add 169.254.1.1/16 dev a1 && ip link set a1 up && ip link set b1 up && "
                 "ip route add default via 203.0.113.1"),
              0);
    EXPECT_TRUE(pcAdressen().empty());
}

}  // namespace
}  // namespace kvl::test
