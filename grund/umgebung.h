#pragma once
// Environment, clock and random tokens.

#include <cstdint>
#include <string>

namespace re2 {
class RE2;
}

namespace kvl {

/// The value of environment variable `name`; empty when unset.
std::string umgebungLesen(const char* name);

/// Environment variable `name` as a decimal integer (optional sign); `fallback`
/// when empty, when `muster` (whole match; one of `muster()`) is given and
/// fails, or when the value is not a valid integer. No range check beyond what
/// fits in 64 bits.
std::int64_t zahl(const char* name, std::int64_t fallback, const re2::RE2* muster = nullptr);

/// Wall-clock time in nanoseconds since the Unix epoch (not monotonic).
std::int64_t jetzt();

/// 2n lower-case hex characters from n bytes of the cryptographic random
/// source. libsodium never returns a failure here; it aborts the process.
std::string zufallHex(std::size_t n);

}  // namespace kvl
