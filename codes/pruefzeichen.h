#pragma once
// Check characters: a 12-symbol fingerprint of an Ed25519 public key, written
// like an access code, by which two people compare a PC's key on two screens.

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace kvl {

/// The first 19 bytes of every Ed25519 key blob: length 11, "ssh-ed25519",
/// length 32. The 32 key bytes follow.
inline constexpr std::array<unsigned char, 19> ed25519Kopf = {0x00, 0x00, 0x00, 0x0B, 's', 's', 'h',
                                                              '-',  'e',  'd',  '2',  '5', '5', '1',
                                                              '9',  0x00, 0x00, 0x00, 0x20};

/// Check characters "XXXX-XXXX-XXXX" of an Ed25519 public key line ("ssh-ed25519",
/// white space, base64 of the 51-byte blob, optional comment); empty when the
/// line is no well-formed Ed25519 key line.
std::string pruefzeichen(std::string_view zeile);

/// The key line as type, one blank and base64 key (comment dropped); empty
/// unless `pruefzeichen` accepts it.
std::string typUndSchluessel(std::string_view zeile);

/// The label by which this PC names itself on a device: user@host, ASCII, at
/// most 48 bytes.
std::string frBezeichnung();

/// Check characters of each non-blank line of `text` (lines end with LF or
/// CR LF), at most 50, in input order; "" for a line that is no key line.
std::vector<std::string> pruefzeichenListe(const std::string& text);

}  // namespace kvl
