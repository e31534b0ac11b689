/*
 * Redeems an access code over ssh and turns the device's reply into a failure kind and a user
 * sentence. freigabeEinloesen makes sure the PC key exists, writes a one-time key file seeded from
 * the code, pipes the PC's public key line and a label into ssh, deletes the file, and takes the
 * last "OK|" or "FEHLER|" line through frAntwortFelder. On OK it connects with the PC key;
 * otherwise frAblehnung classifies the answer and the ssh output, and the general diagnosis
 * decides when that finds nothing.
 */
#include "codes/einloesen.h"

#include <re2/re2.h>

#include "codes/code.h"
#include "codes/pruefzeichen.h"
#include "codes/schluesseldatei.h"
#include "desktop/konsole.h"
#include "grund/grenzen.h"
#include "grund/muster.h"
#include "grund/sprache.h"
#include "grund/text.h"
#include "grund/umgebung.h"
#include "ssh/diagnose.h"
#include "ssh/lauf.h"
#include "ssh/schluessel.h"
#include "ssh/verbinden.h"
#include "ssh/werkzeuge.h"

namespace kvl {

namespace {

// clang-format off
constexpr Meldung mGeaendert{"geaendert", "Unter dieser IP meldet sich ein anderes GX-Gerät als beim letzten Mal"};
// ssh refused the one-time key file, or it could not be written.
constexpr Meldung mDatei{"datei", "ssh nimmt den Einmal-Schlüssel nicht an (Rechte der Datei im Ordner .ssh) – den Ordner .ssh im Benutzerordner prüfen."};
constexpr Meldung mCode{"code", "Dieser Code passt nicht – vertippt, schon benutzt oder zurückgezogen? Am PC, der schon verbinden kann, einen neuen erstellen."};
constexpr Meldung mAbgelaufen{"abgelaufen", "Dieser Code ist abgelaufen – er gilt {} Tage. Am PC, der schon verbinden kann, einen neuen erstellen.", "7"};
constexpr Meldung mVoll{"voll", "Auf diesem GX-Gerät sind schon {} PCs eingetragen (höchstens {}) – am PC, der schon verbinden kann, unter „Dieses GX-Gerät → Ohne Passwort“ einen entfernen, dann einen neuen Code erstellen.", "2|3"};
constexpr Meldung mBelegt{"belegt", "Das GX-Gerät ist gerade beschäftigt – in einer Minute noch einmal versuchen (der Code gilt weiter)."};
constexpr Meldung mUngueltig{"ungueltig", "Das GX-Gerät hat den Schlüssel dieses PCs nicht angenommen – den Starter neu aufrufen und noch einmal versuchen."};
constexpr Meldung mFreigegeben{"", "Dieser PC ist jetzt freigegeben – künftig ohne Passwort und ohne Code."};
constexpr Meldung mFreigegebenOhneVerbindung{"", "Dieser PC ist jetzt freigegeben – künftig ohne Passwort und ohne Code. Verbinden ging gerade nicht: {}", "Anmeldung abgelehnt – Root-Passwort falsch?"};
// clang-format on
constexpr Meldung tabelle[] = {codeFormatMeldung,
                               schluesselFehltMeldung,
                               mGeaendert,
                               mDatei,
                               mCode,
                               mAbgelaufen,
                               mVoll,
                               mBelegt,
                               mUngueltig,
                               mFreigegeben,
                               mFreigegebenOhneVerbindung};

// Uses the fixed sentence of a Meldung; verweigert is set only for the refused one-time key.
FrAblehnung ablehnung(const Meldung& m, bool verweigert = false) {
    return {std::string(m.art), m.satz(), verweigert};
}

bool passt(std::string_view text, const RE2& re) {
    return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), re);
}

}  // namespace

Meldungen einloesenMeldungen() { return tabelle; }

std::string frMVoll(const std::string& n) {
    const std::string hoechstens = std::to_string(pcsHoechstens);
    // The device's count is named only when it is one or two digits; "123", "x" or " 2" name the
    // limit pcsHoechstens instead, which also fills the second placeholder.
    return mVoll.mit({RE2::FullMatch(n, "[0-9]{1,2}") ? n : hoechstens, hoechstens});
}

std::vector<std::string> frAntwortFelder(std::string_view ausgabe) {
    std::string_view letzte;
    bool gefunden = false;
    // The loop runs while anfang is at most the size, so a last line without a newline, and empty
    // output, are still examined; after the last line anfang passes the size.
    for (std::size_t anfang = 0; anfang <= ausgabe.size();) {
        std::size_t ende = ausgabe.find('\n', anfang);
        if (ende == ausgabe.npos) ende = ausgabe.size();
        // Trimming lets "  FEHLER|abgelaufen \r" match despite its blanks and carriage return.
        const std::string_view z = getrimmt(ausgabe.substr(anfang, ende - anfang));
        if (passt(z, muster().freigabeAntwort)) {
            // Later matches overwrite earlier ones: for "FEHLER|belegt", "OK|eingetragen|x",
            // "FEHLER|ungueltig" the fields come from the third line.
            letzte = z;
            gefunden = true;
        }
        anfang = ende + 1;
    }
    std::vector<std::string> felder;
    // Empty fields are kept, so "FEHLER|voll|" gives three fields, the last one empty.
    if (gefunden)
        for (std::string_view teil : teilen(letzte, '|')) felder.emplace_back(teil);
    return felder;
}

