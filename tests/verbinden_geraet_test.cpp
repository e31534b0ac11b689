// Connecting and installing with the real ssh against simulated GX devices
// (sim/gx): logins, the PC key, every failure the page is told about, the
// install stream's edge cases and the program on the stick.
//
// The binary runs as a second PC (sim/pc): /root/.ssh here is a private
// folder that starts empty for every test process.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "desktop/konsole.h"
#include "grund/version.h"
#include "launcher/starter.h"
#include "package/paket.h"
#include "ssh/installation.h"
#include "ssh/lauf.h"
#include "ssh/werkzeuge.h"
#include "tests/laufender_starter.h"
#include "tests/sim_geraet.h"

namespace kvl::test {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using Uhr = std::chrono::steady_clock;
namespace fs = std::filesystem;

const std::string sshOrdner = "/root/.ssh";
const std::string pcSchluessel = sshOrdner + "/korvalo_ed25519";

std::string lesen(const std::string& pfad) {
    std::ifstream ein(pfad, std::ios::binary);
    std::ostringstream s;
    s << ein.rdbuf();
    return s.str();
}

std::string ersetzen(std::string t, const std::string& was, const std::string& durch) {
    for (auto i = t.find(was); i != std::string::npos; i = t.find(was, i + durch.size()))
        t.replace(i, was.size(), durch);
    return t;
}

double sekundenSeit(Uhr::time_point t0) {
    return std::chrono::duration<double>(Uhr::now() - t0).count();
}

// The middle field of a public key line: what identifies the key.
std::string schluesselKern(const std::string& zeile) {
    std::istringstream s(zeile);
    std::string typ, kern;
    s >> typ >> kern;
    return kern;
}

bool hatZeile(const std::string& text, const std::string& zeile) {
    std::istringstream s(text);
    for (std::string z; std::getline(s, z);)
        if (z == zeile) return true;
    return false;
}

int zaehlen(const std::string& text, const std::string& was) {
    int n = 0;
    for (auto i = text.find(was); i != std::string::npos; i = text.find(was, i + 1)) ++n;
    return n;
}

// Everything here needs root (sim/gx) and must not touch this machine's
// /root/.ssh.
class Geraet : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "simulated devices need root";
        ASSERT_TRUE(imZweitenPc()) << "device tests must run under sim/pc (see sim_geraet.h)";
        fs::remove_all(sshOrdner);  // every test is a PC of its own
    }
};

const std::string fehltNochmal = " – dann den Starter erneut aufrufen";

// ---- login with the password ---------------------------------------------

TEST_F(Geraet, PasswortAnmeldungStartetDieGeraeteseite) {
    SimGeraet g;
    ASSERT_TRUE(g.laeuft()) << g.fehler();
    LaufenderStarter l(geraeteUmgebung());
    ASSERT_TRUE(l.laeuft()) << l.ausgabe();

    JsonAntwort a = verbinde(l, g.adresse(), g.passwort());
    ASSERT_EQ(a.status, 200) << a.roh;
    ASSERT_EQ(a.j["ok"], true) << a.roh;
    // The marker of the launcher's own password helper was found.
    EXPECT_EQ(a.j["anmeldung"], "passwort");
    EXPECT_EQ(a.j["schluessel"], "");  // no key sent, no key answer
    EXPECT_EQ(a.j["infos"],
              json::array({std::string("Korvalo ") + version + " auf den Stick kopiert"}));
    ASSERT_TRUE(a.j["ips"].is_array() && !a.j["ips"].empty()) << a.roh;
    EXPECT_EQ(a.j["ips"][0], g.adresse());
    const std::string url = a.j["url"];
    EXPECT_TRUE(std::regex_match(
        url, std::regex("http://" + ersetzen(g.adresse(), ".", "\\.") + ":8099/#[0-9a-f]{32}")))
        << url;
    const std::string token = tokenVon(url);

    // The page runs on the device and knows exactly this token.
    HttpAntwort lebt = httpHolen(g.adresse(), 8099, "/api/lebt?t=" + token);
    EXPECT_EQ(lebt.status, 200) << lebt.koerper;
    EXPECT_EQ(json::parse(lebt.koerper, nullptr, false).value("ok", false), true) << lebt.koerper;
    EXPECT_EQ(httpHolen(g.adresse(), 8099, "/api/lebt?t=" + std::string(32, '0')).status, 403);

    // The launcher keeps the password for the page and records the device.
    HttpAntwort pw = l.api("passwort", json{{"ip", g.adresse()}}.dump());
    EXPECT_EQ(pw.status, 200);
    EXPECT_EQ(pw.koerper, "{\"ok\":true,\"passwort\":\"" + g.passwort() + "\"}");
    JsonAntwort z = apiJson(l, "zustand", json::object());
    EXPECT_EQ(z.j["verbunden_url"], url);
    EXPECT_EQ(z.j["verbunden_ip"], g.adresse());
    EXPECT_EQ(z.j["gemerkt"], json::array({g.adresse()}));

    // The network check tells the page's port from the device's web port.
    JsonAntwort n = apiJson(l, "netz", {{"ip", g.adresse()}, {"seite", "8099"}});
    EXPECT_EQ(n.j["web"], "abgelehnt") << n.roh;
    EXPECT_EQ(n.j["seite"], "offen") << n.roh;

    // A second connect replaces the running page: the old token is dead.
    JsonAntwort b = verbinde(l, g.adresse(), g.passwort());
    ASSERT_EQ(b.j["ok"], true) << b.roh;
    EXPECT_EQ(b.j["infos"], json::array());  // the program on the stick is current
    const std::string token2 = tokenVon(b.j["url"]);
    EXPECT_NE(token2, token);
    EXPECT_EQ(httpHolen(g.adresse(), 8099, "/api/lebt?t=" + token).status, 403);
    EXPECT_EQ(httpHolen(g.adresse(), 8099, "/api/lebt?t=" + token2).status, 200);
}

