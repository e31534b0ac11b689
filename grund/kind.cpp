/*
 * Matches environment entries by name, ignoring case, and maps a wait result to a reported exit
 * status.
 */
#include "grund/kind.h"

#include <algorithm>

#include "grund/text.h"

namespace kvl {

namespace {

bool heisst(const std::string& eintrag, std::string_view name) {
    // The size check keeps the index in range; for example, "PATH=/bin" matches "path", while
    // "PATHX=1" does not.
    return eintrag.size() > name.size() && eintrag[name.size()] == '=' &&
           gross(std::string_view(eintrag).substr(0, name.size())) == gross(name);
}

}  // namespace

Umgebung umgebungOhne(Umgebung u, const std::vector<std::string>& namen) {
    std::erase_if(u, [&](const std::string& e) {
        return std::any_of(namen.begin(), namen.end(),
                           [&](const std::string& n) { return heisst(e, n); });
    });
    return u;
}

std::string umgebungWert(const Umgebung& u, std::string_view name) {
    for (const std::string& e : u)
        if (heisst(e, name)) return e.substr(name.size() + 1);
    return {};
}

int rueckgabe(const WarteErgebnis& w) {
    // A code in 1..255 is kept; a signal's negative code becomes 255.
    if (w.beendet && w.code != 0) return w.code < 0 || w.code > 255 ? 255 : w.code;
    if (!w.beendet || w.ioFehler) return 255;
    return 0;
}

}  // namespace kvl
