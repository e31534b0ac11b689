/*
 * Turns typed access codes into their normalised 12-symbol form, draws new codes from a random
 * byte source and groups codes for display. codeNormieren and codeNeu share the alphabet
 * codeZeichen and the length codeLaenge, so every non-empty code from codeNeu comes back unchanged
 * from codeNormieren.
 */
#include "codes/code.h"

#include <sodium.h>

#include <array>

#include "grund/utf8.h"

namespace kvl {

NormierterCode codeNormieren(std::string_view text) {
    std::string code;
    bool gut = true;
    utf8Zerlegen(text, [&](char32_t c, std::string_view bytes) {
        // Separators people type between groups; anything else counts.
        if (c == U' ' || c == U'\t' || c == U'\u00A0' || c == U'-' || c == U'_') return;
        // Lowercase is raised before the alphabet check, so "abcd2345wxyz" normalises to
        // "ABCD2345WXYZ".
        if (c >= U'a' && c <= U'z') c = c - U'a' + U'A';
        if (c > 0x7F || codeZeichen.find(static_cast<char>(c)) == std::string_view::npos) {
            gut = false;
            code.append(bytes);
            return;
        }
        code.push_back(static_cast<char>(c));
    });
    // Any rejected character, or a count other than 12, gives an empty code with ok false.
    if (!gut || code.size() != codeLaenge) return {};
    return {code, true};
}

bool systemZufall(unsigned char* ziel, std::size_t n) {
    randombytes_buf(ziel, n);  // aborts the process rather than return weak bytes
    return true;
}

std::string codeNeu(const ZufallsQuelle& quelle) {
    std::string code;
    std::array<unsigned char, 32> puffer;
    while (code.size() < codeLaenge) {
        // A failing source discards the symbols already drawn and yields an empty string.
        if (!quelle(puffer.data(), puffer.size())) return {};
        for (unsigned char b : puffer) {
            // 248 = 8 * 31: dropping the rest keeps every symbol equally likely.
            if (b >= 248) continue;
            code.push_back(codeZeichen[b % codeZeichen.size()]);
            if (code.size() == codeLaenge) break;
        }
    }
    return code;
}

std::string codeAnzeige(std::string_view zwoelf) {
    std::string t;
    for (std::size_t i = 0; i < zwoelf.size(); ++i) {
        if (i > 0 && i % 4 == 0) t.push_back('-');
        t.push_back(zwoelf[i]);
    }
    return t;
}

}  // namespace kvl
