/*
 * Adapts the ssh commands to the API: connecting, forgetting a host key and showing the PC's own
 * public key. s.sshMu keeps ssh work to one command at a time, while s.mu guards only s.konsole
 * and is never held during ssh work. verbindenBefehl reads the console flag, connects, may set the
 * flag for later connects, and records a successful connection before replying.
 */
#include <mutex>

#include "codes/pruefzeichen.h"
#include "launcher/befehle.h"
#include "launcher/merken.h"
#include "ssh/hostschluessel.h"
#include "ssh/schluessel.h"
#include "ssh/verbinden.h"

namespace kvl {

void verbindenBefehl(Starter& s, Antwort& a, const Felder& f) {
    const std::string ip = feld(f, "ip");
    std::lock_guard<std::mutex> ssh(s.sshMu);  // a second connect waits for the first
    bool konsole;
    {
        // The flag is copied and the lock released before verbindenKern, so a long connect does
        // not block zustand or the request counter in einlass.cpp, which also take s.mu.
        std::lock_guard<std::mutex> l(s.mu);
        konsole = s.konsole;
    }
    VerbindErgebnis e =
        verbindenKern(s, ip, feld(f, "passwort"), feld(f, "schluessel") == "ja", false, konsole);
    if (e.art == "konsole") {  // this ssh ignores the helper: ask on the console from now on
        std::lock_guard<std::mutex> l(s.mu);
        s.konsole = true;
    }
    // A nonzero status becomes an HTTP error. Otherwise success and expected failure are both 200
    // replies, told apart by "ok".
    if (e.status != 0) return jsonFehler(a, e.status, e.meldung);
    if (e.ok) {
        verbundenMerken(s, ip, e);
        return jsonOk(a, {{"ok", true},
                          {"url", e.url},
                          {"infos", e.infos},
                          {"ips", letzteLesen(s)},
                          {"anmeldung", e.anmeldung},
                          {"schluessel", e.schluessel}});
    }
    jsonOk(a, {{"ok", false}, {"art", e.art}, {"meldung", e.meldung}, {"infos", e.infos}});
}

void hostschluesselBefehl(Starter& s, Antwort& a, const Felder& f) {
    const std::string ip = feld(f, "ip");
    {
        // Only the host-key store is changed under s.sshMu; the remembered password is dropped
        // after the lock is released.
        std::lock_guard<std::mutex> l(s.sshMu);
        hostschluesselVergessen(s, ip);
    }
    s.verbindung.vergessen(ip);
    jsonOk(a, {{"ok", true}});
}

void eigenerSchluessel(Starter& s, Antwort& a, const Felder&) {
    bool da;
    {
        std::lock_guard<std::mutex> l(s.sshMu);
        da = schluesselErzeugen(s);
    }
    // The public key is read only when schluesselErzeugen succeeded; an empty result in either
    // case yields the failure reply.
    const std::string oeffentlich = da ? typUndSchluessel(schluesselOeffentlich(s)) : "";
    if (oeffentlich.empty())
        return jsonOk(a, {{"ok", false},
                          {"art", "schluessel"},
                          {"meldung", schluesselFehltMeldung.text},
                          {"fehler", schluesselFehltMeldung.text}});
    std::string name = frBezeichnung();
    // A blank frBezeichnung is shown as "PC".
    jsonOk(a, {{"ok", true},
               {"oeffentlich", oeffentlich},
               {"pruefzeichen", pruefzeichen(oeffentlich)},
               {"name", name.empty() ? std::string("PC") : name}});
}

}  // namespace kvl
