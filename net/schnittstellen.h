#pragma once
// The PC's network interfaces and the routing table's choice of source
// address: the platform questions behind the address look-ups.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kvl {

/// One IPv4 address of an interface with its network prefix.
struct Netz {
    std::uint32_t adresse = 0;  ///< host byte order
    int praefix = 0;            ///< 0 to 32
    /// True when `ziel` (host byte order) lies in this network.
    bool enthaelt(std::uint32_t ziel) const {
        std::uint32_t maske = praefix <= 0 ? 0 : ~std::uint32_t{0} << (32 - praefix);
        return (adresse & maske) == (ziel & maske);
    }
};

/// One network interface as the system lists it.
struct Schnittstelle {
    std::string name;
    bool oben = false;        ///< administratively up
    bool loopback = false;    ///< flagged as loopback
    std::vector<Netz> netze;  ///< IPv4 addresses in the system's order
};

/// Every interface, up or not, in the system's order; nothing when the
/// system cannot list them.
std::optional<std::vector<Schnittstelle>> schnittstellen();

/// The source address the routing table picks for `ziel`:`port` (both host
/// byte order). Connects a UDP socket, which sends nothing; nothing when no
/// route exists.
std::optional<std::uint32_t> quelleZu(std::uint32_t ziel, std::uint16_t port);

}  // namespace kvl