// ---- the PC key --------------------------------------------------------------

TEST_F(Geraet, PcSchluesselWirdEingetragenHoechstensDreiPcs) {
    SimGeraet g;
    ASSERT_TRUE(g.laeuft()) << g.fehler();
    LaufenderStarter l(geraeteUmgebung());
    ASSERT_TRUE(l.laeuft()) << l.ausgabe();
    const std::string& ip = g.adresse();
    auto schluesselDatei = [&] {
        return g.exec("cat /data/home/root/.ssh/authorized_keys").ausgabe;
    };

    // Refused before anything runs: no key made, no ssh started.
    struct Abweisung {
        std::string passwort, meldung;
    } abweisungen[] = {
        {"", "Passwort fehlt"},
        {g.passwort() + "\n", "Passwort ungültig"},
        {"a\rb", "Passwort ungültig"},
    };
    for (const Abweisung& f : abweisungen) {
        JsonAntwort a = verbinde(l, ip, f.passwort, true);
        EXPECT_EQ(a.status, 400) << f.meldung;
        EXPECT_EQ(a.j, json({{"ok", false}, {"meldung", f.meldung}})) << a.roh;
    }
    EXPECT_EQ(l.ausgabe().find("Verbinde mit"), std::string::npos) << l.ausgabe();
    EXPECT_FALSE(fs::exists(pcSchluessel));

    // PC 1 asks for login without password: key made, sent and registered.
    JsonAntwort a = verbinde(l, ip, g.passwort(), true);
    ASSERT_EQ(a.j["ok"], true) << a.roh;
    EXPECT_EQ(a.j["anmeldung"], "passwort");
    EXPECT_EQ(a.j["schluessel"], "ok");
    const std::string eins = schluesselKern(lesen(pcSchluessel + ".pub"));
    ASSERT_FALSE(eins.empty());
    EXPECT_NE(schluesselDatei().find(eins), std::string::npos);

    // From now on the key logs in: with an empty password, and also when a
    // wrong one is given.
    for (const std::string pw : {"", "falsch"}) {
        a = verbinde(l, ip, pw);
        ASSERT_EQ(a.j["ok"], true) << "'" << pw << "': " << a.roh;
        EXPECT_EQ(a.j["anmeldung"], "schluessel") << pw;
        EXPECT_EQ(a.j["schluessel"], "") << pw;
    }

    // Other PCs (a fresh key each): two more are registered, the fourth is
    // refused by the device and still gets its connection.
    for (int pc = 2; pc <= 4; ++pc) {
        fs::remove(pcSchluessel);
        fs::remove(pcSchluessel + ".pub");
        a = verbinde(l, ip, g.passwort(), true);
        ASSERT_EQ(a.j["ok"], true) << "PC " << pc << ": " << a.roh;
        EXPECT_EQ(a.j["anmeldung"], "passwort") << pc;
        EXPECT_EQ(a.j["schluessel"], pc < 4 ? "ok" : "fehler") << "PC " << pc << ": " << a.roh;
    }
    const std::string vier = schluesselKern(lesen(pcSchluessel + ".pub"));
    const std::string eingetragen = schluesselDatei();
    EXPECT_EQ(zaehlen(eingetragen, "korvalo-pc"), 3) << eingetragen;
    EXPECT_EQ(eingetragen.find(vier), std::string::npos);

    // The fourth PC without password: its key is not on the device.
    a = verbinde(l, ip, "");
    EXPECT_EQ(a.j, json({{"ok", false},
                         {"art", "passwort-noetig"},
                         {"meldung",
                          "Ohne Passwort ging es nicht – der Schlüssel dieses Rechners ist auf dem "
                          "GX-Gerät nicht (mehr) eingetragen. Bitte das Root-Passwort eingeben"},
                         {"infos", json::array()}}))
        << a.roh;
}

