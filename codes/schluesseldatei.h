#pragma once
// The one-time key of an access code: the seed derived from the code, the
// Ed25519 key pair of that seed, its public key line, and the OpenSSH
// private-key file that a redeeming PC logs in with once.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "grund/einstellungen.h"

namespace kvl {

/// Hashed in front of every access code: 25 printable ASCII characters and a
/// line feed. Anything else that derives one-time keys from codes (the device
/// program, a test harness) must use the very same 26 bytes, or the codes of
/// one side can never be redeemed with the keys of the other.
inline constexpr std::string_view keimEtikett = "korvalo-freigabe-keim-v01\n";

using Bytes32 = std::array<std::uint8_t, 32>;

/// Seed of the one-time key: SHA-256 of keimEtikett followed by the 12 bytes
/// of the normalised code.
Bytes32 freigabeKeim(std::string_view code);

/// "ssh-ed25519 " and the standard base64 of the key blob (uint32 11,
/// "ssh-ed25519", uint32 length, the key bytes); no comment, no line end.
std::string ed25519Zeile(std::string_view oeffentlich);
inline std::string ed25519Zeile(const Bytes32& oeffentlich) {
    return ed25519Zeile(
        std::string_view(reinterpret_cast<const char*>(oeffentlich.data()), oeffentlich.size()));
}

/// The Ed25519 public key of the seed `keim` (RFC 8032).
Bytes32 oeffentlichAusKeim(const Bytes32& keim);

/// A key pair derived from a seed, with its private-key file.
struct OpensshSchluessel {
    std::string datei;    ///< the whole unencrypted OpenSSH private-key file text
    Bytes32 oeffentlich;  ///< the Ed25519 public key
    std::string zeile;    ///< ed25519Zeile of `oeffentlich`
};

/// Derives the Ed25519 key pair of `keim` (RFC 8032) and writes its OpenSSH
/// private-key file with `kommentar`. The file's check bytes are fresh random
/// bytes, so two files of one seed differ only there.
OpensshSchluessel opensshDatei(const Bytes32& keim, std::string_view kommentar);

/// Comment of every one-time key file.
inline constexpr std::string_view einmalKommentar = "korvalo freigabe";

/// The one-time key file of one redemption in the .ssh folder. Owns the
/// file: the destructor deletes it on every path, so it never outlives the
/// redemption (a crash leaves it to freigabeReste of a later start).
class EinmalDatei {
  public:
    /// Writes the key file of `keim` under a fresh name "korvalo_freigabe_"
    /// + 16 hex characters into `sshOrdner` (created with 0700 when missing):
    /// exclusive creation, mode 0600, one write. None when that fails; a
    /// partly written file is removed again.
    static std::optional<EinmalDatei> anlegen(const std::string& sshOrdner, const Bytes32& keim);

    EinmalDatei(EinmalDatei&& andere) noexcept;
    EinmalDatei& operator=(EinmalDatei&& andere) noexcept;
    EinmalDatei(const EinmalDatei&) = delete;
    EinmalDatei& operator=(const EinmalDatei&) = delete;
    ~EinmalDatei();

    const std::string& pfad() const { return pfad_; }
    /// Deletes the file now (ssh has ended); later calls do nothing.
    void loeschen();

  private:
    explicit EinmalDatei(std::string pfad) : pfad_(std::move(pfad)) {}
    std::string pfad_;
};

/// Removes one-time key files at least 120 seconds old from `ordner`; a
/// younger file may belong to a redemption that runs right now. Regular
/// files only; every problem just skips the entry.
void freigabeReste(const std::string& ordner);
/// The same for the .ssh folder of the launcher; called once at start.
void freigabeReste(const Einstellungen& s);

}  // namespace kvl
