#pragma once
// Redeeming an access code: this PC logs in once with the code's one-time key,
// the device swaps that key for the PC's own key, and the PC then connects
// with its own key.

#include <string>
#include <string_view>
#include <vector>

#include "grund/einstellungen.h"
#include "grund/meldung.h"
#include "ssh/verbind_ergebnis.h"

namespace kvl {

/// The one sentence for a code that is not 12 symbols of the code alphabet.
inline constexpr Meldung codeFormatMeldung{
    "format", "Der Code hat 12 Zeichen (Ziffern 2–9 und Buchstaben ohne I, L, O)"};

/// The failure kinds of redeeming a code and their sentences.
Meldungen einloesenMeldungen();

/// Outcome of redeeming an access code.
struct Einloesung {
    bool eingetragen = false;    ///< the device took this PC's key
    std::string art;             ///< failure kind; empty when registered and connected
    std::string meldung;         ///< German sentence for the user
    VerbindErgebnis verbindung;  ///< the connect with the PC key (when eingetragen)
};

/// Redeems the normalised `code` on `ip` (passed ipOk): registers this PC's
/// key with the code's one-time key, then connects with the PC key. The
/// caller holds the state's `sshMu`; blocks for up to two ssh time-outs.
Einloesung freigabeEinloesen(Einstellungen& s, const std::string& ip, const std::string& code);

/// Message for a device that has no room for another PC; `n` is the number
/// of PCs the device named ("3" unless it is one or two digits).
std::string frMVoll(const std::string& n);

/// The device's answer line in the output of the registration login: the
/// last line that, trimmed, begins with "OK|" or "FEHLER|", split at "|".
/// Empty when there is none.
std::vector<std::string> frAntwortFelder(std::string_view ausgabe);

/// Kind and message of a refused registration.
struct FrAblehnung {
    std::string art;  ///< empty: the output gives no hint (the diagnosis decides)
    std::string meldung;
    bool verweigert = false;  ///< ssh refused the one-time key itself
};
/// Reads a failed registration from its answer line (`felder`, may be empty)
/// and the ssh output, in this order: changed host key, refused key file,
/// refused login, then the device's own answer.
FrAblehnung frAblehnung(const std::vector<std::string>& felder, std::string_view ausgabe);

}  // namespace kvl
