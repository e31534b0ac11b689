// The access-code normaliser and the check-character parser of key lines.

#include <cstdint>
#include <cstdlib>

#include "codes/code.h"
#include "codes/pruefzeichen.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse) {
    std::string_view text(reinterpret_cast<const char*>(daten), groesse);

    // An accepted code must have codeLaenge characters, all from codeZeichen, and normalise to
    // itself again; a refused one must carry no code.
    kvl::NormierterCode n = kvl::codeNormieren(text);
    if (n.ok) {
        if (n.code.size() != kvl::codeLaenge) std::abort();
        if (n.code.find_first_not_of(kvl::codeZeichen) != std::string::npos) std::abort();
        kvl::NormierterCode nochmal = kvl::codeNormieren(n.code);  // normalised stays as it is
        if (!nochmal.ok || nochmal.code != n.code) std::abort();
    } else if (!n.code.empty()) {
        std::abort();
    }

    // Both parsers must agree on whether the line parses; a result has 14 characters with hyphens
    // at positions 4 and 9, and the short form yields the same result.
    std::string zeichen = kvl::pruefzeichen(text);
    std::string kurz = kvl::typUndSchluessel(text);
    if (zeichen.empty() != kurz.empty()) std::abort();
    if (!zeichen.empty()) {
        if (zeichen.size() != 14 || zeichen[4] != '-' || zeichen[9] != '-') std::abort();
        if (kvl::pruefzeichen(kurz) != zeichen) std::abort();  // the comment does not count
    }
    return 0;
}
