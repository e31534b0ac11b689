/*
 * Adapts the access-code commands to the API: each reads its fields, calls codes/, and turns the
 * result record into one reply. freigabe-einloesen normalizes the code, then, under s.sshMu,
 * redeems it for one address, connects and records the connection. freigabe-mehrere validates the
 * address list and requires the PC's own key before making one code for all addresses under
 * s.sshMu. Expected failures go through frFehler as 200 with "ok" false, while malformed requests
 * and a failing random source get HTTP errors.
 */
#include <mutex>

#include "codes/code.h"
#include "codes/einloesen.h"
#include "codes/mehrere.h"
#include "codes/pruefzeichen.h"
#include "launcher/befehle.h"
#include "launcher/merken.h"
#include "ssh/schluessel.h"

namespace kvl {

void frFehler(Antwort& a, const std::string& art, const std::string& meldung, const Objekt& extra) {
    // extra is copied first, so its own "ok", "art", "meldung" or "fehler" members are overwritten
    // by the values set below.
    Objekt o = extra;
    o["ok"] = false;
    o["art"] = art;
    o["meldung"] = meldung;
    o["fehler"] = meldung;
    jsonOk(a, o);
}

void pruefzeichenBefehl(Starter&, Antwort& a, const Felder& f) {
    jsonOk(a, {{"ok", true}, {"pruefzeichen", pruefzeichenListe(feld(f, "schluessel"))}});
}

void freigabeEinloesenBefehl(Starter& s, Antwort& a, const Felder& f) {
    const std::string ip = feld(f, "ip");
    const NormierterCode code = codeNormieren(feld(f, "code"));
    // A malformed code is rejected before s.sshMu is taken, so it never waits behind a running
    // connect.
    if (!code.ok) return frFehler(a, "format", codeFormatMeldung.satz());

    std::lock_guard<std::mutex> ssh(s.sshMu);
    const Einloesung r = freigabeEinloesen(s, ip, code.code);
    // Two failure cases: the code was not registered at all, or it was registered but the connect
    // failed. Only the second carries "freigabe": "eingetragen" and the connect infos.
    if (!r.eingetragen) return frFehler(a, r.art, r.meldung);
    const VerbindErgebnis& e = r.verbindung;
    if (!e.ok)
        return frFehler(a, r.art, r.meldung, {{"freigabe", "eingetragen"}, {"infos", e.infos}});
    // The connection is recorded before letzteLesen runs in the reply below.
    verbundenMerken(s, ip, e);
    jsonOk(a, {{"ok", true},
               {"url", e.url},
               {"infos", e.infos},
               {"ips", letzteLesen(s)},
               {"anmeldung", e.anmeldung},
               {"schluessel", e.schluessel},
               {"freigabe", "eingetragen"},
               {"meldung", r.meldung}});
}

void freigabeMehrereBefehl(Starter& s, Antwort& a, const Felder& f) {
    std::vector<std::string> ips;
    // One bad address rejects the whole list; an empty list is a separate 400.
    if (!freigabeAdressen(feld(f, "ips"), ips)) return jsonFehler(a, 400, "ungültige IP-Adresse");
    if (ips.empty()) return jsonFehler(a, 400, freigabeKeineAdresse());
    // The key check runs before s.sshMu is taken, so a missing key fails without waiting for other
    // ssh work.
    if (!schluesselDa(s))
        return frFehler(a, "kein-schluessel", freigabeOhneSchluesselMeldung.satz());

    std::lock_guard<std::mutex> ssh(s.sshMu);
    const FreigabeAusgabe r =
        freigabeMehrere(s, ips, [&s](const std::string& ip) { return s.verbindung.urlVon(ip); });
    if (r.zufallFehlt) return jsonFehler(a, 500, "Zufallsquelle des Systems fehlgeschlagen");
    std::vector<Objekt> je;
    for (const FreigabeJe& j : r.je)
        je.push_back(
            j.ok ? Objekt{{"ip", j.ip}, {"ok", true}, {"nr", j.nr}, {"meldung", j.meldung}}
                 : Objekt{{"ip", j.ip}, {"ok", false}, {"art", j.art}, {"meldung", j.meldung}});
    // An empty code means the run failed as a whole, yet the per-address results in "je" are still
    // returned; "bis" is sent as a decimal string.
    if (r.code.empty())
        return jsonOk(a, {{"ok", false}, {"art", r.art}, {"meldung", r.meldung}, {"je", je}});
    jsonOk(a, {{"ok", true}, {"code", r.code}, {"bis", std::to_string(r.bis)}, {"je", je}});
}

}  // namespace kvl