// ---- failures ------------------------------------------------------------------

// Each case has its own device and launcher and runs in its own thread: the
// silent ones wait out ssh's ConnectTimeout of 10 s.
TEST_F(Geraet, FehlschlaegeNennenArtUndMeldung) {
    const std::string A = "{A}";
    const std::string gefiltert =
        "Das GX-Gerät unter {A} antwortet (seine Webseite ist erreichbar), aber SSH (Port 22) "
        "kommt nicht durch – eine Firewall oder der Router dazwischen hält es auf. Kurz warten "
        "und noch einmal versuchen, sonst Firewall bzw. Router prüfen";
    struct Fall {
        std::string art;
        std::string varianten;  // of sim/gx start, blank-separated; "-": no device at all
        bool richtigesPasswort;
        std::string meldung;  // {A}: the address
    } faelle[] = {
        {"passwort", "", false, "Anmeldung abgelehnt – Root-Passwort falsch?"},
        {"kein-passwort", "--kein-passwort", true,
         "Das GX-Gerät nimmt kein Passwort an – am Gerät das Root-Passwort setzen (Einstellungen → "
         "Allgemein → Zugang und Sicherheit)"},
        {"ssh-aus", "--ssh-aus", true,
         "Das GX-Gerät unter {A} antwortet, lässt aber kein SSH zu – am Gerät einschalten: "
         "Einstellungen → Allgemein → Zugang und Sicherheit → „SSH im LAN“ (Zugriffsebene "
         "„Superuser“, Root-Passwort gesetzt)"},
        {"getrennt", "--trennt", true,
         "Das GX-Gerät unter {A} (oder ein Router dazwischen) hat die SSH-Verbindung gleich wieder "
         "getrennt – kurz warten und noch einmal versuchen"},
        {"ssh-gefiltert", "--ssh-gefiltert --web80", true, gefiltert},
        {"ssh-gefiltert", "--ssh-gefiltert", true, gefiltert},  // a refusal is an answer too
        {"netz", "--still", true,
         "Das GX-Gerät unter {A} ist von diesem Rechner aus gerade nicht erreichbar – keine "
         "Antwort, weder über SSH noch von seiner Webseite. Ist dieser Rechner im richtigen Netz "
         "(WLAN) bzw. das VPN/Tailscale verbunden, und stimmt die IP? Dass das Gerät im VRM "
         "erscheint, heißt nur, dass es selbst Internet hat"},
        {"name", "-", true,
         "Den Namen „{A}“ findet dieser Rechner nicht – besser die IP-Adresse eingeben (am "
         "GX-Gerät: Einstellungen → Ethernet bzw. WLAN)"},
        {"fehler", "--kein-medium", true,
         "Im GX-Gerät steckt kein USB-Stick und keine SD-Karte – einstecken" + fehltNochmal},
        {"fehler", "--nur-lesen", true,
         "Der Stick oder die SD-Karte im GX-Gerät ist schreibgeschützt – Schreibschutz lösen oder "
         "einen anderen Stick nehmen" +
             fehltNochmal},
    };
    struct Ergebnis {
        std::string adresse, fehler, ausgabe;
        JsonAntwort antwort;
    };
    std::vector<Ergebnis> ergebnisse(std::size(faelle));
    std::vector<std::thread> faeden;
    for (std::size_t i = 0; i < std::size(faelle); ++i) {
        faeden.emplace_back([&, i] {
            const Fall& f = faelle[i];
            Ergebnis& e = ergebnisse[i];
            std::optional<SimGeraet> g;
            std::string passwort = "falsch";
            e.adresse = "gibtsnicht.invalid";
            if (f.varianten != "-") {
                std::vector<std::string> varianten;
                std::istringstream woerter(f.varianten);
                for (std::string w; woerter >> w;) varianten.push_back(w);
                g.emplace(varianten);
                if (!g->laeuft()) {
                    e.fehler = g->fehler();
                    return;
                }
                e.adresse = g->adresse();
                if (f.richtigesPasswort) passwort = g->passwort();
            }
            LaufenderStarter l(geraeteUmgebung());
            if (!l.laeuft()) {
                e.fehler = "launcher: " + l.ausgabe();
                return;
            }
            e.antwort = verbinde(l, e.adresse, passwort);
            e.ausgabe = l.ausgabe();
        });
    }
    for (auto& t : faeden) t.join();

    for (std::size_t i = 0; i < std::size(faelle); ++i) {
        const Fall& f = faelle[i];
        const Ergebnis& e = ergebnisse[i];
        SCOPED_TRACE(f.art + " " + f.varianten);
        if (!e.fehler.empty()) {
            ADD_FAILURE() << e.fehler;
            continue;
        }
        EXPECT_EQ(e.antwort.status, 200);
        EXPECT_EQ(e.antwort.j, json({{"ok", false},
                                     {"art", f.art},
                                     {"meldung", ersetzen(f.meldung, A, e.adresse)},
                                     {"infos", json::array()}}))
            << e.antwort.roh << "\n"
            << e.ausgabe;
        // The console tells the same in ASCII.
        EXPECT_TRUE(
            hatZeile(e.ausgabe, " Nicht verbunden: " + ascii(e.antwort.j.value("meldung", ""))))
            << e.ausgabe;
    }
}

