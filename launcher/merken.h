#pragma once
// Remembered devices (most recent first) and the page's settings, both in
// the user's .ssh folder, and the record of the current connection.

#include <string>
#include <vector>

#include "launcher/starter.h"
#include "ssh/verbind_ergebnis.h"

namespace kvl {

/// The remembered addresses in file order, at most 8, each passing ipOk.
std::vector<std::string> letzteLesen(const Starter& s);
/// Puts `adresse` (already checked with ipOk) first; keeps at most 8.
void letzteMerken(Starter& s, const std::string& adresse);
/// Removes every copy of `adresse`; the file is untouched when absent.
void letzteWeg(Starter& s, const std::string& adresse);

/// A settings value the page may store: Base64 alphabet, at most 43692 bytes.
bool einOk(const std::string& wert);
/// The stored settings value, or empty (also for a damaged file).
std::string einLesen(const Starter& s);
/// Stores a value that passed einOk; false when it could not be written.
bool einSchreiben(const Starter& s, const std::string& wert);

/// Records a successful connect: the password only when the helper was
/// really asked for it, the current connection (which switches the relay off
/// when the device page changed), and the address first in the remembered list.
void verbundenMerken(Starter& s, const std::string& adresse, const VerbindErgebnis& e);

}  // namespace kvl
