#pragma once
// The port relay that lets phones and tablets in the PC's network reach the
// device page through the PC.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "grund/meldung.h"

namespace kvl {

/// The failure text when there is no device to relay to.
inline constexpr Meldung weiterKeinGeraet{"", "Kein GX-Gerät verbunden"};
/// The sentences of the relay.
Meldungen weiterMeldungen();

/// Limits of the relay; tests shorten them.
struct WeiterGrenzen {
    int hoechstens = 64;  ///< relayed connections at once
    std::chrono::milliseconds verbindenZeit = std::chrono::seconds(8);  ///< connect to the device
    std::chrono::milliseconds lebensdauer =
        std::chrono::minutes(30);  ///< of one connection, absolute
};

/// The relay state: the listener on all IPv4 addresses and the device it
/// forwards to. Owned by the current connection (launcher/verbindung.h); its
/// own I/O threads run from the first switch-on until it is destroyed.
/// Thread-safe.
class Weiterleitung {
  public:
    explicit Weiterleitung(WeiterGrenzen grenzen = {});
    ~Weiterleitung();
    Weiterleitung(const Weiterleitung&) = delete;
    Weiterleitung& operator=(const Weiterleitung&) = delete;

    /// Listens for `ziel` ("a.b.c.d:port"), on the first free port of 8099 to
    /// 8109, else one the system picks. Already listening for the same
    /// target: nothing changes. A failure text when no port can be opened.
    std::optional<std::string> an(const std::string& ziel);
    /// Closes the listener; relayed connections run on until they end.
    void aus();
    /// The listening port; 0 when off.
    int port() const;
    /// Relayed connections in progress.
    int aktiv() const;

    struct Innen;  ///< listener, I/O threads and counters; defined in weiter.cpp

  private:
    std::unique_ptr<Innen> innen;
};

}  // namespace kvl
