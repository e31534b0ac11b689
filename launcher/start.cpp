/*
 * Runs the launcher process from start to exit. Environment variables first pick side modes
 * (KVL_ASKPASS_MODUS, KVL_PRUEFWERTE, KVL_MELDUNGEN) that return at once. Otherwise it fills the
 * shared Starter record, binds and starts Front on a loopback port, and opens the browser at that
 * port with the token as fragment. A caught signal, the symbol's close action and the watchdog
 * task all end it through Starter::beenden. The main thread waits in aufEndeWarten, tears down in
 * order and leaves with _Exit.
 */
#include "launcher/start.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "codes/pruefwerte.h"
#include "codes/schluesseldatei.h"
#include "desktop/browser.h"
#include "desktop/instanz.h"
#include "desktop/konsole.h"
#include "desktop/symbol.h"
#include "grund/datei.h"
#include "grund/muster.h"
#include "grund/sprache.h"
#include "grund/system.h"
#include "grund/text.h"
#include "grund/umgebung.h"
#include "grund/version.h"
#include "launcher/front.h"
#include "launcher/meldungen.h"
#include "launcher/signale.h"
#include "package/paket.h"
#include "page/seite.h"
#include "ssh/askpass.h"

namespace kvl {

namespace {

using namespace std::chrono_literals;

std::string ohneZeilenende(std::string_view t) {
    while (!t.empty() && (t.back() == '\r' || t.back() == '\n')) t.remove_suffix(1);
    return std::string(t);
}

// Small status files for tests and tools; errors are ignored.
void zeileInDatei(const std::string& pfad, const std::string& z, bool anhaengen) {
    if (pfad.empty()) return;
    std::filesystem::path p(pfad);
    if (!anhaengen) {
        dateiErsetzen(pfad, z + "\n", 0600);
        return;
    }
    std::ofstream aus(p, std::ios::app | std::ios::binary);  // "\n" on every platform
    if (aus) aus << z << '\n';
    std::error_code ec;
    // A size of exactly this line plus its newline means the file held nothing before this append,
    // so only then are its permissions narrowed to 0600; a file that already had content keeps its
    // own.
    if (std::filesystem::file_size(p, ec) == z.size() + 1)
        std::filesystem::permissions(p, std::filesystem::perms(0600), ec);
}

void banner() {
    zeile("");
    zeile(std::string(text(" Korvalo - Starter v", " Korvalo - Launcher v")) + version);
    zeile(" -------------------------------");
}

// Ends the launcher once the page has stopped making requests. A wall-clock
// jump of more than 10 s (sleep, clock change) renews the sign of life.
void wachhund(Starter& s) {
    std::thread([&s] {
        std::int64_t vorher = jetzt();
        for (;;) {
            std::this_thread::sleep_for(200ms);
            std::int64_t nun = jetzt();
            bool ruhig;
            {
                std::lock_guard<std::mutex> l(s.mu);
                // A gap above 10 s between two 200 ms ticks counts as a sign of life, so a PC
                // waking from sleep is not taken for a closed page.
                if (nun - vorher > 10'000'000'000LL) s.letzte = nun;
                // Quiet means no request inside the handler and no sign of life for ruheSek
                // seconds; with ruheSek 300 that is 300e9 ns.
                ruhig = s.aktiv == 0 && nun - s.letzte > s.ruheSek * 1'000'000'000LL;
            }
            vorher = nun;
            if (ruhig) {
                zeile(text(" Seite geschlossen - Starter beendet.",
                           " Page closed - launcher closed."));
                s.beenden(0);
                return;
            }
        }
    }).detach();
}

}  // namespace

int starten() {
    prozessEinrichten();
    if (umgebungLesen("KVL_ASKPASS_MODUS") == "1") {
        askpassModus();
        return 0;
    }
    if (sodium_init() < 0) return 1;
    if (std::string w = umgebungLesen("KVL_PRUEFWERTE"); !w.empty()) return pruefwerte(w);
    if (!umgebungLesen("KVL_MELDUNGEN").empty()) return meldungenAusgeben();

    std::string sp = umgebungLesen("KVL_SP");
    // Any KVL_SP other than "de" or "en" falls back to the system language.
    spracheSetzen(sp == "de" || sp == "en" ? sp : systemSprache());
    muster();  // compile every pattern before other tasks exist
    ausSetzen(fensterVorbereiten(
        text("Korvalo - Starter (offen lassen)", "Korvalo - Launcher (keep open)")));

    if (paket().empty() || seite().empty() || nurWeiss(fernBefehl()))
        raus(text("Programm im Starter fehlt", "Program missing in the launcher"));
    Starter s;
    // A second instance returns here, before signal handlers, the working folder or the port are
    // set up.
    if (!ersteInstanz()) return 0;
    // From here on Ctrl+C and termination end the launcher with its clean-up
    // (a signal during the start is acted on once the start is through).
    signaleAbfangen([&s] { s.beenden(0); });

    s.konsole = !umgebungLesen("KVL_KONSOLE").empty();
    s.fern = ohneZeilenende(fernBefehl());
    const std::int64_t web = zahl("KVL_WEBPORT", 80, &muster().webPort);
    // Values above 65535 fall back to 80, e.g. 99999 gives 80.
    s.web = web <= 65535 ? static_cast<int>(web) : 80;  // five digits, but no port
    s.ruheSek = zahl("KVL_RUHE_SEK", 300);
    std::string heim = umgebungLesen("USERPROFILE");
    s.heimSetzen(heim.empty() ? umgebungLesen("HOME") : heim);
    freigabeReste(s);

    s.ssh = imPfadFinden("ssh");
    if (s.ssh.empty() && std::string_view(plattform()) == "windows")
        raus(
            text("ssh fehlt (Windows: Einstellungen - Apps - Optionale Features - OpenSSH-Client)",
                 "ssh is missing (Windows: Settings - Apps - Optional features - OpenSSH Client)"));
    if (s.ssh.empty())
        raus(text("ssh fehlt (Paket openssh-client installieren)",
                  "ssh is missing (install the package openssh-client)"));
    s.keygen = imPfadFinden("ssh-keygen");
    s.arb = arbeitsordnerAnlegen();
    if (s.arb.empty()) raus(text("kein Arbeitsordner möglich", "no working folder possible"));
    if (!s.konsole) {
        s.askpass = askpassPfad(s);
        // Without an askpass helper the root password can only be typed into the console, so
        // console mode is forced and the window is shown below.
        if (s.askpass.empty()) s.konsole = true;
    }
    if (s.konsole) fensterZeigen();
    s.token = zufallHex(16);

    Front front(s);
    // beyond the range of ports every try fails and the system picks one
    s.port = front.binden(
        static_cast<int>(std::clamp<std::int64_t>(zahl("KVL_PORT", 8120), -20, 65536)));
    if (s.port == 0) {
        std::error_code ec;
        // The working folder already exists at this point, so it is removed before raus is called.
        std::filesystem::remove_all(s.arb, ec);
        raus(text("kein freier Port für den Starter", "no free port for the launcher"));
    }
    const std::string adresse = "http://127.0.0.1:" + std::to_string(s.port) + "/#" + s.token;
    // The sign of life starts here, so the watchdog's quiet time counts from just before Front
    // starts serving.
    s.letzte = jetzt();
    front.starten();

    banner();
    zeile(text(" Laeuft auf diesem Rechner: ", " Running on this computer: ") + adresse);
    zeile(text(
        " Der Browser oeffnet sich. Dieses Fenster offen lassen - Schliessen beendet den Starter.",
        " The browser opens. Keep this window open - closing it quits the launcher."));
    zeile("");
    zeileInDatei(umgebungLesen("KVL_URL_DATEI"), adresse, false);

    const bool keinBrowser = !umgebungLesen("KVL_KEIN_BROWSER").empty();
    // A non-empty result of browserOeffnen means the browser did not open, so the window is shown
    // with the address to open by hand.
    if (!keinBrowser && !browserOeffnen(adresse).empty()) {
        fensterZeigen();
        banner();
        zeile(text(" Bitte im Browser oeffnen: ", " Please open in the browser: ") + adresse);
        zeile(text(" Dieses Fenster offen lassen - Schliessen beendet den Starter.",
                   " Keep this window open - closing it quits the launcher."));
    }

    // Handed to the symbol and to instanzWarten as the action that reopens the page; each call
    // appends "oeffnen" to the marker file.
    auto seiteOeffnen = [adresse, keinBrowser] {
        zeileInDatei(umgebungLesen("KVL_OEFFNEN_DATEI"), "oeffnen", true);
        if (!keinBrowser) browserOeffnen(adresse);
    };
    auto schliessen = [&s] {
        zeile(text(" Starter beendet.", " Launcher closed."));
        s.beenden(0);
    };
    bool symbol = symbolZeigen(seiteOeffnen, schliessen);
    instanzWarten(seiteOeffnen);
    zeileInDatei(umgebungLesen("KVL_SYMBOL_DATEI"),
                 std::string("symbol=") + (symbol ? "true" : "false") + " bild=" + symbolBild() +
                     " konsole=" + (hatKonsole() ? "true" : "false"),
                 false);
    wachhund(s);

    // Teardown runs after the first beenden: passwords are forgotten, Front gets up to 2 s to
    // stop, and the working folder is deleted before instanzFreigeben.
    int code = s.aufEndeWarten();
    symbolEntfernen();
    s.verbindung.alleVergessen();
    front.stoppen(2s);
    std::error_code ec;
    std::filesystem::remove_all(s.arb, ec);
    instanzFreigeben();
    // _Exit skips the stdio flush and static destructors, so stdout is flushed by hand first.
    std::fflush(stdout);
    std::_Exit(code);  // tasks still running (a slow connect) end with the process
}

}  // namespace kvl
