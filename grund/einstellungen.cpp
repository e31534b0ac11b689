/*
 * Derives the launcher's file paths from the home folder; heimSetzen must run before those paths
 * are read.
 */
#include "grund/einstellungen.h"

namespace kvl {

void Einstellungen::heimSetzen(const std::string& heimOrdner) {
    heim = heimOrdner;
    sshd = heim + "/.ssh";
    kh = sshd + "/tessmar_known_hosts";
    letzteD = sshd + "/korvalo_letzte";
    einD = sshd + "/korvalo_einstellungen";
    schl = sshd + "/korvalo_ed25519";
}

}  // namespace kvl
