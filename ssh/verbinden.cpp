/*
 * Connects to a GX device by running ssh in one of three modes: still (PC key only), askpass
 * (password handed to ssh by the helper) or konsole (password typed into the starter window).
 * verbindenKern checks the inputs and picks the mode; with `registrieren` it may also create the
 * PC key and send it along. It then runs ssh with the install stream on stdin and reads the answer
 * lines. A URL line means success. Otherwise einordnenFehlschlag turns the ssh output and exit
 * code into a failure kind and sentence, most of them taken from the table below.
 */
#include "ssh/verbinden.h"

#include <algorithm>

#include "desktop/konsole.h"
#include "grund/datei.h"
#include "grund/muster.h"
#include "grund/sprache.h"
#include "grund/text.h"
#include "grund/umgebung.h"
#include "ssh/diagnose.h"
#include "ssh/installation.h"
#include "ssh/lauf.h"
#include "ssh/schluessel.h"
#include "ssh/werkzeuge.h"

namespace kvl {

namespace {

// clang-format off
constexpr Meldung mPasswortNoetig{"passwort-noetig", "Ohne Passwort ging es nicht – der Schlüssel dieses Rechners ist auf dem GX-Gerät nicht (mehr) eingetragen. Bitte das Root-Passwort eingeben"};
// No kind on these two: they only go out through abweisung, which keeps just the sentence and
// status 400.
constexpr Meldung mPasswortUngueltig{"", "Passwort ungültig"};
constexpr Meldung mPasswortFehlt{"", "Passwort fehlt"};
constexpr Meldung mGeaendert{"geaendert", "Unter dieser IP meldet sich ein anderes Gerät als beim letzten Mal"};
constexpr Meldung mKeinPasswort{"kein-passwort", "Das GX-Gerät nimmt kein Passwort an – am Gerät das Root-Passwort setzen (Einstellungen → Allgemein → Zugang und Sicherheit)"};
constexpr Meldung mKonsole{"konsole", "Diese ssh-Version übernimmt das Passwort nicht von hier – ab jetzt fragt ssh es im Fenster des Starters ab"};
constexpr Meldung mPasswort{"passwort", "Anmeldung abgelehnt – Root-Passwort falsch?"};
constexpr Meldung mZeitKonsole{"zeit", "Keine Anmeldung innerhalb von 5 Minuten – wurde das Root-Passwort im Fenster des Starters eingegeben? Noch einmal verbinden und das Passwort dann dort eingeben"};
// The "{}" is filled with the device address by the time-out branch of einordnenFehlschlag through
// mit().
constexpr Meldung mZeit{"zeit", "Das GX-Gerät unter {} hat nicht rechtzeitig geantwortet (2,5 Minuten) – Verbindung abgebrochen. Noch einmal versuchen; hängt es wieder, das GX-Gerät neu starten", "10.231.0.2"};
constexpr Meldung mOhneSchluessel{"", "Schlüssel für die Anmeldung ohne Passwort ließ sich nicht erzeugen (ssh-keygen?) – verbunden wird mit dem Passwort"};
// clang-format on
constexpr Meldung tabelle[] = {mPasswortNoetig, mPasswortUngueltig, mPasswortFehlt, mGeaendert,
                               mKeinPasswort,   mKonsole,           mPasswort,      mZeitKonsole,
                               mZeit,           mOhneSchluessel};

// A failed result: ok stays false and status 0, with the kind and sentence taken from the Meldung.
VerbindErgebnis fehlschlag(const Meldung& m, std::vector<std::string> infos = {}) {
    VerbindErgebnis e;
    e.art = m.art;
    e.meldung = m.satz();
    e.infos = std::move(infos);
    return e;
}

// Same for kinds and sentences known only at run time, such as a device FEHLER line or a
// diagnosis.
VerbindErgebnis fehlschlag(std::string art, std::string meldung,
                           std::vector<std::string> infos = {}) {
    VerbindErgebnis e;
    e.art = std::move(art);
    e.meldung = std::move(meldung);
    e.infos = std::move(infos);
    return e;
}

// A refusal of the request itself, before ssh runs: status 400 and an empty kind.
VerbindErgebnis abweisung(std::string meldung) {
    VerbindErgebnis e;
    e.status = 400;
    e.meldung = std::move(meldung);
    return e;
}

// A positive KVL_SSH_ZEIT wins, so "1" gives a one-second limit. Otherwise n is 0 and the limit is
// 300 s in console mode and 150 s in the others.
std::chrono::seconds frist(std::string_view modus) {
    std::int64_t n = zahl("KVL_SSH_ZEIT", 0, &muster().sshZeit);
    if (n > 0) return std::chrono::seconds(n);
    return modus == modusKonsole ? fristVerbindenKonsole : fristVerbinden;
}

// Why no device page came up, as a failure kind and sentence for the page.
VerbindErgebnis einordnenFehlschlag(const Einstellungen& s, const std::string& adresse,
                                    std::string_view modus, const LaufErgebnis& r,
                                    const Antwortzeilen& z) {
    const Muster& m = muster();
    auto mit = [&](std::string art, std::string meldung) {
        return fehlschlag(std::move(art), std::move(meldung), z.infos);
    };
    // Order matters: an error line from the device beats anything ssh printed.
    if (!z.fehler.empty()) return mit("fehler", z.fehler);
    // In still mode any "permission denied", in any letter case, means the key was not accepted,
    // so the page asks for a password. This check comes before the methods check, so a key-only
    // failure never reads as "kein-passwort".
    if (modus == modusStill && klein(r.ausgabe).find("permission denied") != std::string::npos)
        return fehlschlag(mPasswortNoetig, z.infos);
    if (RE2::PartialMatch(r.ausgabe, m.sshHostGeaendert)) return fehlschlag(mGeaendert, z.infos);
    std::string methoden;
    if (RE2::PartialMatch(r.ausgabe, m.sshVerweigert, &methoden)) {
        // A refusal without a method list counts as allowing a password.
        if (methoden.empty()) methoden = "password";
        // A list like "(publickey)" has no password method, so the device takes no password at
        // all.
        if (!RE2::PartialMatch(methoden, m.sshPasswortArt))
            return fehlschlag(mKeinPasswort, z.infos);
        // ssh refused in askpass mode without ever calling the helper, so this ssh ignores it. The
        // caller switches to console mode.
        if (modus == modusAskpass && !r.gefragt) return fehlschlag(mKonsole, z.infos);
        return fehlschlag(mPasswort, z.infos);
    }
    // 124 is the code the run gets when the time limit cut it off, as the time-out test expects
    // "zeit".
    if (r.code == 124) {
        if (modus == modusKonsole) return fehlschlag(mZeitKonsole, z.infos);
        return mit(std::string(mZeit.art), mZeit.mit({adresse}));
    }
    Diagnose d = einordnen(s, adresse, r.ausgabe, r.code);
    // Fallback when the diagnosis finds no kind; a silent exit 255 becomes "Keine Verbindung zu
    // <adresse>: ssh beendet (255)".
    if (d.art.empty()) d = keineVerbindung(adresse, r.ausgabe, r.code);
    return mit(d.art, d.meldung);
}

}  // namespace

Meldungen verbindenMeldungen() { return tabelle; }

VerbindErgebnis verbindenKern(Einstellungen& s, const std::string& adresse,
                              const std::string& passwortEin, bool registrieren, bool nurSchluessel,
                              bool konsole) {
    bool schluessel = schluesselDa(s);
    std::string passwort = passwortEin;
    std::string_view modus;
    // Key-only: without a key it fails at once, and it never registers or sends a password.
    if (nurSchluessel) {
        if (!schluessel) return fehlschlag(mPasswortNoetig);
        modus = modusStill;
        registrieren = false;
        passwort.clear();
    } else {
        modus = konsole ? modusKonsole : modusAskpass;
    }
    // The password is checked only when the helper will pass it on. A CR or LF in it is refused
    // with 400.
    if (modus == modusAskpass) {
        if (passwort.find_first_of("\r\n") != std::string::npos)
            return abweisung(mPasswortUngueltig.satz());
        // An empty password with an existing key falls back to a key-only login; without a key it
        // is a 400.
        if (passwort.empty()) {
            if (!schluessel) return abweisung(mPasswortFehlt.satz());
            modus = modusStill;  // log in with the PC key only
        }
    }

    std::vector<std::string> infos;
    std::string schluesselZeile;
    // A key is registered only on a password login. If it cannot be made, the connect still goes
    // on with the password and a note in infos; on success `schluessel` lets "-i" pass the new
    // key.
    if (registrieren && modus != modusStill) {
        if (schluesselErzeugen(s)) schluesselZeile = schluesselOeffentlich(s);
        if (schluesselZeile.empty())
            infos.push_back(mOhneSchluessel.satz());
        else
            schluessel = true;
    }
    auto argumente =
        sshVerbindenArgumente(adresse, modus == modusStill, schluessel ? s.schl : "", s.fern);
    ordnerAnlegen(s.sshd, 0700);
    zeile(text(" Verbinde mit ", " Connecting to ") + adresse + " ...");
    if (modus == modusKonsole) {
        fensterZeigen();
        zeile(text(
            " Bitte hier das Root-Passwort des GX-Geraets eingeben (die Eingabe ist unsichtbar):",
            " Please enter the root password of the GX device here (the input is invisible):"));
    }
    // installStrom adds the key line to the stream only when it is non-empty; with "" the stream
    // is the plain install.
    LaufErgebnis r =
        lauf(s, s.ssh, argumente, installStrom(schluesselZeile), modus, frist(modus), passwort);
    Antwortzeilen z = antwortzeilenLesen(r.ausgabe);
    // The key note comes first, then the device INFO lines. Failure results carry them too, since
    // einordnenFehlschlag reads z.infos.
    infos.insert(infos.end(), z.infos.begin(), z.infos.end());
    z.infos = infos;

    if (!z.url.empty()) {
        VerbindErgebnis e;
        e.ok = true;
        e.url = z.url;
        e.infos = z.infos;
        // "passwort" whenever the helper was asked; else "konsole" in console mode; else
        // "schluessel", e.g. for a still-mode login.
        e.anmeldung = r.gefragt ? "passwort" : modus == modusKonsole ? "konsole" : "schluessel";
        e.schluessel = z.schluessel;
        e.gefragt = r.gefragt;
        e.passwort = passwort;
        zeile(text(" Verbunden: Korvalo laeuft auf ", " Connected: Korvalo is running on ") +
              adresse +
              (e.anmeldung == "schluessel"
                   ? text(" (ohne Passwort, Schluessel).", " (without password, key).")
                   : "."));
        return e;
    }
    VerbindErgebnis e = einordnenFehlschlag(s, adresse, modus, r, z);
    e.gefragt = r.gefragt;
    e.passwort = passwort;
    zeile(text(" Nicht verbunden: ", " Not connected: ") + ascii(e.meldung));
    return e;
}

}  // namespace kvl
