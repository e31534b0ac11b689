#include "codes/pruefwerte.h"

#include <sodium.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include "codes/code.h"
#include "codes/einloesen.h"
#include "codes/pruefzeichen.h"
#include "codes/schluesseldatei.h"
#include "grund/datei.h"

namespace kvl {

namespace {

std::string hex(const unsigned char* p, std::size_t n) {
    std::string h(2 * n + 1, '\0');
    sodium_bin2hex(h.data(), h.size(), p, n);
    h.pop_back();
    return h;
}

/// A seed written as exactly 64 hexadecimal digits, either letter case.
std::optional<Bytes32> keimAusHex(std::string_view text) {
    if (text.size() != 64 || text.find_first_not_of("0123456789abcdefABCDEF") != text.npos)
        return std::nullopt;
    Bytes32 keim{};
    std::size_t n = 0;
    if (sodium_hex2bin(keim.data(), keim.size(), text.data(), text.size(), nullptr, &n, nullptr) !=
            0 ||
        n != keim.size())
        return std::nullopt;
    return keim;
}

/// The columns every derived key shares; writes the key file of line `nr`.
std::string keimSpalten(const Bytes32& keim, const std::string& ordner, std::size_t nr) {
    OpensshSchluessel k = opensshDatei(keim, einmalKommentar);
    dateiErsetzen(ordner + "/schluessel-" + std::to_string(nr), k.datei, 0600);  // may fail
    return hex(keim.data(), keim.size()) + "|" + hex(k.oeffentlich.data(), k.oeffentlich.size()) +
           "|" + k.zeile + "|" + pruefzeichen(k.zeile) + "\n";
}

std::string ausgabeZeile(std::string_view zeile, const std::string& ordner, std::size_t nr) {
    const std::size_t blank = zeile.find(' ');
    const std::string_view art = zeile.substr(0, blank);
    const std::string_view rest =
        blank == zeile.npos ? std::string_view() : zeile.substr(blank + 1);
    if (art == "code") {
        NormierterCode c = codeNormieren(rest);
        if (!c.ok) return "code|-|" + codeFormatMeldung.satz() + "\n";
        return "code|" + c.code + "|" + keimSpalten(freigabeKeim(c.code), ordner, nr);
    }
    if (art == "keim") {
        std::optional<Bytes32> keim = keimAusHex(rest);
        return keim ? "keim|" + keimSpalten(*keim, ordner, nr) : "keim|-\n";
    }
    if (art == "zeile") {
        std::string p = pruefzeichen(rest);
        return "zeile|" + (p.empty() ? "-" : p) + "\n";
    }
    return {};  // not a kind of input: the line only counts
}

}  // namespace

int pruefwerte(const std::string& ordner) {
    const std::string einPfad = ordner + "/ein.txt";
    std::error_code ec;
    std::string ein;
    // A folder opens like an empty file; it is no input either.
    if (std::filesystem::is_directory(einPfad, ec) || !dateiLesen(einPfad, ein)) return 2;
    std::string aus;
    std::size_t nr = 0;
    for (std::size_t anfang = 0; anfang <= ein.size();) {
        std::size_t ende = ein.find('\n', anfang);
        if (ende == ein.npos) ende = ein.size();
        std::string_view zeile(ein.data() + anfang, ende - anfang);
        if (ende < ein.size() && !zeile.empty() && zeile.back() == '\r')
            zeile.remove_suffix(1);  // CR LF counts as LF; a lone CR stays
        aus += ausgabeZeile(zeile, ordner, ++nr);
        anfang = ende + 1;
    }
    dateiErsetzen(ordner + "/aus.txt", aus, 0600);  // a failure keeps the exit code 0
    return 0;
}

}  // namespace kvl
