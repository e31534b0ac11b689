/*
 * Answers the two platform questions with POSIX calls: getifaddrs supplies the interface list, and
 * a connected UDP socket reveals the routing table's source address.
 */
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <bit>

#include "net/schnittstellen.h"

namespace kvl {

std::optional<std::vector<Schnittstelle>> schnittstellen() {
    ifaddrs* liste = nullptr;
    if (::getifaddrs(&liste) != 0) return std::nullopt;
    std::vector<Schnittstelle> ergebnis;
    // getifaddrs gives one entry per address (and one per interface for the
    // link layer); entries of one interface are gathered in first-seen order.
    for (ifaddrs* e = liste; e; e = e->ifa_next) {
        if (!e->ifa_name) continue;
        Schnittstelle* s = nullptr;
        // Linear lookup by name; s is taken after any push_back of this entry, so vector growth
        // cannot invalidate it.
        for (auto& bekannt : ergebnis)
            if (bekannt.name == e->ifa_name) s = &bekannt;
        if (!s) {
            ergebnis.push_back({e->ifa_name,
                                (e->ifa_flags & IFF_UP) != 0,
                                (e->ifa_flags & IFF_LOOPBACK) != 0,
                                {}});
            s = &ergebnis.back();
        }
        // Entries without an IPv4 address still create their interface, which then appears with an
        // empty netze list.
        if (!e->ifa_addr || e->ifa_addr->sa_family != AF_INET) continue;
        Netz n;
        n.adresse = ntohl(reinterpret_cast<const sockaddr_in*>(e->ifa_addr)->sin_addr.s_addr);
        if (e->ifa_netmask)
            n.praefix = std::popcount(
                ntohl(reinterpret_cast<const sockaddr_in*>(e->ifa_netmask)->sin_addr.s_addr));
        s->netze.push_back(n);
    }
    ::freeifaddrs(liste);
    return ergebnis;
}

std::optional<std::uint32_t> quelleZu(std::uint32_t ziel, std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    sockaddr_in an{};
    an.sin_family = AF_INET;
    an.sin_port = htons(port);
    an.sin_addr.s_addr = htonl(ziel);
    std::optional<std::uint32_t> quelle;
    sockaddr_in eigen{};
    socklen_t laenge = sizeof eigen;
    // Connecting a UDP socket only fixes its peer, making the kernel pick a route; getsockname
    // then reads the chosen address.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&an), sizeof an) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&eigen), &laenge) == 0 &&
        eigen.sin_family == AF_INET)
        quelle = ntohl(eigen.sin_addr.s_addr);
    ::close(fd);
    return quelle;
}

}  // namespace kvl
