#pragma once
// The PC key: one Ed25519 key pair in the user's .ssh folder, made once with
// ssh-keygen and used for every password-less login.

#include <string>
#include <string_view>

#include "grund/einstellungen.h"
#include "grund/meldung.h"

namespace kvl {

/// The sentence for a PC key that could not be made.
inline constexpr Meldung schluesselFehltMeldung{
    "schluessel",
    "Der Schlüssel dieses PCs ließ sich nicht anlegen (ssh-keygen?) – ohne ihn geht es nicht "
    "ohne Passwort."};

/// Both files of the PC key exist as regular files (links followed).
bool schluesselDa(const Einstellungen& s);
/// The public key line of the PC key (first line of the .pub file, trimmed)
/// when it has the form of a key line; else empty.
std::string schluesselOeffentlich(const Einstellungen& s);
/// Makes sure a usable PC key exists: rebuilds a missing .pub file from the
/// private key, or makes a new pair. Runs ssh-keygen: callers hold `s.sshMu`.
bool schluesselErzeugen(Einstellungen& s);

/// The names that make up the PC name, as the system reports them.
struct Wer {
    std::string username;  ///< USERNAME
    std::string user;      ///< USER
    std::string konto;     ///< account name of the current user
    std::string host;      ///< host name
};
/// The PC name "user@host" of `w`: the first non-empty user name without a
/// domain or machine prefix, the first label of the host name, every
/// character but A-Z a-z 0-9 . _ @ - dropped.
std::string werBinIch(const Wer& w);
/// The PC name of this PC and user.
std::string werBinIch();

}  // namespace kvl
