#include "launcher/bediene.h"

#include <future>

#include "codes/einloesen.h"
#include "codes/mehrere.h"
#include "codes/pruefzeichen.h"
#include "desktop/konsole.h"
#include "launcher/archiv.h"
#include "launcher/merken.h"
#include "launcher/muster.h"
#include "launcher/sprache.h"
#include "launcher/system.h"
#include "net/adressen.h"
#include "net/firewall.h"
#include "net/weiter.h"
#include "ssh/diagnose.h"
#include "ssh/hostschluessel.h"
#include "ssh/schluessel.h"
#include "ssh/verbinden.h"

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
        std::lock_guard<std::mutex> l(s.mu);
        std::vector<std::string> gemerkt;
        for (const auto& [adresse, passwort] : s.gemerkt)
            gemerkt.push_back(adresse);  // map: sorted
        o["konsole"] = s.konsole;
        o["gemerkt"] = std::move(gemerkt);
        o["verbunden_url"] = s.vurl;
        o["verbunden_ip"] = s.vip;
    }
    jsonOk(a, o);
}

void pcNetz(Starter& s, Antwort& a, const Felder&) {
    std::string vip;
    {
        std::lock_guard<std::mutex> l(s.mu);
        vip = s.vip;
    }
    Objekt o{{"ok", true},
             {"wlan", wlanName()},
             {"weiter", true},
             {"an", weiterAdressen(s)},
             {"port", weiterPort(s)}};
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

void verbindenBefehl(Starter& s, Antwort& a, const Felder& f) {
    std::lock_guard<std::mutex> l(s.sshMu);  // a second connect waits for the first
    verbinden(s, a, f);
}

void passwort(Starter& s, Antwort& a, const Felder& f) {
    const std::string ip = feld(f, "ip");
    std::string pw;
    bool da = false;
    {
        std::lock_guard<std::mutex> l(s.mu);
        auto it = s.gemerkt.find(ip);
        if (ipOk(ip) && it != s.gemerkt.end()) pw = it->second, da = true;
    }
    if (!da) return jsonFehler(a, 404, "kein Passwort gemerkt");
    jsonOk(a, {{"ok", true}, {"passwort", pw}});
}

void merken(Starter& s, Antwort& a, const Felder& f) {
    const std::string url = feld(f, "url");
    const std::string ip = feld(f, "ip");
    std::lock_guard<std::mutex> l(s.mu);
    if (url != s.vurl) weiterAus(s);  // the relay always points at the recorded connection
    if (url.empty()) {
        s.vurl.clear();
        s.vip.clear();
        return jsonOk(a, {{"ok", true}});
    }
    if (!RE2::FullMatch(url, muster().merkenUrl) || !ipOk(ip))
        return jsonFehler(a, 400, "ungültige Verbindung");
    if (!s.vip.empty() && s.gemerkt.count(s.vip) && !s.gemerkt.count(ip))
        s.gemerkt[ip] = s.gemerkt[s.vip];
    s.vurl = url;
    s.vip = ip;
    jsonOk(a, {{"ok", true}});
}

void ipWeg(Starter& s, Antwort& a, const Felder& f) {
    const std::string ip = feld(f, "ip");
    if (!ipOk(ip)) return jsonFehler(a, 400, "ungültige IP");
    letzteWeg(s, ip);
    jsonOk(a, {{"ok", true}, {"ips", letzteLesen(s)}});
}

void einstellungen(Starter& s, Antwort& a, const Felder& f) {
    if (auto it = f.find("wert"); it != f.end()) {
        if (!einOk(it->second)) return jsonFehler(a, 400, "ungültige Einstellungen");
        if (!einSchreiben(s, it->second))
            return jsonFehler(a, 500, "Einstellungen nicht speicherbar");
    }
    jsonOk(a, {{"ok", true}, {"wert", einLesen(s)}});
}

void beendenBefehl(Starter& s, Antwort& a, const Felder&) {
    {
        std::lock_guard<std::mutex> l(s.mu);
        s.gemerkt.clear();
    }
    jsonOk(a, {{"ok", true}, {"meldung", "Starter beendet"}});
    a.danach = [&s] {
        zeile(text(" Starter beendet.", " Launcher closed."));
        s.beenden(0);
    };
}

void weiterleiten(Starter& s, Antwort& a, const Felder& f) {
    if (feld(f, "an") == "1") {
        if (auto fehler = weiterAn(s)) return jsonFehler(a, 409, *fehler);
        return jsonOk(a, {{"ok", true}, {"an", weiterAdressen(s)}, {"port", weiterPort(s)}});
    }
    weiterAus(s);
    jsonOk(a, {{"ok", true}, {"an", std::vector<std::string>{}}, {"port", 0}});
}

void windowsFreigabe(Starter&, Antwort& a, const Felder&) {
    if (auto fehler = firewallFreigeben()) return jsonFehler(a, 409, *fehler);
    jsonOk(a, {{"ok", true}});
}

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
    {"schluessel", true, hostschluesselVergessen},
    {"passwort", false, passwort},
    {"merken", false, merken},
    {"ip-weg", false, ipWeg},
    {"einstellungen", false, einstellungen},
    {"beenden", false, beendenBefehl},
    {"weiterleiten", false, weiterleiten},
    {"windows-freigabe", false, windowsFreigabe},
    {"eigener-schluessel", false, eigenerSchluessel},
    {"pruefzeichen", false, pruefzeichenListe},
    {"freigabe-einloesen", true, freigabeEinloesen},
    {"freigabe-mehrere", false, freigabeMehrere},
    {"archiv", false, archiv},
    {"archiv-wichtig", false, archivWichtig},
    {"archiv-weg", false, archivWeg},
};

}  // namespace

bool ipOk(const std::string& adresse) {
    return RE2::FullMatch(adresse, muster().ipOk) && adresse.find("..") == std::string::npos;
}

std::string rechnerName() {
    std::string n = hostName();
    auto anfang = n.find_first_not_of(" \t\r\n\v\f");
    if (anfang == std::string::npos) return {};
    n = n.substr(anfang, n.find_last_not_of(" \t\r\n\v\f") - anfang + 1);
    return n.substr(0, 60);
}

void bediene(Starter& s, Antwort& a, const std::string& name, const Felder& f) {
    for (const Eintrag& e : befehle) {
        if (name != e.name) continue;
        if (e.ipPruefen && !ipOk(feld(f, "ip"))) return jsonFehler(a, 400, "ungültige IP-Adresse");
        return e.befehl(s, a, f);
    }
    jsonFehler(a, 404, "unbekannte Schnittstelle");
}

}  // namespace kvl
