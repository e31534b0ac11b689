/*
 * Classifies addresses by fixed network/mask ranges and answers routing questions about them. IPv4
 * is reduced to a host-order 32-bit value through alsV4, so an IPv4-mapped IPv6 address takes the
 * same checks as its IPv4 form. wegZu and pcAdressen ask quelleZu for the source address the
 * system would use and cross it with the interface list from schnittstellen.
 */
#include "net/adressen.h"

#include <re2/re2.h>

#include <algorithm>

#include "grund/muster.h"
#include "net/schnittstellen.h"

namespace kvl {

namespace {

namespace ip = boost::asio::ip;

// A documentation address and the discard port: the default route's source
// address is asked for, nothing is ever sent there.
constexpr std::uint32_t probeZiel = 0xC0000201;  // 192.0.2.1
constexpr std::uint16_t probePort = 9;

// The IPv4 form of `a`, when it has one.
std::optional<ip::address_v4> alsV4(const ip::address& a) {
    if (a.is_v4()) return a.to_v4();
    if (a.to_v6().is_v4_mapped()) return ip::make_address_v4(ip::v4_mapped, a.to_v6());
    return std::nullopt;
}

// Network and mask, host byte order.
struct Bereich {
    std::uint32_t netz, maske;
    bool enthaelt(std::uint32_t a) const { return (a & maske) == netz; }
};
constexpr Bereich loopbackNetz{0x7F000000, 0xFF000000};   // 127.0.0.0/8
constexpr Bereich linkLokalNetz{0xA9FE0000, 0xFFFF0000};  // 169.254.0.0/16
constexpr Bereich privatNetze[] = {
    {0x0A000000, 0xFF000000},  // 10.0.0.0/8
    {0xAC100000, 0xFFF00000},  // 172.16.0.0/12
    {0xC0A80000, 0xFFFF0000},  // 192.168.0.0/16
};
constexpr Bereich tailscaleNetz{0x64400000, 0xFFC00000};  // 100.64.0.0/10

bool loopback4(std::uint32_t a) { return loopbackNetz.enthaelt(a); }
bool linkLokal4(std::uint32_t a) { return linkLokalNetz.enthaelt(a); }
bool privat4(std::uint32_t a) {
    return std::any_of(std::begin(privatNetze), std::end(privatNetze),
                       [a](const Bereich& b) { return b.enthaelt(a); });
}
bool tailscale4(std::uint32_t a) { return tailscaleNetz.enthaelt(a); }

std::string text4(std::uint32_t a) { return ip::address_v4(a).to_string(); }

}  // namespace

bool ipOk(const std::string& adresse) {
    // Besides the pattern, any doubled dot is refused, so "10..1" fails.
    return RE2::FullMatch(adresse, muster().ipOk) && adresse.find("..") == std::string::npos;
}

bool tailscaleIP(const ip::address& a) {
    auto v4 = alsV4(a);
    return v4 && tailscale4(v4->to_uint());
}

bool privatIP(const ip::address& a) {
    if (auto v4 = alsV4(a)) {
        std::uint32_t n = v4->to_uint();
        return privat4(n) || loopback4(n) || linkLokal4(n) || tailscale4(n);
    }
    const auto b = a.to_v6().to_bytes();
    // fc00::/7 checks the top seven bits, so fc and fd pass. fe80::/10 checks ten bits, so febf::1
    // passes and fec0::1 does not.
    return a.is_loopback() || (b[0] & 0xFE) == 0xFC ||  // fc00::/7
           (b[0] == 0xFE && (b[1] & 0xC0) == 0x80);     // fe80::/10
}

Weg wegZu(const std::string& adresse) {
    boost::system::error_code ec;
    ip::address a = ip::make_address(adresse, ec);
    if (ec) return {};
    auto v4 = alsV4(a);
    // Unparsable text, IPv6 without an IPv4 form and loopback all return an unknown Weg.
    if (!v4 || v4->is_loopback()) return {};
    const std::uint32_t ziel = v4->to_uint();
    auto lokal = quelleZu(ziel, probePort);
    if (!lokal) return {};
    Weg w{text4(*lokal), false, true};
    if (auto liste = schnittstellen())
        for (const auto& s : *liste)
            for (const auto& n : s.netze)
                if (n.adresse == *lokal && n.enthaelt(ziel)) w.direkt = true;
    return w;
}

std::vector<std::string> pcAdressen() {
    const auto bevorzugt = quelleZu(probeZiel, probePort);
    std::vector<std::uint32_t> gefunden;
    if (auto liste = schnittstellen())
        for (const auto& s : *liste) {
            if (!s.oben || s.loopback) continue;
            for (const auto& n : s.netze)
                if (!loopback4(n.adresse) && !linkLokal4(n.adresse) &&
                    (privat4(n.adresse) || tailscale4(n.adresse)))
                    gefunden.push_back(n.adresse);
        }
    // stable_partition moves the default-route address to the front and keeps the rest in
    // interface order.
    if (bevorzugt)
        std::stable_partition(gefunden.begin(), gefunden.end(),
                              [&](std::uint32_t n) { return n == *bevorzugt; });
    std::vector<std::string> ergebnis;
    for (std::uint32_t n : gefunden) {
        std::string t = text4(n);
        // Duplicates are removed after conversion, as the same address may be listed on several
        // interfaces; the first position wins.
        if (std::find(ergebnis.begin(), ergebnis.end(), t) == ergebnis.end())
            ergebnis.push_back(std::move(t));
    }
    return ergebnis;
}

}  // namespace kvl
