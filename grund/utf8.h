#pragma once
// Walking UTF-8 text code point by code point, shared by the JSON writer and
// the console transliteration.

#include <string_view>

namespace kvl {

/// Calls `f(codepoint, bytes)` for each code point of `text`. A byte that does
/// not start a valid UTF-8 sequence (overlong, surrogate, beyond U+10FFFF,
/// truncated) counts as one U+FFFD whose bytes are "\xEF\xBF\xBD".
template <typename F>
void utf8Zerlegen(std::string_view text, F&& f) {
    static constexpr std::string_view ersatz = "\xEF\xBF\xBD";
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        int n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        bool gut = n > 0 && i + n <= text.size();
        for (int k = 1; gut && k < n; ++k) {
            unsigned char f2 = static_cast<unsigned char>(text[i + k]);
            if ((f2 & 0xC0) != 0x80) gut = false;
            c = (c << 6) | (f2 & 0x3F);
        }
        if (gut) {
            static constexpr char32_t kleinstes[] = {0, 0, 0x80, 0x800, 0x10000};
            if (c < kleinstes[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) gut = false;
        }
        if (gut) {
            f(c, text.substr(i, n));
            i += n;
        } else {
            f(char32_t{0xFFFD}, ersatz);
            i += 1;
        }
    }
}

}  // namespace kvl