TEST_F(Geraet, GeaenderterHostschluesselUndFreigabeDurchDieSeite) {
    SimGeraet g;
    ASSERT_TRUE(g.laeuft()) << g.fehler();
    LaufenderStarter l(geraeteUmgebung());
    ASSERT_TRUE(l.laeuft()) << l.ausgabe();
    ASSERT_EQ(verbinde(l, g.adresse(), g.passwort()).j["ok"], true);

    ASSERT_TRUE(g.neuerHostschluessel());
    JsonAntwort a = verbinde(l, g.adresse(), g.passwort());
    EXPECT_EQ(
        a.j,
        json({{"ok", false},
              {"art", "geaendert"},
              {"meldung", "Unter dieser IP meldet sich ein anderes Gerät als beim letzten Mal"},
              {"infos", json::array()}}))
        << a.roh;

    // The user confirms it is their device: the old host key and the
    // remembered password go, the next connect goes through.
    JsonAntwort s = apiJson(l, "schluessel", {{"ip", g.adresse()}});
    EXPECT_EQ(s.j, json({{"ok", true}})) << s.roh;
    EXPECT_EQ(l.api("passwort", json{{"ip", g.adresse()}}.dump()).status, 404);
    a = verbinde(l, g.adresse(), g.passwort());
    EXPECT_EQ(a.j["ok"], true) << a.roh;
}

// The network check probes the web port and the page's port at once, 3 s each.
TEST_F(Geraet, NetzPruefungWartetNurEinmal) {
    SimGeraet g({"--still"});
    ASSERT_TRUE(g.laeuft()) << g.fehler();
    LaufenderStarter l(geraeteUmgebung());
    ASSERT_TRUE(l.laeuft()) << l.ausgabe();
    auto t0 = Uhr::now();
    JsonAntwort n = apiJson(l, "netz", {{"ip", g.adresse()}, {"seite", "8099"}});
    const double s = sekundenSeit(t0);
    EXPECT_EQ(n.j, json({{"ok", true}, {"web", "still"}, {"seite", "still"}})) << n.roh;
    EXPECT_LT(s, 5.5) << "the two probes ran one after the other";
}

