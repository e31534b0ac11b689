#include "codes/pruefzeichen.h"

#include <sodium.h>

#include <algorithm>
#include <vector>

#include "codes/code.h"
#include "grund/text.h"
#include "ssh/schluessel.h"

namespace kvl {

namespace {

constexpr std::size_t blobLaenge = 51;  // 19 bytes head, 32 key bytes
constexpr std::size_t hoechstensZeilen = 50;

std::vector<std::string_view> felder(std::string_view zeile) {
    std::vector<std::string_view> f;
    std::size_t i = 0;
    while ((i = zeile.find_first_not_of(weissraum, i)) != std::string_view::npos) {
        std::size_t ende = std::min(zeile.find_first_of(weissraum, i), zeile.size());
        f.push_back(zeile.substr(i, ende - i));
        i = ende;
    }
    return f;
}

}  // namespace

std::string pruefzeichen(std::string_view zeile) {
    const auto f = felder(zeile);
    if (f.size() < 2 || f[0] != "ssh-ed25519") return {};
    unsigned char blob[blobLaenge + 16];
    std::size_t laenge = 0;
    const std::string b64(f[1]);
    if (sodium_base642bin(blob, sizeof blob, b64.data(), b64.size(), nullptr, &laenge, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        laenge != blobLaenge || !std::equal(ed25519Kopf.begin(), ed25519Kopf.end(), blob))
        return {};
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, blob, blobLaenge);
    // Unlike a drawn code there is no rejection of bytes of 248 and more: the
    // first eight symbols are slightly more frequent, which a fingerprint that
    // people compare can afford.
    std::string zwoelf;
    for (std::size_t i = 0; i < codeLaenge; ++i)
        zwoelf.push_back(codeZeichen[digest[i] % codeZeichen.size()]);
    return codeAnzeige(zwoelf);
}

std::string typUndSchluessel(std::string_view zeile) {
    const auto f = felder(zeile);
    if (f.size() < 2) return {};
    std::string kurz = std::string(f[0]) + " " + std::string(f[1]);
    return pruefzeichen(kurz).empty() ? std::string() : kurz;
}

std::string frBezeichnung() { return werBinIch().substr(0, 48); }

std::vector<std::string> pruefzeichenListe(const std::string& text) {
    std::vector<std::string> liste;
    std::size_t anfang = 0;
    while (anfang <= text.size() && liste.size() < hoechstensZeilen) {
        std::size_t ende = std::min(text.find('\n', anfang), text.size());
        std::string_view zeile = std::string_view(text).substr(anfang, ende - anfang);
        if (ende < text.size() && !zeile.empty() && zeile.back() == '\r')
            zeile.remove_suffix(1);  // CR LF
        if (!nurWeiss(zeile)) liste.push_back(pruefzeichen(zeile));
        anfang = ende + 1;
    }
    return liste;
}

}  // namespace kvl
