#pragma once
// Access codes: 12 symbols of a 31-character alphabet without look-alikes.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace kvl {

/// The code alphabet: digits 2-9 and capitals without I, L, O. A number maps
/// to the symbol at its position, so the order is part of the format.
inline constexpr std::string_view codeZeichen = "23456789ABCDEFGHJKMNPQRSTUVWXYZ";
/// Symbols of a code and of check characters.
inline constexpr std::size_t codeLaenge = 12;

/// A code as a user typed it, normalised: blanks, tabs, no-break spaces, "-"
/// and "_" dropped, a-z raised. `ok` only when exactly 12 alphabet symbols remain.
struct NormierterCode {
    std::string code;  ///< 12 symbols without separators; empty when !ok
    bool ok = false;
};
NormierterCode codeNormieren(std::string_view text);

/// Fills `n` bytes at `ziel` with random bytes; false when the source failed.
using ZufallsQuelle = std::function<bool(unsigned char* ziel, std::size_t n)>;
/// The operating system's cryptographic random source.
bool systemZufall(unsigned char* ziel, std::size_t n);

/// A new normalised code, every symbol equally likely (bytes of 248 and more
/// are skipped). Empty when the random source fails: there is no weaker fallback.
std::string codeNeu(const ZufallsQuelle& quelle = systemZufall);

/// "XXXX-XXXX-XXXX": 12 symbols in three groups of four.
std::string codeAnzeige(std::string_view zwoelf);

}  // namespace kvl
