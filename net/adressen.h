#pragma once
// The PC's own addresses and its way to a device. Only IPv4 counts; an
// IPv4-mapped IPv6 address (::ffff:a.b.c.d) counts as its IPv4 form.

#include <boost/asio/ip/address.hpp>
#include <string>
#include <vector>

namespace kvl {

/// The device address rule every address passes before it reaches ssh,
/// files or memory: a host name, IPv4 or IPv6 text of at most 253 characters.
bool ipOk(const std::string& adresse);

/// The SSID of the Wi-Fi the PC is in; empty when none or unknown. Asks the
/// system's wireless tool and waits for it at most 4 seconds.
std::string wlanName();

/// True for 100.64.0.0/10 (IPv4 or IPv4-mapped); false for everything else.
bool tailscaleIP(const boost::asio::ip::address& a);
/// True for private, loopback, link-local and Tailscale addresses; the
/// relay serves only clients for which this holds.
bool privatIP(const boost::asio::ip::address& a);

struct Weg {
    std::string lokal;    ///< the PC's own address on the way to the device
    bool direkt = false;  ///< the device is in a network attached to that address
    bool bekannt = false;
};
/// The PC's way to the device at `adresse` (dotted IPv4 or IPv4-mapped text);
/// not known for anything else, loopback, or when no route exists. Sends
/// nothing.
Weg wegZu(const std::string& adresse);

/// The PC's usable LAN addresses (private or Tailscale, on interfaces that
/// are up and not loopback), the one of the default route first, without
/// duplicates; empty when none or unknown.
std::vector<std::string> pcAdressen();

}  // namespace kvl
