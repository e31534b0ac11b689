#include "codes/mehrere.h"

#include <algorithm>

#include "codes/code.h"
#include "codes/einloesen.h"
#include "codes/geraetseite.h"
#include "codes/schluesseldatei.h"
#include "desktop/konsole.h"
#include "grund/sprache.h"
#include "grund/text.h"
#include "grund/umgebung.h"
#include "net/adressen.h"
#include "ssh/schluessel.h"
#include "ssh/verbinden.h"

namespace kvl {

namespace {

// clang-format off
constexpr Meldung mSeiteStumm{"seite", "Die Seite von Korvalo auf {} antwortet nicht – noch einmal versuchen.", "10.231.0.2"};
constexpr Meldung mNichtEingetragen{"passwort-noetig", "Dieser PC ist hier nicht ohne Passwort eingetragen – einmal mit „Künftig ohne Passwort verbinden“ verbinden oder auf der Seite des GX-Geräts „Weiteren PC freigeben …“ wählen."};
constexpr Meldung mAbgelehnt{"fehler", "abgelehnt (Antwort {})", "409"};
constexpr Meldung mFreigegeben{"", "freigegeben"};
constexpr Meldung mKeines{"keines", "Auf keinem GX-Gerät freigegeben – es gibt keinen Code."};
constexpr Meldung mKeineAdresse{"", "Bitte mindestens ein GX-Gerät wählen."};
// clang-format on
constexpr Meldung tabelle[] = {freigabeOhneSchluesselMeldung,
                               mSeiteStumm,
                               mNichtEingetragen,
                               mAbgelehnt,
                               mFreigegeben,
                               mKeines,
                               mKeineAdresse};

FreigabeJe fehlschlag(const std::string& ip, const std::string& art, const std::string& meldung) {
    return {ip, false, {}, art, meldung};
}

std::string seiteStumm(const std::string& ip) { return mSeiteStumm.mit({ip}); }

// The entry of one device from the answer of its device page.
FreigabeJe eintrag(const std::string& ip, const GeraetAntwort& g) {
    if (!g.fehler.empty() || !g.antwort) return fehlschlag(ip, "seite", seiteStumm(ip));
    const nlohmann::json& j = *g.antwort;
    auto ok = j.find("ok");
    if (ok != j.end() && ok->is_boolean() && ok->get<bool>())
        return {ip, true, jsonWert(j, "nr"), {}, mFreigegeben.satz()};
    const std::string art = jsonWert(j, "art");
    if (art == "voll") return fehlschlag(ip, "voll", frMVoll(jsonWert(j, "belegt")));
    std::string meldung = jsonWert(j, "meldung");
    if (meldung.empty()) meldung = mAbgelehnt.mit({std::to_string(g.status)});
    return fehlschlag(ip, art.empty() ? "fehler" : art, meldung);
}

// Registers the one-time key on one device. The current connection's page is
// used as it is; any other device is connected with the PC key for this
// request only (not recorded) and its page is ended afterwards.
FreigabeJe aufGeraet(Einstellungen& s, const std::string& ip, const std::string& koerper,
                     const SeiteVon& seiteVon) {
    std::string url = seiteVon(ip);
    const bool schonVerbunden = !url.empty();
    if (!schonVerbunden) {
        VerbindErgebnis e = verbindenKern(s, ip, "", false, true, false);
        if (!e.ok)
            return fehlschlag(
                ip, e.art, e.art == mNichtEingetragen.art ? mNichtEingetragen.satz() : e.meldung);
        url = e.url;
    }
    std::string basis, token;
    if (!seitenAdresseTeilen(url, basis, token)) return fehlschlag(ip, "fehler", seiteStumm(ip));
    FreigabeJe je = eintrag(ip, geraetFragen(basis, token, "/api/freigabe", koerper));
    if (!schonVerbunden) geraetFragen(basis, token, "/api/beenden", "{}");  // result not needed
    return je;
}

}  // namespace

Meldungen mehrereMeldungen() { return tabelle; }

std::string freigabeKeineAdresse() { return mKeineAdresse.satz(); }

bool freigabeAdressen(const std::string& ips, std::vector<std::string>& adressen) {
    adressen.clear();
    for (std::size_t anfang = 0; anfang <= ips.size();) {
        std::size_t ende = ips.find('\n', anfang);
        if (ende == std::string::npos) ende = ips.size();
        std::string_view z(ips.data() + anfang, ende - anfang);
        anfang = ende + 1;
        const std::string ip(getrimmt(z));
        if (ip.empty()) continue;
        if (!ipOk(ip)) return false;
        if (adressen.size() < freigabeGeraeteHoechstens &&
            std::find(adressen.begin(), adressen.end(), ip) == adressen.end())
            adressen.push_back(ip);
    }
    return true;
}

FreigabeAusgabe freigabeMehrere(Einstellungen& s, const std::vector<std::string>& ips,
                                const SeiteVon& seiteVon) {
    FreigabeAusgabe r;
    const std::string code = codeNeu();
    if (code.empty()) {
        r.zufallFehlt = true;
        return r;
    }
    const std::string zeileOeffentlich = ed25519Zeile(oeffentlichAusKeim(freigabeKeim(code)));
    r.bis = jetzt() / 1'000'000'000LL + freigabeGiltSek;
    const std::string koerper =
        nlohmann::json{{"aktion", "eintragen"}, {"bis", r.bis}, {"schluessel", zeileOeffentlich}}
            .dump();

    int erfolge = 0;
    for (const std::string& ip : ips) {
        r.je.push_back(aufGeraet(s, ip, koerper, seiteVon));
        erfolge += r.je.back().ok;
    }
    if (erfolge == 0) {
        r.art = mKeines.art;
        r.meldung = mKeines.satz();
        return r;
    }
    zeile(text(" Freigabe-Code erstellt (gilt einmal je GX-Geraet, 7 Tage).",
               " Access code created (valid once per GX device, 7 days)."));
    r.code = codeAnzeige(code);
    return r;
}

}  // namespace kvl
