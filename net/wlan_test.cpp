/*
 * Tests the three SSID parsers case by case against sample tool output, then runs wlanName against
 * small shell scripts. Before each fixture test, SetUp makes a temporary folder the whole PATH,
 * and TearDown restores the old PATH afterwards, so only the scripts written there can be found by
 * name. The fixture cases cover no tool at all, a working iwgetid, falling back to nmcli, a
 * non-zero exit code and a tool that hangs past the four-second limit.
 */
#include "net/wlan.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "net/adressen.h"

namespace kvl {
namespace {

using namespace std::string_literals;

// Exactly the 32-byte limit of ssidPruefen; name32 plus one more character is one byte too many
// and must be refused.
const std::string name32(32, 'n');

TEST(Wlan, NetshAusgabe) {
    // An empty expected ssid means the parser refused the name or found no SSID line.
    struct Fall {
        std::string ausgabe, ssid;
    } faelle[] = {
        {"SSID : Heimnetz\r\n", "Heimnetz"},
        {"There is 1 interface on the system:\r\n\r\n    Name                   : WLAN\r\n"
         "    State                  : connected\r\n    SSID                   : Büro 2.4 GHz  \r\n"
         "    BSSID                  : 11:22:33:44:55:66\r\n",
         "Büro 2.4 GHz"},
        // BSSID first: only a line whose first word is SSID counts
        {"    BSSID : 11:22:33:44:55:66\n    SSID : Gast\n", "Gast"},
        {"    BSSID : 11:22:33:44:55:66\n", ""},
        {"    SSID : Erstes\n    SSID : Zweites\n", "Erstes"},
        {"SSID : " + name32 + "\n", name32},
        {"SSID : " + name32 + "x\n", ""},                 // 33 bytes
        {"SSID : " + std::string(30, 'n') + "äö\n", ""},  // 34 bytes in UTF-8
        {"SSID : " + std::string(30, 'n') + "ä\n", std::string(30, 'n') + "ä"},  // 32 bytes
        {"SSID : a\tb\n", ""},
        {"SSID : a\x7f"
         "b\n",
         ""},
        {"SSID : a\0b\n"s, ""},
        {"SSID : ab\xff"
         "cd\n",
         ""},
        // a name that is not UTF-8 does not make a later adapter's name count
        {"SSID : ab\xff"
         "cd\n    SSID : Zweites\n",
         ""},
        {"SSID : Caf\xc3\n", ""},  // cut-off sequence
        {"", ""},
        {"Es ist kein Drahtlosschnittstelle im System vorhanden.\r\n", ""},
    };
    // The raw output is streamed into a failure message, so a failing case can be told apart from
    // the others.
    for (const auto& f : faelle) EXPECT_EQ(ssidAusNetsh(f.ausgabe), f.ssid) << f.ausgabe;
}

// Only one trailing line feed is removed, so "eins\nzwei\n" keeps an inner LF and is refused, and
// "\n" becomes empty.
TEST(Wlan, IwgetidAusgabe) {
    struct Fall {
        std::string ausgabe, ssid;
    } faelle[] = {
        {"Heimnetz\n", "Heimnetz"},
        {" Leer zeichen \n", " Leer zeichen "},
        {name32 + "\n", name32},
        {name32 + "x\n", ""},
        {"a\tb\n", ""},
        {"ab\xff"
         "cd\n",
         ""},
        {"eins\nzwei\n", ""},
        {"\n", ""},
        {"", ""},
    };
    for (const auto& f : faelle) EXPECT_EQ(ssidAusIwgetid(f.ausgabe), f.ssid) << f.ausgabe;
}

// The escaped case reads yes:a\:b\\c; the parser drops each backslash and keeps the byte after it,
// giving a:b\c.
TEST(Wlan, NmcliAusgabe) {
    struct Fall {
        std::string ausgabe, ssid;
    } faelle[] = {
        {"no:Nachbar\nyes:Heimnetz\n", "Heimnetz"},
        {"yes:a\\:b\\\\c\n", "a:b\\c"},  // nmcli escapes ':' and '\'
        {"no:Nachbar\nno:Gast\n", ""},
        {"yes:a\tb\n", ""},
        {"yes:\n", ""},
        {"yes:" + name32 + "\n", name32},
        {"yes:" + name32 + "x\n", ""},
        {"yes:ab\xff"
         "cd\n",
         ""},
        {"", ""},
    };
    for (const auto& f : faelle) EXPECT_EQ(ssidAusNmcli(f.ausgabe), f.ssid) << f.ausgabe;
}

// wlanName with stand-in tools: a folder of small scripts becomes the whole
// search path for the test.
class WlanWerkzeug : public ::testing::Test {
  protected:
    // The folder name carries the pid and the test name, so parallel runs and each test get a
    // folder of their own.
    void SetUp() override {
        ordner = std::filesystem::temp_directory_path() /
                 ("kvl-wlan-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(ordner);
        // When PATH is unset, alterPfad stays empty and TearDown sets PATH to an empty string.
        if (const char* p = ::getenv("PATH")) alterPfad = p;
        ::setenv("PATH", ordner.c_str(), 1);
    }
    void TearDown() override {
        ::setenv("PATH", alterPfad.c_str(), 1);
        std::filesystem::remove_all(ordner);
    }
    // Writes a /bin/sh script and marks it executable (0755), so werkzeugAusgabe can start it
    // directly through its #! line.
    void werkzeug(const std::string& name, const std::string& skript) {
        auto pfad = ordner / name;
        std::ofstream(pfad) << "#!/bin/sh\n" << skript << "\n";
        ::chmod(pfad.c_str(), 0755);
    }
    std::filesystem::path ordner;
    std::string alterPfad;
};

// With an empty folder as PATH neither tool is found, so nothing runs and the result is empty.
TEST_F(WlanWerkzeug, KeinWerkzeugGibtLeer) { EXPECT_EQ(wlanName(), ""); }

TEST_F(WlanWerkzeug, IwgetidNenntDasNetz) {
    // The name with a tab goes to standard error; if stderr were read too, the tab and the extra
    // line would make the name refused.
    werkzeug("iwgetid", "[ \"$1\" = -r ] && printf 'Heim\\tnetz\\n' >&2; printf 'Heimnetz\\n'");
    EXPECT_EQ(wlanName(), "Heimnetz");
}

TEST_F(WlanWerkzeug, OhneVerbindungFragtNmcli) {
    // iwgetid exits 255 without a connection; nmcli may still know better
    werkzeug("iwgetid", "exit 255");
    // The script exits 3 unless LC_ALL is C, so this also checks the locale werkzeugAusgabe sets;
    // shell printf turns \\: into \:, which the parser decodes to Heim:netz.
    werkzeug("nmcli", "[ \"$LC_ALL\" = C ] || exit 3; printf 'no:Nachbar\\nyes:Heim\\\\:netz\\n'");
    EXPECT_EQ(wlanName(), "Heim:netz");
}

TEST_F(WlanWerkzeug, FehlschlagGibtLeer) {
    // Output that would parse is still discarded because the exit code is 1; iwgetid is absent, so
    // nmcli is the only try.
    werkzeug("nmcli", "printf 'yes:Heimnetz\\n'; exit 1");
    EXPECT_EQ(wlanName(), "");
}

// The script prints a valid name at once but never exits, and both sleeps keep the pipe open, so
// only the time limit ends the run and the process-group kill must remove both.
TEST_F(WlanWerkzeug, HaengendesWerkzeugWirdNachVierSekundenAufgegeben) {
    // The tool and a child it started both hang; neither may survive.
    werkzeug("iwgetid", "/bin/sleep 30 & printf 'Heimnetz\\n'; /bin/sleep 30");
    const auto anfang = std::chrono::steady_clock::now();
    EXPECT_EQ(wlanName(), "");
    const auto dauer = std::chrono::steady_clock::now() - anfang;
    // 3900 ms allows a little timing slack below the 4 s limit; the upper bound stays well under
    // the 30 s sleep.
    EXPECT_GE(dauer, std::chrono::milliseconds(3900));
    EXPECT_LT(dauer, std::chrono::seconds(15));
}

}  // namespace
}  // namespace kvl