FrAblehnung frAblehnung(const std::vector<std::string>& felder, std::string_view ausgabe) {
    const Muster& m = muster();
    // The ssh-output checks apply only when the device gave no answer line; once it answered, its
    // fields decide even if ssh also complained.
    const bool ohne = felder.empty();
    auto feld = [&](std::size_t i) { return i < felder.size() ? felder[i] : std::string(); };
    if (ohne && passt(ausgabe, m.sshHostGeaendert)) return ablehnung(mGeaendert);
    if (ohne && passt(ausgabe, m.schluesselDateiAbgelehnt)) return ablehnung(mDatei);
    if (ohne && passt(ausgabe, m.sshVerweigert)) return ablehnung(mCode, true);
    if (feld(1) == "abgelaufen")
        return {std::string(mAbgelaufen.art), mAbgelaufen.mit({std::to_string(codeGiltTage)})};
    if (feld(1) == "voll") return {"voll", frMVoll(feld(2))};
    if (feld(1) == "belegt") return ablehnung(mBelegt);
    if (feld(1) == "ungueltig") return ablehnung(mUngueltig);
    if (feld(0) == "FEHLER") {
        std::string text;
        // Unknown reasons join the remaining fields with " – ": "FEHLER|Speicher|/data ist voll"
        // gives "Speicher – /data ist voll".
        for (std::size_t i = 1; i < felder.size(); ++i) text += (i > 1 ? " – " : "") + felder[i];
        return {"fehler", text};
    }
    // An empty kind tells the caller to fall back to the general diagnosis.
    return {};
}

namespace {

Einloesung abgelehnt(std::string art, std::string meldung) {
    Einloesung e;
    e.art = std::move(art);
    e.meldung = std::move(meldung);
    return e;
}

// Logs in with the PC's key after a registration, inside the caller's sshMu.
Einloesung nachEintragVerbinden(Einstellungen& s, const std::string& ip) {
    Einloesung r;
    r.eingetragen = true;
    // eingetragen stays true even when this connect fails, since the device already holds the PC
    // key.
    r.verbindung = verbindenKern(s, ip, "", false, true, false);
    if (!r.verbindung.ok) {
        r.art = r.verbindung.art;
        // The failure kind of the connect is reported, with its message placed inside the
        // registered sentence.
        r.meldung = mFreigegebenOhneVerbindung.mit({r.verbindung.meldung});
        return r;
    }
    r.meldung = mFreigegeben.satz();
    return r;
}

}  // namespace

Einloesung freigabeEinloesen(Einstellungen& s, const std::string& ip, const std::string& code) {
    // An empty key line, from a failed generation or an empty result, stops before any file is
    // written.
    const std::string pcSchluessel =
        schluesselErzeugen(s) ? typUndSchluessel(schluesselOeffentlich(s)) : std::string();
    if (pcSchluessel.empty()) return abgelehnt("schluessel", schluesselFehltMeldung.satz());

    // Owns the key file: it is gone again however this function ends.
    std::optional<EinmalDatei> datei = EinmalDatei::anlegen(s.sshd, freigabeKeim(code));
    if (!datei) return abgelehnt("datei", mDatei.satz());

    // The ssh time limit comes through zahl from KVL_SSH_ZEIT, with fristEinloesen as the default.
    const std::chrono::seconds frist(
        zahl("KVL_SSH_ZEIT", fristEinloesen.count(), &muster().sshZeit));
    zeile(std::string(text(" Freigabe-Code: melde diesen PC bei ",
                           " Access code: registering this PC with ")) +
          ip + " ...");
    // Standard input carries one line: the PC's public key, a space and frBezeichnung.
    const LaufErgebnis r = lauf(s, s.ssh, sshEinloesenArgumente(ip, datei->pfad()),
                                pcSchluessel + " " + frBezeichnung() + "\n", modusStill, frist);
    // Deleting right after ssh keeps the one-time key on disk only for the login itself.
    datei->loeschen();

    const std::vector<std::string> antwort = frAntwortFelder(r.ausgabe);
    // Only a first field of exactly "OK" counts as registered.
    if (!antwort.empty() && antwort[0] == "OK") {
        zeile(std::string(text(" Freigabe-Code angenommen: dieser PC ist auf ",
                               " Access code accepted: this PC is registered on ")) +
              ip + text(" eingetragen.", "."));
        return nachEintragVerbinden(s, ip);
    }
    FrAblehnung ab = frAblehnung(antwort, r.ausgabe);
    if (ab.verweigert)
        zeile(text(" Freigabe-Code: nicht angenommen.", " Access code: not accepted."));
    if (ab.art.empty()) {
        Diagnose d = einordnen(s, ip, r.ausgabe, r.code);
        // When the diagnosis finds no kind either, keineVerbindung gives the general no-connection
        // result.
        if (d.art.empty()) d = keineVerbindung(ip, r.ausgabe, r.code);
        ab.art = d.art;
        ab.meldung = d.meldung;
    }
    return abgelehnt(ab.art, ab.meldung);
}

}  // namespace kvl
