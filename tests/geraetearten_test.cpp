// The main paths on each kind of device found in the field: the full GNU
// userland with OpenSSH, a BusyBox userland, the Dropbear server, and both
// together. One device and one launcher per kind; the steps build on each
// other like a technician's visit: a wrong password, the first login with
// install and key registration, the key login, a backup fetched from the
// device page, and an access code issued and redeemed by a new PC.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "grund/version.h"
#include "tests/laufender_starter.h"
#include "tests/sim_geraet.h"

namespace kvl::test {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

const std::string pcSchluessel = "/root/.ssh/korvalo_ed25519";

struct Art {
    const char* name;
    std::vector<std::string> varianten;
    friend void PrintTo(const Art& a, std::ostream* aus) { *aus << a.name; }
};

std::string kern(const std::string& pfad) {
    std::ifstream ein(pfad);
    std::string typ, k;
    ein >> typ >> k;
    return k;
}

std::string sha256(const std::string& daten) {
    Befehl b = ausfuehren({"/usr/bin/sha256sum"}, daten);
    return b.ausgabe.substr(0, 64);
}

// The install reports the program copied onto the stick.
bool kopiertGemeldet(const json& antwort) {
    const std::string kopiert = std::string("Korvalo ") + version + " auf den Stick kopiert";
    const json& infos = antwort["infos"];
    return infos.is_array() && std::find(infos.begin(), infos.end(), kopiert) != infos.end();
}

class Geraetetest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "simulated devices need root";
        ASSERT_TRUE(imZweitenPc()) << "device tests must run under sim/pc (see sim_geraet.h)";
        fs::remove_all("/root/.ssh");
    }
};

class GeraeteArten : public Geraetetest, public ::testing::WithParamInterface<Art> {};

