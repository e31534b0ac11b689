/*
 * Tests the address classes at their range edges, the unknown cases of wegZu, network containment
 * of Netz and the device address rule of ipOk. Each test is a table of cases. The input is
 * streamed into the failure message, so a failing row names itself.
 */
#include "net/adressen.h"

#include <gtest/gtest.h>

#include <string>

#include "net/schnittstellen.h"

namespace kvl {
namespace {

// make_address throws on bad text, so this helper is only given valid literals.
boost::asio::ip::address ip(const char* text) { return boost::asio::ip::make_address(text); }

TEST(Adressen, KlassenAnIhrenGrenzen) {
    struct Fall {
        const char* adresse;
        bool tailscale, privat;
    } faelle[] = {
        {"100.63.255.255", false, false},
        {"100.64.0.0", true, true},
        {"100.101.102.103", true, true},
        {"100.127.255.255", true, true},
        {"100.128.0.0", false, false},
        {"10.0.0.0", false, true},
        {"10.255.255.255", false, true},
        {"11.0.0.1", false, false},
        {"172.15.255.255", false, false},
        {"172.16.0.0", false, true},
        {"172.31.255.255", false, true},
        {"172.32.0.0", false, false},
        {"192.167.255.255", false, false},
        {"192.168.0.1", false, true},
        {"192.169.0.1", false, false},
        {"169.253.255.255", false, false},
        {"169.254.0.1", false, true},
        {"169.255.0.0", false, false},
        {"127.0.0.1", false, true},
        {"127.255.255.254", false, true},
        {"198.51.100.7", false, false},
        {"8.8.8.8", false, false},
        {"0.0.0.0", false, false},
        {"255.255.255.255", false, false},
        // IPv4-mapped IPv6 counts as its IPv4 form
        {"::ffff:100.64.0.1", true, true},
        {"::ffff:100.128.0.0", false, false},
        {"::ffff:192.168.1.5", false, true},
        {"::ffff:198.51.100.7", false, false},
        // other IPv6: never Tailscale; private only in its own private classes
        {"::1", false, true},
        {"fe80::1", false, true},
        {"febf::1", false, true},
        {"fec0::1", false, false},
        {"fc00::1", false, true},
        {"fdff::1", false, true},
        {"fe00::1", false, false},
        {"2001:db8::1", false, false},
        {"::100.64.0.1", false, false},  // IPv4-compatible, not mapped
        {"64:ff9b::100.64.0.1", false, false},
    };
    for (const auto& f : faelle) {
        EXPECT_EQ(tailscaleIP(ip(f.adresse)), f.tailscale) << f.adresse;
        EXPECT_EQ(privatIP(ip(f.adresse)), f.privat) << f.adresse;
    }
}

TEST(Adressen, WegZuOhneBrauchbareAdresseIstUnbekannt) {
    // Empty text, loopback, IPv6 without an IPv4 form, host names, malformed octets and
    // surrounding spaces must all give a Weg with bekannt false, no lokal and direkt false.
    for (const char* adresse :
         {"", "127.0.0.1", "127.1.2.3", "::ffff:127.0.0.1", "::1", "fe80::1", "2001:db8::1",
          "venus.local", "10.0.0.256", "10.0.0", " 10.0.0.1", "10.0.0.1 "}) {
        Weg w = wegZu(adresse);
        EXPECT_FALSE(w.bekannt) << adresse;
        EXPECT_TRUE(w.lokal.empty()) << adresse;
        EXPECT_FALSE(w.direkt) << adresse;
    }
}

TEST(Adressen, NetzEnthaelt) {
    struct Fall {
        std::uint32_t netz;
        int praefix;
        std::uint32_t ziel;
        bool drin;
    } faelle[] = {
        {0xC0A80105, 24, 0xC0A801FE, true},   // 192.168.1.5/24 holds 192.168.1.254
        {0xC0A80105, 24, 0xC0A80201, false},  // but not 192.168.2.1
        {0x0A000001, 8, 0x0AFFFFFF, true},
        {0x0A000001, 32, 0x0A000002, false},
        {0x0A000001, 32, 0x0A000001, true},
        {0x0A000001, 0, 0x08080808, true},  // a default network holds everything
    };
    for (const auto& f : faelle)
        EXPECT_EQ((Netz{f.netz, f.praefix}.enthaelt(f.ziel)), f.drin) << f.netz << "/" << f.praefix;
}

// The rule accepts one-letter names and up to 253 characters. It refuses empty text, a leading
// dash or dot, spaces, brackets, a zone suffix such as %eth0, and 254 characters.
TEST(IpOk, DeviceAddressRule) {
    struct Fall {
        std::string adresse;
        bool ok;
    } faelle[] = {
        {"192.168.1.10", true},
        {"venus.local", true},
        {"fe80::1", true},
        {"a", true},
        {std::string(253, 'a'), true},
        {"", false},
        {"-oProxyCommand=x", false},
        {"10..1", false},
        {"1.2.3.4 ", false},
        {"a b", false},
        {std::string(254, 'a'), false},
        {"[fe80::1]", false},
        {"fe80::1%eth0", false},
        {".a", false},
    };
    for (const Fall& f : faelle) EXPECT_EQ(ipOk(f.adresse), f.ok) << f.adresse;
}

}  // namespace
}  // namespace kvl
