#pragma once
// The current connection: which device page the launcher page shows, the
// root passwords remembered for this run, and the port relay towards that page.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "net/weiter.h"

namespace kvl {

/// Owned by the launcher state. Takes its own lock on every call, so no caller
/// reads or writes the address without it, and keeps the rule that the relay
/// never points at a device the page no longer shows: whenever the page
/// address changes, the relay is switched off. Lock order: the state's `mu`
/// before this lock before the relay's own lock. Thread-safe.
class Verbindung {
  public:
    explicit Verbindung(WeiterGrenzen grenzen = {}) : weiter(grenzen) {}

    /// Device page address (with token fragment) of the current connection; empty when none.
    std::string url() const;
    /// Device address of the current connection; empty when none.
    std::string ip() const;
    /// The page address when `ip` is the current device; else empty.
    std::string urlVon(const std::string& ip) const;

    /// The page's own record of what it shows. An empty `url` forgets the
    /// connection; a new device inherits the remembered password of the
    /// previous one (the page moved on to a device reached through it).
    /// False, and nothing recorded, when `url` or `ip` is malformed.
    bool merken(const std::string& url, const std::string& ip);
    /// A connect to `ip` succeeded: records its page and, when not empty, the
    /// password that was really asked for.
    void verbunden(const std::string& ip, const std::string& url, const std::string& passwort);

    /// The remembered password of `ip`, if any.
    std::optional<std::string> passwort(const std::string& ip) const;
    /// Addresses with a remembered password, sorted.
    std::vector<std::string> gemerkt() const;
    /// Forgets the password of `ip`.
    void vergessen(const std::string& ip);
    /// Forgets every password (the launcher ends).
    void alleVergessen();

    /// Switches the relay on towards the current device page; a failure text.
    std::optional<std::string> weiterAn();
    /// Switches the relay off.
    void weiterAus();
    /// The relay port; 0 when off.
    int weiterPort() const;
    /// "address:port" for each of the PC's LAN addresses while the relay is on.
    std::vector<std::string> weiterAdressen() const;

  private:
    void adresseSetzen(const std::string& url, const std::string& ip);  // under mu

    mutable std::mutex mu;  ///< guards vurl, vip, passwoerter; held briefly
    std::string vurl;
    std::string vip;
    std::map<std::string, std::string> passwoerter;  ///< device address -> root password
    Weiterleitung weiter;
};

}  // namespace kvl
