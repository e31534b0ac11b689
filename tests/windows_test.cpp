// What only the Windows launcher does, checked against korvalo.exe under
// Wine: the tray icon and its menu, the end through its window, the fatal
// start-up error and the firewall's refusal of an unsafe program path. Runs
// only when the tests drive the .exe (KVL_WINDOWS_BAU).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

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
    EXPECT_EQ(windowsWerkzeug({werkzeug(), std::to_string(s.port()), "beenden"}), 0);
    EXPECT_EQ(s.aufEndeWarten(15), 0);
    EXPECT_NE(s.ausgabe().find(" Starter beendet."), std::string::npos) << s.ausgabe();
}

TEST_F(Windows, ClickOnTheIconOpensThePageOnceWithinOneAndAHalfSeconds) {
    TempOrdner f;
    const std::string oeffnen = f.pfad() + "/oeffnen.txt";
    LaufenderStarter s(Umgebung{{"KVL_OEFFNEN_DATEI", oeffnen}});
    ASSERT_TRUE(s.laeuft()) << s.ausgabe();
    const std::string port = std::to_string(s.port());
    // Two clicks posted at once: the second falls inside the debounce time.
    EXPECT_EQ(windowsWerkzeug({werkzeug(), port, "doppelklick"}), 0);
    s.aufEndeWarten(2);
    EXPECT_EQ(lesen(oeffnen), "oeffnen\n");
    EXPECT_EQ(windowsWerkzeug({werkzeug(), port, "klick"}), 0);
    for (int i = 0; i < 50 && lesen(oeffnen) != "oeffnen\noeffnen\n"; ++i) s.aufEndeWarten(0.1);
    EXPECT_EQ(lesen(oeffnen), "oeffnen\noeffnen\n");
}

TEST_F(Windows, MissingSshIsAFatalErrorInPlainAscii) {
    // No stand-in ssh.exe on the search path: the start-up stops with exit
    // code 1 and, with KVL_KEIN_BROWSER, without a box or a pause.
    LaufenderStarter s(Umgebung{{"TEST_OHNE_SSH", "1"}});
    EXPECT_FALSE(s.laeuft());
    EXPECT_EQ(s.aufEndeWarten(30), 1);
    EXPECT_NE(
        s.ausgabe().find(
            " ssh fehlt (Windows: Einstellungen - Apps - Optionale Features - OpenSSH-Client)"),
        std::string::npos)
        << s.ausgabe();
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
