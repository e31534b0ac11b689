// The adapters as GetAdaptersAddresses lists them, named by their friendly
// name ("Ethernet", "WLAN"), which is what the user sees in Windows.

#include <winsock2.h>
#include <ws2tcpip.h>
// after the socket headers, whose types it uses
#include <iphlpapi.h>

#include "grund/windows_win32.h"
#include "net/schnittstellen.h"

namespace kvl {

std::optional<std::vector<Schnittstelle>> schnittstellen() {
    ULONG groesse = 16 * 1024;
    std::vector<unsigned char> puffer;
    ULONG r = ERROR_BUFFER_OVERFLOW;
    for (int versuch = 0; versuch < 4 && r == ERROR_BUFFER_OVERFLOW; ++versuch) {
        puffer.resize(groesse);
        r = ::GetAdaptersAddresses(
            AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
            nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(puffer.data()), &groesse);
    }
    if (r == ERROR_NO_DATA) return std::vector<Schnittstelle>{};
    if (r != NO_ERROR) return std::nullopt;
    std::vector<Schnittstelle> ergebnis;
    for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(puffer.data()); a; a = a->Next) {
        Schnittstelle s;
        s.name = a->FriendlyName ? schmal(a->FriendlyName) : std::string(a->AdapterName);
        s.oben = a->OperStatus == IfOperStatusUp;
        s.loopback = a->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
        for (auto* u = a->FirstUnicastAddress; u; u = u->Next) {
            if (!u->Address.lpSockaddr || u->Address.lpSockaddr->sa_family != AF_INET) continue;
            Netz n;
            n.adresse =
                ntohl(reinterpret_cast<const sockaddr_in*>(u->Address.lpSockaddr)->sin_addr.s_addr);
            n.praefix = u->OnLinkPrefixLength;
            s.netze.push_back(n);
        }
        ergebnis.push_back(std::move(s));
    }
    return ergebnis;
}

std::optional<std::uint32_t> quelleZu(std::uint32_t ziel, std::uint16_t port) {
    // Asio has started Winsock (WSAStartup) before any look-up runs; this
    // makes sure of it for a caller that runs first.
    WSADATA wsa;
    if (::WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return std::nullopt;
    std::optional<std::uint32_t> quelle;
    SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s != INVALID_SOCKET) {
        sockaddr_in an{};
        an.sin_family = AF_INET;
        an.sin_port = htons(port);
        an.sin_addr.s_addr = htonl(ziel);
        sockaddr_in eigen{};
        int laenge = sizeof eigen;
        if (::connect(s, reinterpret_cast<sockaddr*>(&an), sizeof an) == 0 &&
            ::getsockname(s, reinterpret_cast<sockaddr*>(&eigen), &laenge) == 0 &&
            eigen.sin_family == AF_INET)
            quelle = ntohl(eigen.sin_addr.s_addr);
        ::closesocket(s);
    }
    ::WSACleanup();
    return quelle;
}

}  // namespace kvl
