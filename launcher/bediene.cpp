/*
 * Dispatches the launcher's API commands to their handlers and holds the handlers that only read
 * or change Starter state. bediene walks the table befehle, runs the first entry whose name
 * matches, and answers 400 before the handler runs when the entry asks for an "ip" check that
 * fails. Unknown names get 404. Each handler reads its fields with feld and writes one reply with
 * jsonOk or jsonFehler; the ssh and access-code handlers in the table come from befehle.h.
 * Handlers that touch s.konsole take s.mu themselves, and they hold it only for that read.
 */
#include "launcher/bediene.h"

#include <future>

#include "desktop/konsole.h"
#include "grund/muster.h"
#include "grund/sprache.h"
#include "grund/system.h"
#include "grund/text.h"
#include "grund/version.h"
#include "launcher/archiv.h"
#include "launcher/befehle.h"
#include "launcher/merken.h"
#include "net/adressen.h"
#include "net/firewall.h"
#include "ssh/diagnose.h"
#include "ssh/schluessel.h"

namespace kvl {

namespace {

using namespace std::chrono_literals;

void zustand(Starter& s, Antwort& a, const Felder&) {
    // Files and the host name are read outside the state lock, which every
    // request and the watchdog take.
    Objekt o{{"ok", true},
             {"version", version},
             {"ips", letzteLesen(s)},
             {"plattform", plattform()},
             {"schluessel", schluesselDa(s)},
             {"klassisch", false},
             {"rechner", rechnerName()},
             {"archiv_ordner", archivOrdner(s)}};
    {
        // s.konsole is also written by verbindenBefehl under s.mu, so it is read here under the
        // same lock, held just for this one copy.
        std::lock_guard<std::mutex> l(s.mu);
        o["konsole"] = s.konsole;
    }
    o["gemerkt"] = s.verbindung.gemerkt();
    o["verbunden_url"] = s.verbindung.url();
    o["verbunden_ip"] = s.verbindung.ip();
    jsonOk(a, o);
}

void pcNetz(Starter& s, Antwort& a, const Felder&) {
    const std::string vip = s.verbindung.ip();
    Objekt o{{"ok", true},
             {"wlan", wlanName()},
             {"weiter", true},
             {"an", s.verbindung.weiterAdressen()},
             {"port", s.verbindung.weiterPort()}};
    // "lokal" and "direkt" are added only when the route to the connected address is known, so the
    // page must cope with both keys missing.
    Weg weg = wegZu(vip);
    if (weg.bekannt) {
        o["lokal"] = weg.lokal;
        o["direkt"] = weg.direkt;
    }
    jsonOk(a, o);
}

void netz(Starter& s, Antwort& a, const Felder& f) {
    const std::string ip = feld(f, "ip");
    const std::string seite = feld(f, "seite");
    // The page port is probed only if it matches the pattern and lies in 1024..65535. For example,
    // "8080" is probed, while "80" or "abc" leaves 0 and no second probe.
    int seitenPort = 0;
    if (RE2::FullMatch(seite, muster().seitenPort)) {
        int p = std::stoi(seite);
        if (p >= 1024 && p <= 65535) seitenPort = p;
    }
    // Both probes at once: the page waits for the slower one only.
    auto web = std::async(std::launch::async, [&] { return tcpProbe(ip, s.web, 3s); });
    std::future<std::string> seitenProbe;
    if (seitenPort)
        seitenProbe = std::async(std::launch::async, [&] { return tcpProbe(ip, seitenPort, 3s); });
    Objekt o{{"ok", true}, {"web", web.get()}};
    if (seitenPort) o["seite"] = seitenProbe.get();
    jsonOk(a, o);
}

void passwort(Starter& s, Antwort& a, const Felder& f) {
    const std::string ip = feld(f, "ip");
    // This entry is not flagged for the table's ip check, so the address is checked here; an
    // invalid address gets the same 404 as one with no stored password.
    const std::optional<std::string> pw =
        ipOk(ip) ? s.verbindung.passwort(ip) : std::optional<std::string>();
    if (!pw) return jsonFehler(a, 404, "kein Passwort gemerkt");
    jsonOk(a, {{"ok", true}, {"passwort", *pw}});
}

void merken(Starter& s, Antwort& a, const Felder& f) {
    const std::string url = feld(f, "url");
    const std::string ip = feld(f, "ip");
    // Whether url and ip form a valid pair is decided by verbindung.merken; false becomes a 400.
    if (!s.verbindung.merken(url, ip)) return jsonFehler(a, 400, "ungültige Verbindung");
    jsonOk(a, {{"ok", true}});
}

void ipWeg(Starter& s, Antwort& a, const Felder& f) {
    const std::string ip = feld(f, "ip");
    if (!ipOk(ip)) return jsonFehler(a, 400, "ungültige IP");
    // The reply carries the recent-address list as it is after the removal, so the page can redraw
    // it directly.
    letzteWeg(s, ip);
    jsonOk(a, {{"ok", true}, {"ips", letzteLesen(s)}});
}

void einstellungen(Starter& s, Antwort& a, const Felder& f) {
    // Without "wert" the command only reads. With it, the value is validated and stored first, and
    // the reply always returns what einLesen gives back after the write.
    if (auto it = f.find("wert"); it != f.end()) {
        if (!einOk(it->second)) return jsonFehler(a, 400, "ungültige Einstellungen");
        if (!einSchreiben(s, it->second))
            return jsonFehler(a, 500, "Einstellungen nicht speicherbar");
    }
    jsonOk(a, {{"ok", true}, {"wert", einLesen(s)}});
}

void beendenBefehl(Starter& s, Antwort& a, const Felder&) {
    // Remembered passwords are cleared before the reply is built. The console line and
    // s.beenden(0) go to the callback a.danach instead of running inside the handler.
    s.verbindung.alleVergessen();
    jsonOk(a, {{"ok", true}, {"meldung", "Starter beendet"}});
    a.danach = [&s] {
        zeile(text(" Starter beendet.", " Launcher closed."));
        s.beenden(0);
    };
}

void weiterleiten(Starter& s, Antwort& a, const Felder& f) {
    // Only the exact value "1" turns forwarding on. Any other value, including a missing field,
    // turns it off and replies with an empty address list and port 0.
    if (feld(f, "an") == "1") {
        // weiterAn returns an error message or nothing; a message becomes a 409 with that text.
        if (auto fehler = s.verbindung.weiterAn()) return jsonFehler(a, 409, *fehler);
        return jsonOk(a, {{"ok", true},
                          {"an", s.verbindung.weiterAdressen()},
                          {"port", s.verbindung.weiterPort()}});
    }
    s.verbindung.weiterAus();
    jsonOk(a, {{"ok", true}, {"an", std::vector<std::string>{}}, {"port", 0}});
}

void windowsFreigabe(Starter&, Antwort& a, const Felder&) {
    // firewallFreigeben reports failure as an optional message, which is passed on as a 409.
    if (auto fehler = firewallFreigeben()) return jsonFehler(a, 409, *fehler);
    jsonOk(a, {{"ok", true}});
}

// One row of the command table: the name that bediene compares, whether "ip" is checked first, and
// the handler. netz, verbinden, schluessel and freigabe-einloesen are the flagged ones.
struct Eintrag {
    const char* name;
    bool ipPruefen;  // "ip" must pass ipOk before anything else happens
    Befehl befehl;
};

// Locks are taken inside the handlers: each knows how long it needs them.
const Eintrag befehle[] = {
    {"zustand", false, zustand},
    {"pc-netz", false, pcNetz},
    {"netz", true, netz},
    {"verbinden", true, verbindenBefehl},
    {"schluessel", true, hostschluesselBefehl},
    {"passwort", false, passwort},
    {"merken", false, merken},
    {"ip-weg", false, ipWeg},
    {"einstellungen", false, einstellungen},
    {"beenden", false, beendenBefehl},
    {"weiterleiten", false, weiterleiten},
    {"windows-freigabe", false, windowsFreigabe},
    {"eigener-schluessel", false, eigenerSchluessel},
    {"pruefzeichen", false, pruefzeichenBefehl},
    {"freigabe-einloesen", true, freigabeEinloesenBefehl},
    {"freigabe-mehrere", false, freigabeMehrereBefehl},
    {"archiv", false, archiv},
    {"archiv-wichtig", false, archivWichtig},
    {"archiv-weg", false, archivWeg},
};

}  // namespace

// Trims first, then keeps at most the first 60 bytes. A 75-byte name becomes its first 60 bytes,
// and a shorter one is kept whole.
std::string rechnerName() { return std::string(getrimmt(hostName()).substr(0, 60)); }

// A linear search; for a matching name the handler's reply is the only one written.
void bediene(Starter& s, Antwort& a, const std::string& name, const Felder& f) {
    for (const Eintrag& e : befehle) {
        if (name != e.name) continue;
        // The check runs before any handler code, so flagged handlers can use "ip" without
        // checking it again.
        if (e.ipPruefen && !ipOk(feld(f, "ip"))) return jsonFehler(a, 400, "ungültige IP-Adresse");
        return e.befehl(s, a, f);
    }
    jsonFehler(a, 404, "unbekannte Schnittstelle");
}

}  // namespace kvl
