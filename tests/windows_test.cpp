// What only the Windows launcher does, checked against korvalo.exe under
// Wine: the tray icon and its menu, the end through its window, fatal
// start-up errors, another version beside the first, ssh started from the
// search path and the firewall's refusal of an unsafe program path. Runs
// only when the tests drive the .exe (KVL_WINDOWS_BAU).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "grund/version.h"
#include "tests/laufender_starter.h"

namespace kvl::test {
namespace {

std::string lesen(const std::string& pfad) {
    std::ifstream ein(pfad, std::ios::binary);
    std::ostringstream s;
    s << ein.rdbuf();
    return s.str();
}

class Windows : public ::testing::Test {
  protected:
    void SetUp() override {
        if (windowsBau().empty()) GTEST_SKIP() << "runs only against korvalo.exe under Wine";
    }
    std::string werkzeug() const { return windowsBau() + "/tests/windows/kvl_fenster.exe"; }
};

TEST_F(Windows, TrayShowsTheOwnIconAndItsMenuQuitsWithExitZero) {
    TempOrdner f;
    const std::string symbol = f.pfad() + "/symbol.txt";
    LaufenderStarter s(Umgebung{{"KVL_SYMBOL_DATEI", symbol}});
    ASSERT_TRUE(s.laeuft()) << s.ausgabe();
    std::string zeile;
    for (int i = 0; i < 100 && zeile.empty(); ++i) {
        zeile = lesen(symbol);
        if (zeile.empty()) s.aufEndeWarten(0.1);
    }
    EXPECT_EQ(zeile, "symbol=true bild=eigen konsole=false\n");
    // The icon with its menu open, for a look by eye.
    ASSERT_EQ(windowsWerkzeug({werkzeug(), s.windowsProzess(), "menue"}), 0);
    EXPECT_TRUE(wineBildschirmfoto(std::string(KVL_BILDER) + "/windows_symbol.png"));
    EXPECT_EQ(windowsWerkzeug({werkzeug(), s.windowsProzess(), "beenden"}), 0);
    EXPECT_EQ(s.aufEndeWarten(15), 0);
    EXPECT_NE(s.ausgabe().find(" Starter beendet."), std::string::npos) << s.ausgabe();
}

TEST_F(Windows, ClickOnTheIconOpensThePageOnceWithinOneAndAHalfSeconds) {
    TempOrdner f;
    const std::string oeffnen = f.pfad() + "/oeffnen.txt";
    LaufenderStarter s(Umgebung{{"KVL_OEFFNEN_DATEI", oeffnen}});
    ASSERT_TRUE(s.laeuft()) << s.ausgabe();
    const std::string prozess = s.windowsProzess();
    // Two clicks posted at once: the second falls inside the debounce time.
    EXPECT_EQ(windowsWerkzeug({werkzeug(), prozess, "doppelklick"}), 0);
    s.aufEndeWarten(2);
    EXPECT_EQ(lesen(oeffnen), "oeffnen\n");
    EXPECT_EQ(windowsWerkzeug({werkzeug(), prozess, "klick"}), 0);
    for (int i = 0; i < 50 && lesen(oeffnen) != "oeffnen\noeffnen\n"; ++i) s.aufEndeWarten(0.1);
    EXPECT_EQ(lesen(oeffnen), "oeffnen\noeffnen\n");
}

TEST_F(Windows, FatalStartErrorsEndWithExitOneInPlainAscii) {
    // The start-up stops with exit code 1 and, with KVL_KEIN_BROWSER, without
    // a box or a pause; the line is transliterated ("ö" becomes "oe").
    TempOrdner f;
    const std::string datei = f.pfad() + "/datei";
    std::ofstream(datei) << "x";
    struct Fall {
        Umgebung umgebung;
        std::string zeile;
    };
    const Fall faelle[] = {
        {{{"TEST_OHNE_SSH", "1"}},
         " ssh fehlt (Windows: Einstellungen - Apps - Optionale Features - OpenSSH-Client)\n"},
        // The temporary folder lies below a file: no working folder.
        {{{"TMPDIR", datei + "/tmp"}}, " kein Arbeitsordner moeglich\n"},
    };
    for (const Fall& fall : faelle) {
        LaufenderStarter s(fall.umgebung);
        EXPECT_FALSE(s.laeuft()) << fall.zeile;
        EXPECT_EQ(s.aufEndeWarten(30), 1) << fall.zeile;
        EXPECT_NE(s.ausgabe().find(fall.zeile), std::string::npos) << s.ausgabe();
    }
}

TEST_F(Windows, AnotherVersionRunsBesideTheFirst) {
    // The single-instance event carries the version: a launcher of another
    // version (a test build, 9.99z) starts beside the first instead of
    // handing over to it.
    LaufenderStarter erste;
    ASSERT_TRUE(erste.laeuft()) << erste.ausgabe();
    LaufenderStarter zweite(
        Umgebung{{"TEST_EXE", windowsBau() + "/tests/windows/kvl_andere_version.exe"}});
    ASSERT_TRUE(zweite.laeuft()) << zweite.ausgabe();
    EXPECT_NE(zweite.port(), erste.port());
    EXPECT_EQ(nlohmann::json::parse(erste.api("zustand").koerper)["version"], version);
    EXPECT_EQ(nlohmann::json::parse(zweite.api("zustand").koerper)["version"], "9.99z");
    // And a second start of the first version still hands over to it.
    LaufenderStarter dritte;
    EXPECT_EQ(dritte.aufEndeWarten(30), 0);
}

TEST_F(Windows, ConnectStartsSshFromTheSearchPathAndNamesItsRefusal) {
    // The stand-in ssh.exe on the search path answers like ssh for a device
    // with SSH switched off. The launcher finds it, starts it through its
    // process runner (pipes, no console window, a job for the whole tree),
    // reads its output and exit code and names the failure as on Linux.
    LaufenderStarter s;
    ASSERT_TRUE(s.laeuft()) << s.ausgabe();
    HttpAntwort a = s.api("verbinden", R"({"ip":"192.0.2.7","passwort":"geheim"})");
    ASSERT_EQ(a.status, 200) << a.koerper;
    const auto j = nlohmann::json::parse(a.koerper);
    EXPECT_EQ(j.value("ok", true), false) << a.koerper;
    EXPECT_EQ(j.value("art", ""), "ssh-aus") << a.koerper;
    EXPECT_NE(j.value("meldung", "").find("Das GX-Gerät unter 192.0.2.7 antwortet, lässt aber kein SSH zu"),
              std::string::npos)
        << a.koerper;
}

TEST_F(Windows, FirewallRuleRefusesAProgramPathWithAPercentSign) {
    TempOrdner f;
    const std::filesystem::path ordner = std::filesystem::path(f.pfad()) / "a%PATH%b";
    std::filesystem::create_directories(ordner);
    std::filesystem::copy_file(windowsBau() + "/korvalo.exe", ordner / "korvalo.exe");
    LaufenderStarter s(Umgebung{{"TEST_EXE", (ordner / "korvalo.exe").string()}});
    ASSERT_TRUE(s.laeuft()) << s.ausgabe();
    HttpAntwort a = s.api("windows-freigabe", "{}");
    EXPECT_EQ(a.status, 409);
    EXPECT_NE(a.koerper.find("Im Ordner des Starters stehen Zeichen, mit denen die Freigabe nicht "
                             "geht – den Starter in einen anderen Ordner legen"),
              std::string::npos)
        << a.koerper;
}

}  // namespace
}  // namespace kvl::test
