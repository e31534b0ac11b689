/*
 * Prints every launcher message table as compact JSON, one line per message, in the fixed table
 * order. Each line carries the table's source name, the failure kind, the example-filled text and
 * the template. The return is 0 only when flushing stdout succeeds.
 */
#include "launcher/meldungen.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "codes/einloesen.h"
#include "codes/mehrere.h"
#include "launcher/archiv.h"
#include "net/firewall.h"
#include "net/weiter.h"
#include "ssh/diagnose.h"
#include "ssh/verbinden.h"

namespace kvl {

int meldungenAusgeben() {
    const struct {
        const char* quelle;
        Meldungen meldungen;
    } tabellen[] = {
        {"verbinden", verbindenMeldungen()}, {"diagnose", diagnoseMeldungen()},
        {"einloesen", einloesenMeldungen()}, {"mehrere", mehrereMeldungen()},
        {"archiv", archivMeldungen()},       {"weiter", weiterMeldungen()},
        {"firewall", firewallMeldungen()},
    };
    for (const auto& t : tabellen)
        for (const Meldung& m : t.meldungen) {
            // nlohmann::json sorts object keys, so each line lists art, quelle, text, vorlage in
            // that order.
            const nlohmann::json zeile = {{"art", std::string(m.art)},
                                          {"quelle", t.quelle},
                                          {"text", m.beispielhaft()},
                                          {"vorlage", std::string(m.text)}};
            std::printf("%s\n", zeile.dump().c_str());
        }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace kvl
