#include "codes/schluesseldatei.h"

#include <sodium.h>

#include <chrono>
#include <filesystem>
#include <system_error>

#include "grund/datei.h"
#include "grund/muster.h"
#include "grund/umgebung.h"

namespace kvl {

namespace {

// Encodings of the SSH wire format: uint32 big-endian, and "string" as a
// uint32 length followed by the bytes.
void uint32Dazu(std::string& aus, std::uint32_t n) {
    aus.push_back(static_cast<char>(n >> 24));
    aus.push_back(static_cast<char>(n >> 16));
    aus.push_back(static_cast<char>(n >> 8));
    aus.push_back(static_cast<char>(n));
}

void stringDazu(std::string& aus, std::string_view s) {
    uint32Dazu(aus, static_cast<std::uint32_t>(s.size()));
    aus.append(s);
}

std::string_view alsText(const unsigned char* p, std::size_t n) {
    return {reinterpret_cast<const char*>(p), n};
}

std::string base64(std::string_view bytes) {
    std::string aus(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(aus.data(), aus.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    aus.pop_back();  // the terminating zero
    return aus;
}

std::string schluesselBlob(std::string_view oeffentlich) {
    std::string blob;
    stringDazu(blob, "ssh-ed25519");
    stringDazu(blob, oeffentlich);
    return blob;
}

constexpr std::string_view anfangsZeile = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
constexpr std::string_view endZeile = "-----END OPENSSH PRIVATE KEY-----\n";
constexpr std::size_t zeilenBreite = 70;  // what ssh-keygen writes, too

}  // namespace

Bytes32 freigabeKeim(std::string_view code) {
    crypto_hash_sha256_state st;
    crypto_hash_sha256_init(&st);
    crypto_hash_sha256_update(&st, reinterpret_cast<const unsigned char*>(keimEtikett.data()),
                              keimEtikett.size());
    crypto_hash_sha256_update(&st, reinterpret_cast<const unsigned char*>(code.data()),
                              code.size());
    Bytes32 keim;
    crypto_hash_sha256_final(&st, keim.data());
    return keim;
}

std::string ed25519Zeile(std::string_view oeffentlich) {
    return "ssh-ed25519 " + base64(schluesselBlob(oeffentlich));
}

Bytes32 oeffentlichAusKeim(const Bytes32& keim) {
    Bytes32 pub;
    unsigned char geheim[crypto_sign_SECRETKEYBYTES];
    crypto_sign_seed_keypair(pub.data(), geheim, keim.data());
    sodium_memzero(geheim, sizeof geheim);
    return pub;
}

OpensshSchluessel opensshDatei(const Bytes32& keim, std::string_view kommentar) {
    OpensshSchluessel k;
    unsigned char geheim[crypto_sign_SECRETKEYBYTES];  // seed followed by public key
    crypto_sign_seed_keypair(k.oeffentlich.data(), geheim, keim.data());
    const std::string_view pub = alsText(k.oeffentlich.data(), k.oeffentlich.size());
    k.zeile = ed25519Zeile(pub);

    // The two equal check words tell OpenSSH that an encrypted file was
    // decrypted correctly; they carry no secret but must differ per file.
    unsigned char pruef[4];
    randombytes_buf(pruef, sizeof pruef);
    std::string privat;
    privat.append(alsText(pruef, 4));
    privat.append(alsText(pruef, 4));
    stringDazu(privat, "ssh-ed25519");
    stringDazu(privat, pub);
    stringDazu(privat, alsText(geheim, sizeof geheim));
    stringDazu(privat, kommentar);
    for (char b = 1; privat.size() % 8 != 0; ++b) privat.push_back(b);
    sodium_memzero(geheim, sizeof geheim);

    std::string koerper("openssh-key-v1", 15);  // with its terminating zero byte
    stringDazu(koerper, "none");                // cipher
    stringDazu(koerper, "none");                // key derivation
    stringDazu(koerper, "");                    // its options
    uint32Dazu(koerper, 1);                     // one key
    stringDazu(koerper, schluesselBlob(pub));
    stringDazu(koerper, privat);
    sodium_memzero(privat.data(), privat.size());

    const std::string b64 = base64(koerper);
    sodium_memzero(koerper.data(), koerper.size());
    k.datei.reserve(anfangsZeile.size() + b64.size() + b64.size() / zeilenBreite + 1 +
                    endZeile.size());
    k.datei.append(anfangsZeile);
    for (std::size_t i = 0; i < b64.size(); i += zeilenBreite) {
        k.datei.append(b64, i, zeilenBreite);
        k.datei.push_back('\n');
    }
    k.datei.append(endZeile);
    return k;
}

std::optional<EinmalDatei> EinmalDatei::anlegen(const std::string& sshOrdner, const Bytes32& keim) {
    ordnerAnlegen(sshOrdner, 0700);  // a failure shows up when the file is created
    std::string pfad = sshOrdner + "/korvalo_freigabe_" + zufallHex(8);
    OpensshSchluessel k = opensshDatei(keim, einmalKommentar);
    const bool gut = dateiNeu(pfad, k.datei, 0600);
    sodium_memzero(k.datei.data(), k.datei.size());
    if (!gut) return std::nullopt;
    return EinmalDatei(std::move(pfad));
}

EinmalDatei::EinmalDatei(EinmalDatei&& andere) noexcept : pfad_(std::move(andere.pfad_)) {
    andere.pfad_.clear();
}

EinmalDatei& EinmalDatei::operator=(EinmalDatei&& andere) noexcept {
    if (this != &andere) {
        loeschen();
        pfad_ = std::move(andere.pfad_);
        andere.pfad_.clear();
    }
    return *this;
}

EinmalDatei::~EinmalDatei() { loeschen(); }

void EinmalDatei::loeschen() {
    if (pfad_.empty()) return;
    std::error_code ec;
    std::filesystem::remove(pfad_, ec);
    pfad_.clear();
}

void freigabeReste(const std::string& ordner) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::directory_iterator it(ordner, ec);
    if (ec) return;
    const auto jetztDatei = fs::file_time_type::clock::now();
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return;
        const fs::path& p = it->path();
        if (!RE2::FullMatch(p.filename().string(), muster().freigabeDatei)) continue;
        std::error_code e2;
        if (!fs::is_regular_file(fs::symlink_status(p, e2)) || e2) continue;
        const auto geaendert = fs::last_write_time(p, e2);
        if (e2) continue;
        if (jetztDatei - geaendert < std::chrono::seconds(120)) continue;
        fs::remove(p, e2);
    }
}

void freigabeReste(const Einstellungen& s) { freigabeReste(s.sshd); }

}  // namespace kvl