// ---- the install stream, sent by the real ssh with the launcher's remote
// command and password helper ----------------------------------------------

TEST_F(Geraet, InstallStromRandfaelle) {
    SimGeraet g;
    ASSERT_TRUE(g.laeuft()) << g.fehler();
    TempOrdner ordner;
    Starter s;
    s.arb = ordner.pfad();
    s.askpass = programm();
    std::string fern(fernBefehl());
    while (!fern.empty() && (fern.back() == '\n' || fern.back() == '\r')) fern.pop_back();

    Befehl keygen = ausfuehren({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C",
                                "korvalo-test", "-f", ordner.pfad() + "/pc"});
    ASSERT_EQ(keygen.code, 0) << keygen.ausgabe;
    std::string pub = lesen(ordner.pfad() + "/pc.pub");
    while (!pub.empty() && pub.back() == '\n') pub.pop_back();

    const std::string paketText(paket());
    std::string mitVorsatz;  // text in front of every marker
    std::istringstream zeilen(paketText);
    for (std::string z; std::getline(zeilen, z);) mitVorsatz += "Rauschen äöü " + z + "\n";
    mitVorsatz += "noch ein Vorsatz ::KEY:" + pub + "\n";
    const std::size_t haelfte = paketText.find('\n', paketText.size() / 2) + 1;
    const std::string abgebrochen =
        "FEHLER=Das Programm kam nicht vollstaendig auf dem GX-Geraet an - Starter erneut aufrufen";

    struct Fall {
        const char* was;
        std::string strom;
        bool url;
        std::string schluessel, fehler;
    } faelle[] = {
        {"wie der Starter ihn schickt", paketText, true, "", ""},
        {"CR LF", ersetzen(paketText, "\n", "\r\n"), true, "", ""},
        {"Text vor den Marken, mit Schluessel", mitVorsatz, true, "ok", ""},
        {"an einer Zeilengrenze abgebrochen", paketText.substr(0, haelfte), false, "",
         abgebrochen.substr(7)},
        {"mitten in einer Zeile abgebrochen", paketText.substr(0, haelfte + 30), false, "",
         abgebrochen.substr(7)},
        {"leer", "", false, "", abgebrochen.substr(7)},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.was);
        LaufErgebnis r =
            lauf(s, "/usr/bin/ssh", sshVerbindenArgumente(g.adresse(), false, "", fern), f.strom,
                 modusAskpass, 60s, g.passwort());
        Antwortzeilen z = antwortzeilenLesen(r.ausgabe);
        EXPECT_TRUE(r.gefragt);
        EXPECT_EQ(!z.url.empty(), f.url) << r.ausgabe;
        EXPECT_EQ(z.schluessel, f.schluessel) << r.ausgabe;
        EXPECT_EQ(z.fehler, f.fehler) << r.ausgabe;
        if (!f.fehler.empty()) {
            // The plain ASCII line exactly, and nothing left in /tmp.
            EXPECT_TRUE(hatZeile(r.ausgabe, abgebrochen)) << r.ausgabe;
            EXPECT_EQ(g.exec("ls -d /tmp/korvalo-neu.* /tmp/korvalo.d/neu.* 2>/dev/null").ausgabe,
                      "\n");
        }
    }
    EXPECT_NE(g.exec("cat /data/home/root/.ssh/authorized_keys").ausgabe.find(schluesselKern(pub)),
              std::string::npos);
}

// ---- the program on the stick ----------------------------------------------------

