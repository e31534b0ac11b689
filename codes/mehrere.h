#pragma once
// Issuing one access code on several devices: the code's one-time public key
// is registered on each device through its device page; only the public key
// and the expiry leave this PC, the code itself only in the reply to the page.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "grund/einstellungen.h"
#include "grund/grenzen.h"
#include "grund/meldung.h"

namespace kvl {

/// At most this many devices per code.
inline constexpr std::size_t freigabeGeraeteHoechstens = 8;
/// A code is valid for this many seconds after it was issued.
inline constexpr long long freigabeGiltSek = codeGiltTage * 86400LL;

/// The sentence for a PC that has no key of its own yet.
inline constexpr Meldung freigabeOhneSchluesselMeldung{
    "kein-schluessel",
    "Dieser PC verbindet sich noch mit dem Root-Passwort – zum Freigeben erst einmal mit „Künftig "
    "ohne Passwort verbinden“ verbinden."};

/// The failure kinds of issuing a code on several devices and their sentences.
Meldungen mehrereMeldungen();
/// The sentence for a request without any device.
std::string freigabeKeineAdresse();

/// How issuing the code went on one device.
struct FreigabeJe {
    std::string ip;
    bool ok = false;
    std::string nr;       ///< the device's number of the code (ok only)
    std::string art;      ///< failure kind (not ok only)
    std::string meldung;  ///< "freigegeben" or the German sentence of the failure
};

/// Outcome of issuing one code on several devices.
struct FreigabeAusgabe {
    bool zufallFehlt = false;    ///< the system's random source failed: no code at all
    std::string code;            ///< the code as shown ("XXXX-XXXX-XXXX"); empty when none
    long long bis = 0;           ///< expiry, Unix seconds
    std::vector<FreigabeJe> je;  ///< one entry per address, in input order
    std::string art, meldung;    ///< why there is no code although devices were asked
};

/// The device page address (with token) the launcher page shows for `ip`
/// right now; empty when it shows another device or none.
using SeiteVon = std::function<std::string(const std::string& ip)>;

/// Issues one code and registers its one-time key on each of `ips`
/// (passed freigabeAdressen): the page of a shown device is used as it is;
/// any other device is connected with the PC key for this request only. The
/// caller holds the state's `sshMu` for the whole run.
FreigabeAusgabe freigabeMehrere(Einstellungen& s, const std::vector<std::string>& ips,
                                const SeiteVon& seiteVon);

/// The addresses of "ips": lines trimmed, empty ones skipped, duplicates
/// dropped, the first `freigabeGeraeteHoechstens` kept. False when any
/// non-empty line fails ipOk, also one after the limit.
bool freigabeAdressen(const std::string& ips, std::vector<std::string>& adressen);

}  // namespace kvl
