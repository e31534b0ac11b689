#include "net/wlan.h"

#include <re2/re2.h>

#include "grund/muster.h"
#include "grund/utf8.h"

namespace kvl {

std::string ssidPruefen(std::string_view name) {
    if (name.empty() || name.size() > 32) return {};
    bool gut = true;
    // A byte that is not UTF-8 comes back as the three bytes of U+FFFD, so
    // the lengths add up only for valid text.
    std::size_t laenge = 0;
    utf8Zerlegen(name, [&](char32_t c, std::string_view bytes) {
        laenge += bytes.size();
        if (c == 0 || c == '\r' || c == '\n' || c == '\t' || c == 0x7F) gut = false;
    });
    return gut && laenge == name.size() ? std::string(name) : std::string();
}

std::string ssidAusNetsh(std::string_view ausgabe) {
    // Latin-1 matching sees every byte as one character: a name with bytes
    // that are not UTF-8 is captured as it is (and then refused) instead of
    // being skipped in favour of a later SSID line.
    static const RE2 zeile = [] {
        RE2::Options o;
        o.set_encoding(RE2::Options::EncodingLatin1);
        return RE2(muster().ssid.pattern(), o);
    }();
    std::string name;
    if (!RE2::PartialMatch(ausgabe, zeile, &name)) return {};
    return ssidPruefen(name);
}

std::string ssidAusIwgetid(std::string_view ausgabe) {
    if (!ausgabe.empty() && ausgabe.back() == '\n') ausgabe.remove_suffix(1);
    return ssidPruefen(ausgabe);  // a second line leaves its line feed inside: refused
}

std::string ssidAusNmcli(std::string_view ausgabe) {
    while (!ausgabe.empty()) {
        std::size_t ende = ausgabe.find('\n');
        std::string_view z = ausgabe.substr(0, ende);
        ausgabe.remove_prefix(ende == std::string_view::npos ? ausgabe.size() : ende + 1);
        if (!z.starts_with("yes:")) continue;
        z.remove_prefix(4);
        std::string name;
        for (std::size_t i = 0; i < z.size(); ++i) {
            if (z[i] == '\\' && i + 1 < z.size()) ++i;
            name += z[i];
        }
        return ssidPruefen(name);
    }
    return {};
}

}  // namespace kvl