TEST_P(GeraeteArten, HauptwegeLaufen) {
    SimGeraet g(GetParam().varianten);
    ASSERT_TRUE(g.laeuft()) << g.fehler();
    LaufenderStarter l(geraeteUmgebung());
    ASSERT_TRUE(l.laeuft()) << l.ausgabe();
    const std::string& ip = g.adresse();

    // A wrong password is told as such, whatever the server says in detail.
    JsonAntwort a = verbinde(l, ip, g.passwort() + "x");
    EXPECT_EQ(a.j["ok"], false) << a.roh;
    EXPECT_EQ(a.j["art"], "passwort") << a.roh;
    EXPECT_EQ(a.j["meldung"], "Anmeldung abgelehnt – Root-Passwort falsch?") << a.roh;

    // The first login installs the program on the stick, starts the page and
    // registers this PC's key.
    a = verbinde(l, ip, g.passwort(), true);
    ASSERT_EQ(a.j["ok"], true) << a.roh;
    EXPECT_EQ(a.j["anmeldung"], "passwort");
    EXPECT_EQ(a.j["schluessel"], "ok") << a.roh;
    EXPECT_TRUE(kopiertGemeldet(a.j)) << a.roh;
    const std::string eins = kern(pcSchluessel + ".pub");
    ASSERT_FALSE(eins.empty());
    EXPECT_NE(g.schluesselDatei().find(eins), std::string::npos) << g.schluesselDatei();
    EXPECT_EQ(g.exec("test -f " + g.medium() + "/Korvalo/start.sh && echo da").ausgabe.substr(0, 3),
              "da\n");

    // Now the key logs in, without a password; the page runs with a new token.
    a = verbinde(l, ip, "");
    ASSERT_EQ(a.j["ok"], true) << a.roh;
    EXPECT_EQ(a.j["anmeldung"], "schluessel");
    const std::string token = tokenVon(a.j["url"]);
    ASSERT_EQ(httpHolen(ip, 8099, "/api/lebt?t=" + token).status, 200);

    // A backup made on the device comes down byte for byte.
    HttpAntwort h = httpAnfrage(ip, 8099, "POST", "/api/sicherung", token, "{}");
    ASSERT_EQ(h.status, 200) << h.koerper;
    json stand;
    for (int i = 0; i < 300; ++i) {  // a few KiB of /data: well under a second normally
        stand = json::parse(httpHolen(ip, 8099, "/api/stand?t=" + token).koerper, nullptr, false);
        if (!stand.is_discarded() && stand["auftrag"] == "" && !stand["sicherungen"].empty()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(stand.is_discarded());
    ASSERT_EQ(stand["sicherungen"].size(), 1u) << stand.dump();
    const std::string o = stand["sicherungen"][0]["o"], n = stand["sicherungen"][0]["n"];
    HttpAntwort datei = httpHolen(ip, 8099, "/api/sicherung?t=" + token + "&d=" + o + "/" + n);
    ASSERT_EQ(datei.status, 200);
    EXPECT_EQ(datei.koerper.size(), stand["sicherungen"][0]["groesse"].get<std::size_t>());
    const Befehl aufDemGeraet =
        g.exec("sha256sum " + g.medium() + "/Korvalo/sicherungen/" + o + "/" + n);
    EXPECT_EQ(aufDemGeraet.ausgabe.substr(0, 64), sha256(datei.koerper)) << aufDemGeraet.ausgabe;

    // An access code: issued by this PC, redeemed by a new one (a fresh key).
    a = apiJson(l, "freigabe-mehrere", {{"ips", {ip}}});
    ASSERT_EQ(a.j["ok"], true) << a.roh;
    const std::string code = a.j["code"];
    fs::remove(pcSchluessel);
    fs::remove(pcSchluessel + ".pub");
    a = apiJson(l, "freigabe-einloesen", {{"ip", ip}, {"code", code}});
    ASSERT_EQ(a.j["ok"], true) << a.roh;
    EXPECT_EQ(a.j["freigabe"], "eingetragen") << a.roh;
    EXPECT_EQ(a.j["anmeldung"], "schluessel") << a.roh;
    const std::string zwei = kern(pcSchluessel + ".pub");
    ASSERT_FALSE(zwei.empty());
    const std::string eingetragen = g.schluesselDatei();
    EXPECT_NE(eingetragen.find(zwei), std::string::npos) << eingetragen;
    EXPECT_EQ(eingetragen.find("korvalo-freigabe"), std::string::npos) << eingetragen;
    a = verbinde(l, ip, "");
    ASSERT_EQ(a.j["ok"], true) << a.roh;
    EXPECT_EQ(a.j["anmeldung"], "schluessel");
}

// Over a link like a phone's VPN the first connect still installs within the
// launcher's time limits and the page comes up. How long it takes is measured
// by bench/verbinden.sh, not here.
TEST_F(Geraetetest, LangsameLeitungVerbindetUndInstalliert) {
    SimGeraet g({"--langsam", "1mbit,150ms,1%"});
    ASSERT_TRUE(g.laeuft()) << g.fehler();
    LaufenderStarter l(geraeteUmgebung());
    ASSERT_TRUE(l.laeuft()) << l.ausgabe();
    JsonAntwort a = verbinde(l, g.adresse(), g.passwort(), true);
    ASSERT_EQ(a.j["ok"], true) << a.roh;
    EXPECT_EQ(a.j["schluessel"], "ok") << a.roh;
    EXPECT_TRUE(kopiertGemeldet(a.j)) << a.roh;
    EXPECT_EQ(httpHolen(g.adresse(), 8099, "/api/lebt?t=" + tokenVon(a.j["url"])).status, 200);
}

INSTANTIATE_TEST_SUITE_P(Arten, GeraeteArten,
                         ::testing::Values(Art{"Standard", {}}, Art{"Busybox", {"--busybox"}},
                                           Art{"Dropbear", {"--dropbear"}},
                                           Art{"BusyboxDropbear", {"--busybox", "--dropbear"}}),
                         [](const ::testing::TestParamInfo<Art>& i) {
                             return std::string(i.param.name);
                         });

}  // namespace
}  // namespace kvl::test
