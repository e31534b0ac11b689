#include "codes/mehrere.h"

#include <algorithm>

#include "codes/code.h"
#include "codes/einloesen.h"
#include "codes/geraetseite.h"
#include "codes/schluesseldatei.h"
#include "desktop/konsole.h"
#include "launcher/bediene.h"
#include "launcher/sprache.h"
#include "launcher/umgebung.h"
#include "ssh/schluessel.h"
#include "ssh/verbinden.h"

namespace kvl {

namespace {

constexpr std::string_view weiss = " \t\r\n\v\f";

Objekt fehlschlag(const std::string& ip, const std::string& art, const std::string& meldung) {
    return {{"ip", ip}, {"ok", false}, {"art", art}, {"meldung", meldung}};
}

std::string seiteStumm(const std::string& ip) {
    return "Die Seite von Korvalo auf " + ip + " antwortet nicht – noch einmal versuchen.";
}

// The entry of one device from the answer of its device page.
Objekt eintrag(const std::string& ip, const GeraetAntwort& g, bool& erfolg) {
    erfolg = false;
    if (!g.fehler.empty() || !g.antwort) return fehlschlag(ip, "seite", seiteStumm(ip));
    const nlohmann::json& j = *g.antwort;
    auto ok = j.find("ok");
    if (ok != j.end() && ok->is_boolean() && ok->get<bool>()) {
        erfolg = true;
        return {{"ip", ip}, {"ok", true}, {"nr", jsonWert(j, "nr")}, {"meldung", "freigegeben"}};
    }
    const std::string art = jsonWert(j, "art");
    if (art == "voll") return fehlschlag(ip, "voll", frMVoll(jsonWert(j, "belegt")));
    std::string meldung = jsonWert(j, "meldung");
    if (meldung.empty()) meldung = "abgelehnt (Antwort " + std::to_string(g.status) + ")";
    return fehlschlag(ip, art.empty() ? "fehler" : art, meldung);
}

// Registers the one-time key on one device. The current connection's page is
// used as it is; any other device is connected with the PC key for this
// request only (not recorded) and its page is ended afterwards.
Objekt aufGeraet(Starter& s, const std::string& ip, const std::string& koerper, bool& erfolg) {
    erfolg = false;
    std::string url;
    {
        std::lock_guard<std::mutex> l(s.mu);
        if (ip == s.vip && !s.vurl.empty()) url = s.vurl;
    }
    const bool schonVerbunden = !url.empty();
    if (!schonVerbunden) {
        VerbindErgebnis e = verbindenKern(s, ip, "", false, true);
        if (!e.ok)
            return fehlschlag(
                ip, e.art,
                e.art == "passwort-noetig"
                    ? "Dieser PC ist hier nicht ohne Passwort eingetragen – einmal mit „Künftig "
                      "ohne Passwort verbinden“ verbinden oder auf der Seite des GX-Geräts "
                      "„Weiteren PC freigeben …“ wählen."
                    : e.meldung);
        url = e.url;
    }
    std::string basis, token;
    if (!seitenAdresseTeilen(url, basis, token)) return fehlschlag(ip, "fehler", seiteStumm(ip));
    Objekt o = eintrag(ip, geraetFragen(basis, token, "/api/freigabe", koerper), erfolg);
    if (!schonVerbunden) geraetFragen(basis, token, "/api/beenden", "{}");  // result not needed
    return o;
}

}  // namespace

bool freigabeAdressen(const std::string& ips, std::vector<std::string>& adressen) {
    adressen.clear();
    for (std::size_t anfang = 0; anfang <= ips.size();) {
        std::size_t ende = ips.find('\n', anfang);
        if (ende == std::string::npos) ende = ips.size();
        std::string_view z(ips.data() + anfang, ende - anfang);
        anfang = ende + 1;
        const std::size_t a = z.find_first_not_of(weiss);
        if (a == z.npos) continue;
        const std::string ip(z.substr(a, z.find_last_not_of(weiss) - a + 1));
        if (!ipOk(ip)) return false;
        if (adressen.size() < freigabeGeraeteHoechstens &&
            std::find(adressen.begin(), adressen.end(), ip) == adressen.end())
            adressen.push_back(ip);
    }
    return true;
}

void freigabeMehrere(Starter& s, Antwort& a, const Felder& f) {
    std::vector<std::string> ips;
    if (!freigabeAdressen(feld(f, "ips"), ips)) return jsonFehler(a, 400, "ungültige IP-Adresse");
    if (ips.empty()) return jsonFehler(a, 400, "Bitte mindestens ein GX-Gerät wählen.");
    if (!schluesselDa(s))
        return frFehler(a, "kein-schluessel",
                        "Dieser PC verbindet sich noch mit dem Root-Passwort – zum Freigeben erst "
                        "einmal mit „Künftig ohne Passwort verbinden“ verbinden.");

    std::lock_guard<std::mutex> ssh(s.sshMu);
    const std::string code = codeNeu();
    if (code.empty()) return jsonFehler(a, 500, "Zufallsquelle des Systems fehlgeschlagen");
    const std::string zeileOeffentlich = ed25519Zeile(oeffentlichAusKeim(freigabeKeim(code)));
    const long long bis = jetzt() / 1'000'000'000LL + freigabeGiltSek;
    const std::string koerper = "{\"aktion\":\"eintragen\",\"bis\":" + std::to_string(bis) +
                                ",\"schluessel\":" + jsStr(zeileOeffentlich) + "}";

    std::vector<Objekt> je;
    int erfolge = 0;
    for (const std::string& ip : ips) {
        bool erfolg = false;
        je.push_back(aufGeraet(s, ip, koerper, erfolg));
        erfolge += erfolg;
    }
    if (erfolge == 0)
        return jsonOk(a, {{"ok", false},
                          {"art", "keines"},
                          {"meldung", "Auf keinem GX-Gerät freigegeben – es gibt keinen Code."},
                          {"je", je}});
    zeile(text(" Freigabe-Code erstellt (gilt einmal je GX-Geraet, 7 Tage).",
               " Access code created (valid once per GX device, 7 days)."));
    jsonOk(a,
           {{"ok", true}, {"code", codeAnzeige(code)}, {"bis", std::to_string(bis)}, {"je", je}});
}

}  // namespace kvl
