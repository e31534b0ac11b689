/*
 * Fills each "{}" of a Meldung's text in order: mit uses the caller's values, beispielhaft the
 * example string split at "|", and both share one left-to-right scanner.
 */
#include "grund/meldung.h"

#include <vector>

#include "grund/text.h"

namespace kvl {

namespace {

std::string fuellen(std::string_view vorlage, const std::vector<std::string_view>& werte) {
    std::string t;
    std::size_t naechster = 0;
    for (std::size_t anfang = 0;;) {
        const std::size_t platz = vorlage.find("{}", anfang);
        t += vorlage.substr(anfang, platz == std::string_view::npos ? platz : platz - anfang);
        if (platz == std::string_view::npos) return t;
        // Surplus values are ignored, and a "{}" past the last value becomes empty: "{} und {}"
        // with only "x" gives "x und ".
        if (naechster < werte.size()) t += werte[naechster++];
        anfang = platz + 2;
    }
}

}  // namespace

std::string Meldung::mit(std::initializer_list<std::string_view> werte) const {
    return fuellen(text, std::vector<std::string_view>(werte));
}

std::string Meldung::beispielhaft() const {
    return fuellen(text,
                   beispiel.empty() ? std::vector<std::string_view>{} : teilen(beispiel, '|'));
}

}  // namespace kvl