TEST_F(Geraet, ProgrammAufDemStick) {
    SimGeraet g;
    ASSERT_TRUE(g.laeuft()) << g.fehler();
    LaufenderStarter l(geraeteUmgebung());
    ASSERT_TRUE(l.laeuft()) << l.ausgabe();
    const std::string prog = g.medium() + "/Korvalo";
    ASSERT_EQ(verbinde(l, g.adresse(), g.passwort()).j["ok"], true);

    // A damaged korvalo.zip: the program on the stick refuses to start ...
    ASSERT_EQ(g.exec("printf x >> " + prog + "/korvalo.zip").code, 0);
    Befehl start = g.exec("sh " + prog + "/start.sh");
    Antwortzeilen z = antwortzeilenLesen(start.ausgabe);
    EXPECT_EQ(z.url, "") << start.ausgabe;
    EXPECT_EQ(z.fehler,
              "Das Programm ist beschädigt (Prüfsumme von korvalo.zip) – den Starter erneut "
              "aufrufen")
        << start.ausgabe;
    // ... and the next connect puts the launcher's copy there again.
    JsonAntwort a = verbinde(l, g.adresse(), g.passwort());
    ASSERT_EQ(a.j["ok"], true) << a.roh;
    EXPECT_EQ(a.j["infos"], json::array({std::string("Korvalo ") + version +
                                         " auf dem Stick war verändert oder beschädigt – neu "
                                         "aufgespielt"}));
    Befehl pruef = g.exec("cd " + prog +
                          " && sha256sum korvalo.zip | cut -d' ' -f1 && "
                          "sed -n 's/^stand=//p' VERSION");
    std::istringstream zeilen(pruef.ausgabe);
    std::string summe, stand;
    zeilen >> summe >> stand;
    EXPECT_EQ(summe.size(), 64u) << pruef.ausgabe;
    EXPECT_EQ(summe, stand);

    // A newer program on the stick is kept and started.
    ASSERT_EQ(g.exec("sed -i '1s/.*/9.99/' " + prog + "/VERSION").code, 0);
    a = verbinde(l, g.adresse(), g.passwort());
    ASSERT_EQ(a.j["ok"], true) << a.roh;
    EXPECT_EQ(a.j["infos"], json::array({std::string("Auf dem Stick ist Korvalo 9.99, neuer als "
                                                     "dieser Starter (") +
                                         version + ") – es wird gestartet"}));
    EXPECT_EQ(g.exec("head -n 1 " + prog + "/VERSION").ausgabe, "9.99\n\n");
    EXPECT_EQ(httpHolen(g.adresse(), 8099, "/api/lebt?t=" + tokenVon(a.j["url"])).status, 200);
}

// ---- the package itself -------------------------------------------------------------

// Two builds, one from a copy with other file times and modes, give the
// bytes the launcher carries.
TEST(Paket, ZweiBautenGebenDieselbenBytes) {
    TempOrdner ordner;
    const std::string o = ordner.pfad();
    Befehl kopie = ausfuehren({"/bin/cp", "-r", quelle() + "/package", o + "/quelle"});
    ASSERT_EQ(kopie.code, 0) << kopie.ausgabe;
    // The build reads the version and the shared limits from the top of the tree.
    kopie = ausfuehren({"/bin/cp", quelle() + "/VERSION", quelle() + "/grenzen.json", o + "/"});
    ASSERT_EQ(kopie.code, 0) << kopie.ausgabe;
    Befehl anders = ausfuehren({"/bin/sh", "-c",
                                "find '" + o +
                                    "/quelle' -type f -exec touch -d '2001-02-03 04:05:06' {} + && "
                                    "find '" +
                                    o + "/quelle' -type f -exec chmod g+w {} +"});
    ASSERT_EQ(anders.code, 0) << anders.ausgabe;

    Befehl eins = ausfuehren({"/usr/bin/python3", quelle() + "/package/bauen.py", o + "/eins"});
    ASSERT_EQ(eins.code, 0) << eins.ausgabe;
    std::this_thread::sleep_for(1100ms);  // a time stamp of the build would differ
    Befehl zwei = ausfuehren({"/usr/bin/python3", o + "/quelle/bauen.py", o + "/zwei"});
    ASSERT_EQ(zwei.code, 0) << zwei.ausgabe;

    for (const char* datei : {"paket.txt", "fern.txt"}) {
        const std::string a = lesen(o + "/eins/" + datei), b = lesen(o + "/zwei/" + datei);
        EXPECT_FALSE(a.empty()) << datei;
        EXPECT_TRUE(a == b) << datei << " differs between two builds";
    }
    EXPECT_TRUE(lesen(o + "/eins/paket.txt") == paket()) << "the launcher carries another package";
    EXPECT_TRUE(lesen(o + "/eins/fern.txt") == fernBefehl());
}

}  // namespace
}  // namespace kvl::test

int main(int argc, char** argv) { return kvl::test::geraeteMain(argc, argv); }
