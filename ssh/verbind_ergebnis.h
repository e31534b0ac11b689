#pragma once

#include <string>
#include <vector>

namespace kvl {

/// Outcome of one connect to a GX device.
struct VerbindErgebnis {
    bool ok = false;
    int status = 0;                  ///< HTTP status of a refusal (400), else 0
    std::string url;                 ///< device page address with token fragment
    std::vector<std::string> infos;  ///< "INFO=" lines of the device
    std::string anmeldung;           ///< "passwort", "schluessel" or "konsole"
    std::string schluessel;          ///< "ok", "fehler" or empty
    std::string art;                 ///< failure kind the page branches on
    std::string meldung;             ///< German sentence for the user
    bool gefragt = false;            ///< the password helper was asked during the run
    std::string passwort;            ///< the password that was used
};

}  // namespace kvl
