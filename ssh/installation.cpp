/*
 * Builds the stream sent to the device (the package, then an optional key line) and picks the
 * device's answer lines out of the ssh output.
 */
#include "ssh/installation.h"

#include "grund/muster.h"
#include "package/paket.h"

namespace kvl {

std::string installStrom(std::string_view schluesselZeile) {
    std::string strom(paket());
    if (!schluesselZeile.empty()) {
        strom += "::KEY:";
        strom += schluesselZeile;
        strom += "\n";
    }
    return strom;
}

Antwortzeilen antwortzeilenLesen(std::string_view ausgabe) {
    const Muster& m = muster();
    Antwortzeilen a;
    bool urlDa = false;
    std::size_t anfang = 0;
    // The bound includes the size, so a last line without a line feed is still read. An output
    // ending in "\n" adds one empty segment.
    while (anfang <= ausgabe.size()) {
        std::size_t ende = ausgabe.find('\n', anfang);
        if (ende == std::string_view::npos) ende = ausgabe.size();
        std::string_view z = ausgabe.substr(anfang, ende - anfang);
        while (!z.empty() && (z.back() == ' ' || z.back() == '\t' || z.back() == '\r'))
            z.remove_suffix(1);
        std::string wert;
        // Once a URL is kept, later URL lines fall through to the other patterns.
        if (!urlDa && RE2::FullMatch(z, m.antwortUrl, &wert)) {
            a.url = wert;
            urlDa = true;
        } else if (RE2::FullMatch(z, m.antwortInfo, &wert)) {
            a.infos.push_back(wert);
        } else if (a.fehler.empty() && RE2::FullMatch(z, m.antwortFehler, &wert)) {
            a.fehler = wert;
        } else if (RE2::FullMatch(z, m.antwortSchluessel, &wert)) {
            // Each match overwrites the value, so the last line wins.
            a.schluessel = wert;
        }
        anfang = ende + 1;
    }
    return a;
}

}  // namespace kvl
