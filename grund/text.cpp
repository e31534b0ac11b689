/*
 * Byte-wise helpers: trimming and nurWeiss search for weissraum bytes, teilen cuts at one
 * separator byte, and klein and gross change only ASCII letters.
 */
#include "grund/text.h"

namespace kvl {

std::string_view getrimmt(std::string_view t) {
    const std::size_t anfang = t.find_first_not_of(weissraum);
    if (anfang == std::string_view::npos) return {};
    // A first non-space implies a last one, so the length is at least 1: "  a b  " gives start 2,
    // last 4, length 3.
    return t.substr(anfang, t.find_last_not_of(weissraum) - anfang + 1);
}

bool nurWeiss(std::string_view t) {
    return t.find_first_not_of(weissraum) == std::string_view::npos;
}

std::vector<std::string_view> teilen(std::string_view t, char trenner) {
    std::vector<std::string_view> teile;
    for (std::size_t anfang = 0;;) {
        const std::size_t ende = t.find(trenner, anfang);
        // The final part runs to the end through npos, so "x\ny\n" yields x, y and an empty part.
        teile.push_back(t.substr(anfang, ende == std::string_view::npos ? ende : ende - anfang));
        if (ende == std::string_view::npos) return teile;
        anfang = ende + 1;
    }
}

std::string klein(std::string_view t) {
    std::string k(t);
    for (char& c : k)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return k;
}

std::string gross(std::string_view t) {
    std::string g(t);
    for (char& c : g)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return g;
}

}  // namespace kvl
