/*
 * Reads environment variables as text or as checked integers, and supplies the wall clock in
 * nanoseconds and random hex tokens from libsodium. zahl builds on umgebungLesen, so an unset
 * variable and an empty one both give the fallback.
 */
#include "grund/umgebung.h"

#include <re2/re2.h>
#include <sodium.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace kvl {

std::string umgebungLesen(const char* name) {
    const char* w = std::getenv(name);
    return w ? std::string(w) : std::string();
}

std::int64_t zahl(const char* name, std::int64_t fallback, const RE2* muster) {
    std::string w = umgebungLesen(name);
    if (w.empty()) return fallback;
    if (muster && !RE2::FullMatch(w, *muster)) return fallback;
    const char* anfang = w.data();
    // from_chars accepts only '-', so a leading '+' is stepped over here; a lone "+" leaves anfang
    // at the end and is refused by the check below.
    if (*anfang == '+') ++anfang;
    std::int64_t n = 0;
    auto [ende, fehler] = std::from_chars(anfang, w.data() + w.size(), n);
    if (fehler != std::errc() || ende != w.data() + w.size() || anfang == w.data() + w.size())
        return fallback;
    return n;
}

std::int64_t jetzt() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string zufallHex(std::size_t n) {
    std::vector<unsigned char> bytes(n);
    randombytes_buf(bytes.data(), n);
    // One byte more than the 2n digits, for the NUL that sodium_bin2hex writes; it is popped
    // afterwards, so n = 8 gives exactly 16 characters.
    std::string hex(2 * n + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), bytes.data(), n);
    hex.pop_back();
    return hex;
}

}  // namespace kvl
