#include "codes/einloesen.h"

#include <re2/re2.h>

#include "launcher/bediene.h"
#include "launcher/muster.h"

namespace kvl {

namespace {

constexpr std::string_view weiss = " \t\r\n\v\f";

std::string_view getrimmt(std::string_view t) {
    const std::size_t a = t.find_first_not_of(weiss);
    if (a == t.npos) return {};
    return t.substr(a, t.find_last_not_of(weiss) - a + 1);
}

std::vector<std::string> teilen(std::string_view t, char trenner) {
    std::vector<std::string> teile;
    for (std::size_t anfang = 0;;) {
        const std::size_t ende = t.find(trenner, anfang);
        teile.emplace_back(t.substr(anfang, ende == t.npos ? t.npos : ende - anfang));
        if (ende == t.npos) return teile;
        anfang = ende + 1;
    }
}

bool passt(std::string_view text, const RE2& re) {
    return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), re);
}

}  // namespace

void frFehler(Antwort& a, const std::string& art, const std::string& meldung, const Objekt& extra) {
    Objekt o = extra;
    o["ok"] = false;
    o["art"] = art;
    o["meldung"] = meldung;
    o["fehler"] = meldung;
    jsonOk(a, o);
}

std::string frMVoll(const std::string& n) {
    const std::string zahl = RE2::FullMatch(n, "[0-9]{1,2}") ? n : "3";
    return "Auf diesem GX-Gerät sind schon " + zahl +
           " PCs eingetragen (höchstens 3) – am PC, der schon verbinden kann, unter „Dieses "
           "GX-Gerät → Ohne Passwort“ einen entfernen, dann einen neuen Code erstellen.";
}

std::vector<std::string> frAntwortFelder(std::string_view ausgabe) {
    std::string_view letzte;
    bool gefunden = false;
    for (std::size_t anfang = 0; anfang <= ausgabe.size();) {
        std::size_t ende = ausgabe.find('\n', anfang);
        if (ende == ausgabe.npos) ende = ausgabe.size();
        const std::string_view z = getrimmt(ausgabe.substr(anfang, ende - anfang));
        if (passt(z, muster().freigabeAntwort)) {
            letzte = z;
            gefunden = true;
        }
        anfang = ende + 1;
    }
    return gefunden ? teilen(letzte, '|') : std::vector<std::string>{};
}

FrAblehnung frAblehnung(const std::vector<std::string>& felder, std::string_view ausgabe) {
    const Muster& m = muster();
    const bool ohne = felder.empty();
    auto feld = [&](std::size_t i) { return i < felder.size() ? felder[i] : std::string(); };
    if (ohne && passt(ausgabe, m.sshHostGeaendert))
        return {"geaendert",
                "Unter dieser IP meldet sich ein anderes GX-Gerät als beim letzten Mal"};
    if (ohne && passt(ausgabe, m.schluesselDateiAbgelehnt))
        return {"datei",
                "ssh nimmt den Einmal-Schlüssel nicht an (Rechte der Datei im Ordner .ssh) – den "
                "Ordner .ssh im Benutzerordner prüfen."};
    if (ohne && passt(ausgabe, m.sshVerweigert))
        return {"code",
                "Dieser Code passt nicht – vertippt, schon benutzt oder zurückgezogen? Am PC, der "
                "schon verbinden kann, einen neuen erstellen.",
                true};
    if (feld(1) == "abgelaufen")
        return {"abgelaufen",
                "Dieser Code ist abgelaufen – er gilt 7 Tage. Am PC, der schon verbinden kann, "
                "einen neuen erstellen."};
    if (feld(1) == "voll") return {"voll", frMVoll(feld(2))};
    if (feld(1) == "belegt")
        return {"belegt",
                "Das GX-Gerät ist gerade beschäftigt – in einer Minute noch einmal versuchen (der "
                "Code gilt weiter)."};
    if (feld(1) == "ungueltig")
        return {"ungueltig",
                "Das GX-Gerät hat den Schlüssel dieses PCs nicht angenommen – den Starter neu "
                "aufrufen und noch einmal versuchen."};
    if (feld(0) == "FEHLER") {
        std::string text;
        for (std::size_t i = 1; i < felder.size(); ++i) text += (i > 1 ? " – " : "") + felder[i];
        return {"fehler", text};
    }
    return {};
}

void freigabeEinloesen(Starter&, Antwort& a, const Felder&) { nochNichtDa(a); }

}  // namespace kvl
