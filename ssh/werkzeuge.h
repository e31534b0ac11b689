#pragma once
// The command lines of ssh and ssh-keygen. The launcher speaks no SSH itself;
// these vectors go to `lauf` unchanged, one argument per element.

#include <chrono>
#include <string>
#include <vector>

namespace kvl {

/// Time-outs of the tool runs.
inline constexpr std::chrono::seconds fristVerbinden{150};         ///< connect and install
inline constexpr std::chrono::seconds fristVerbindenKonsole{300};  ///< the same, password typed
inline constexpr std::chrono::seconds fristEinloesen{60};          ///< register a one-time key
inline constexpr std::chrono::seconds fristErzeugen{30};           ///< ssh-keygen: new key pair
inline constexpr std::chrono::seconds fristOeffentlich{20};        ///< ssh-keygen -y: public line
inline constexpr std::chrono::seconds fristVergessen{20};          ///< ssh-keygen -R: host key

/// Known-hosts file of the launcher as ssh reads it ("~" is expanded by ssh).
inline constexpr const char* sshKnownHosts = "UserKnownHostsFile=~/.ssh/tessmar_known_hosts";

/// ssh: connect to root@`adresse` and run `befehl` there. `nurSchluessel`:
/// key login only, never a password prompt; otherwise one password try.
/// `schluesselDatei`: the PC key passed with "-i", or empty for none.
std::vector<std::string> sshVerbindenArgumente(const std::string& adresse, bool nurSchluessel,
                                               const std::string& schluesselDatei,
                                               const std::string& befehl);
/// ssh: log in to root@`adresse` with only the one-time key `einmalSchluessel`.
std::vector<std::string> sshEinloesenArgumente(const std::string& adresse,
                                               const std::string& einmalSchluessel);
/// ssh-keygen: a new ed25519 pair without passphrase at `datei` and `datei`.pub.
std::vector<std::string> keygenErzeugenArgumente(const std::string& kommentar,
                                                 const std::string& datei);
/// ssh-keygen: print the public key line of the private key `datei`.
std::vector<std::string> keygenOeffentlichArgumente(const std::string& datei);
/// ssh-keygen: remove every host key of `adresse` from the known-hosts file `kh`.
std::vector<std::string> keygenVergessenArgumente(const std::string& adresse,
                                                  const std::string& kh);

}  // namespace kvl
