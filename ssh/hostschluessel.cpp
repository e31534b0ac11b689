/*
 * Runs ssh-keygen quietly to drop a host's stored key, but only when ssh-keygen is configured and
 * the known-hosts file exists.
 */
#include "ssh/hostschluessel.h"

#include <filesystem>

#include "ssh/lauf.h"
#include "ssh/werkzeuge.h"

namespace kvl {

void hostschluesselVergessen(Einstellungen& s, const std::string& ip) {
    std::error_code ec;
    if (!s.keygen.empty() && std::filesystem::exists(s.kh, ec))
        lauf(s, s.keygen, keygenVergessenArgumente(ip, s.kh), std::nullopt, modusStill,
             fristVergessen);
}

}  // namespace kvl
