#include "grund/datei.h"

#include "grund/umgebung.h"

namespace kvl {

// The platform part changes hands whole; swap needs no complete type (the
// constructors and the destructor, which do, live in the platform files).
TeilDatei& TeilDatei::operator=(TeilDatei&& andere) noexcept {
    if (this != &andere) {
        TeilDatei weg(std::move(*this));  // closes and deletes the old file
        innen_.swap(andere.innen_);
    }
    return *this;
}

bool dateiNeu(const std::string& pfad, std::string_view inhalt, unsigned modus) {
    TeilDatei t;  // removed again unless it is kept
    return t.anlegen(pfad, modus) && t.schreiben(inhalt) && t.abschliessen() && t.behalten();
}

bool dateiErsetzen(const std::string& pfad, const std::string& inhalt, unsigned modus) {
    TeilDatei t;  // removed again unless the rename succeeds
    return t.anlegen(pfad + ".neu-" + zufallHex(6), modus) && t.schreiben(inhalt) &&
           t.abschliessen() && t.umbenennen(pfad);
}

}  // namespace kvl
