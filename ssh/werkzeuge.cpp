#include "ssh/werkzeuge.h"

namespace kvl {

namespace {

// Every ssh run: no terminal wanted, no shared master connection that could
// outlive the run or reuse another login, and a device seen for the first time
// is trusted and remembered while a changed host key fails.
std::vector<std::string> sshGrund() {
    return {"-T",
            "-o",
            "ControlMaster=no",
            "-o",
            "ControlPath=none",
            "-o",
            "StrictHostKeyChecking=accept-new"};
}

void dazu(std::vector<std::string>& a, std::initializer_list<std::string> mehr) {
    a.insert(a.end(), mehr);
}

}  // namespace

std::vector<std::string> sshVerbindenArgumente(const std::string& adresse, bool nurSchluessel,
                                               const std::string& schluesselDatei,
                                               const std::string& befehl) {
    std::vector<std::string> a = sshGrund();
    if (nurSchluessel)
        dazu(a, {"-o", "BatchMode=yes", "-o", "PreferredAuthentications=publickey"});
    else
        // One password try: a wrong password must come back as a failure, not
        // as a second prompt that the helper would answer the same way.
        dazu(a, {"-o", "BatchMode=no", "-o", "PasswordAuthentication=yes", "-o",
                 "KbdInteractiveAuthentication=yes", "-o", "NumberOfPasswordPrompts=1"});
    if (!schluesselDatei.empty()) dazu(a, {"-i", schluesselDatei});
    dazu(a, {"-o", "ConnectTimeout=10", "-o", sshKnownHosts, "-o", "LogLevel=ERROR",
             "root@" + adresse, befehl});
    return a;
}

std::vector<std::string> sshEinloesenArgumente(const std::string& adresse,
                                               const std::string& einmalSchluessel) {
    std::vector<std::string> a = sshGrund();
    dazu(a, {"-o", sshKnownHosts, "-o", "BatchMode=yes", "-o", "PreferredAuthentications=publickey",
             "-o", "IdentitiesOnly=yes", "-i", einmalSchluessel, "-o", "ConnectTimeout=10", "-o",
             "LogLevel=ERROR", "root@" + adresse});
    return a;
}

std::vector<std::string> keygenErzeugenArgumente(const std::string& kommentar,
                                                 const std::string& datei) {
    return {"-q", "-t", "ed25519", "-N", "", "-C", kommentar, "-f", datei};
}

std::vector<std::string> keygenOeffentlichArgumente(const std::string& datei) {
    return {"-y", "-f", datei};
}

std::vector<std::string> keygenVergessenArgumente(const std::string& adresse,
                                                  const std::string& kh) {
    return {"-R", adresse, "-f", kh};
}

}  // namespace kvl
