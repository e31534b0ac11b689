/*
 * Tests the remembered-address list and the settings value in a fresh mkdtemp home for each test.
 * Reading must skip bad lines and stop at eight entries. Remembering moves an address to the front
 * and creates .ssh with mode 0700; forgetting drops every copy and otherwise leaves the file
 * untouched. Eight racing threads must lose no address, and the settings value must follow its
 * alphabet and length rule. The fixture writes files in binary mode, so CR bytes and malformed
 * lines reach the code unchanged.
 */
#include "launcher/merken.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "grund/datei.h"

namespace kvl {
namespace {

class Merken : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string m = "/tmp/kvl-merken-XXXXXX";
        // mkdtemp fills in the X's of `m` in place and returns that buffer, which becomes this
        // test's home.
        ordner = ::mkdtemp(m.data());
        s.heimSetzen(ordner);
    }
    void TearDown() override { std::filesystem::remove_all(ordner); }
    void schreiben(const std::string& pfad, const std::string& inhalt) {
        std::filesystem::create_directories(s.sshd);
        std::ofstream(pfad, std::ios::binary) << inhalt;
    }
    std::string lesen(const std::string& pfad) {
        std::string t;
        dateiLesen(pfad, t);
        return t;
    }
    std::string ordner;
    Starter s;
};

TEST_F(Merken, ReadingSkipsBadLinesAndStopsAtEight) {
    std::string inhalt = "10.0.0.1\r\n10.0.0.2\r\n\n-x\n";
    for (int i = 3; i <= 11; ++i) inhalt += "10.0.0." + std::to_string(i) + "\n";
    schreiben(s.letzteD, inhalt);
    std::vector<std::string> erwartet;
    for (int i = 1; i <= 8; ++i) erwartet.push_back("10.0.0." + std::to_string(i));
    EXPECT_EQ(letzteLesen(s), erwartet);
}

TEST_F(Merken, RememberMovesToFrontKeepsDuplicatesAndEight) {
    EXPECT_TRUE(letzteLesen(s).empty());
    letzteMerken(s, "z");  // creates the missing .ssh folder
    EXPECT_EQ(std::filesystem::status(s.sshd).permissions(), std::filesystem::perms(0700));
    // From a, b, c, b, remembering c gives c, a, b, b: c moves first and the duplicate b stays.
    schreiben(s.letzteD, "a\nb\nc\nb\n");
    letzteMerken(s, "c");
    EXPECT_EQ(lesen(s.letzteD), "c\na\nb\nb\n");
    // Ten more addresses leave only the newest eight, n9 first.
    for (int i = 0; i < 10; ++i) letzteMerken(s, "n" + std::to_string(i));
    EXPECT_EQ(letzteLesen(s).size(), 8u);
    EXPECT_EQ(letzteLesen(s).front(), "n9");
    EXPECT_EQ(std::filesystem::status(s.letzteD).permissions(), std::filesystem::perms(0644));
}

TEST_F(Merken, ForgetRemovesAllCopiesAndLeavesFileAloneOtherwise) {
    schreiben(s.letzteD, "a\nb\na\n");
    auto zeit = std::filesystem::last_write_time(s.letzteD);
    letzteWeg(s, "x");
    // The unchanged write time shows letzteWeg did not rewrite the file when nothing matched.
    EXPECT_EQ(std::filesystem::last_write_time(s.letzteD), zeit);
    EXPECT_EQ(lesen(s.letzteD), "a\nb\na\n");
    letzteWeg(s, "a");
    EXPECT_EQ(lesen(s.letzteD), "b\n");
    letzteWeg(s, "b");
    // Forgetting the last address leaves a file holding one newline.
    EXPECT_EQ(lesen(s.letzteD), "\n");
}

TEST_F(Merken, ConcurrentChangesLoseNothingAndNeverTearTheFile) {
    // Eight threads each remember their own address and forget another's
    // many times; at the end every remembered address must be one the file
    // could hold, and the last write of each thread must be visible.
    std::vector<std::thread> t;
    for (int i = 0; i < 8; ++i)
        t.emplace_back([this, i] {
            for (int k = 0; k < 40; ++k) {
                letzteMerken(s, "geraet-" + std::to_string(i));
                letzteWeg(s, "weg-" + std::to_string(i));
                auto l = letzteLesen(s);
                // No thread ever forgets a geraet- address, and there are exactly eight of them.
                // So a read can only come back empty if it caught the file in the middle of a
                // write.
                ASSERT_FALSE(l.empty());
            }
        });
    for (auto& x : t) x.join();
    auto l = letzteLesen(s);
    std::sort(l.begin(), l.end());
    std::vector<std::string> erwartet;
    for (int i = 0; i < 8; ++i) erwartet.push_back("geraet-" + std::to_string(i));
    // Sorted, the list must be exactly the eight geraet- addresses, the last one each thread
    // remembered.
    EXPECT_EQ(l, erwartet);
    for (auto& e : std::filesystem::directory_iterator(s.sshd))
        EXPECT_EQ(e.path().filename(), "korvalo_letzte");  // no temporary files left
}

TEST_F(Merken, SettingsValueRule) {
    struct Fall {
        std::string wert;
        bool ok;
    } faelle[] = {
        {"", true},
        {"QUJD+/==", true},
        {std::string(43692, 'A'), true},
        {std::string(43693, 'A'), false},
        {"a b", false},
        {"a\n", false},
        {"\xC3\xA4", false},
    };
    // Empty and 43692 characters pass while 43693 fails. A space, a newline and the two UTF-8
    // bytes of an umlaut fall outside the alphabet.
    for (const Fall& f : faelle) EXPECT_EQ(einOk(f.wert), f.ok) << f.wert.substr(0, 10);
}

TEST_F(Merken, SettingsReadBackTrimmedOrEmptyWhenDamaged) {
    EXPECT_EQ(einLesen(s), "");
    ASSERT_TRUE(einSchreiben(s, "QUJD"));
    EXPECT_EQ(lesen(s.einD), "QUJD\n");
    EXPECT_EQ(std::filesystem::status(s.einD).permissions(), std::filesystem::perms(0600));
    // Leading spaces and a trailing CRLF are written raw and must be trimmed on reading.
    schreiben(s.einD, "  QUJD\r\n");
    EXPECT_EQ(einLesen(s), "QUJD");
    schreiben(s.einD, "QU*D\n");
    EXPECT_EQ(einLesen(s), "");
}

TEST_F(Merken, PasswordRememberedOnlyWhenTheHelperWasAsked) {
    VerbindErgebnis e;
    e.ok = true;
    e.url = "http://10.0.0.1:8099/#0123456789abcdef";
    e.passwort = "geheim";
    // With gefragt false no password is remembered, although the URL and address still become the
    // current connection.
    e.gefragt = false;
    verbundenMerken(s, "10.0.0.1", e);
    EXPECT_TRUE(s.verbindung.gemerkt().empty());
    EXPECT_EQ(s.verbindung.url(), e.url);
    EXPECT_EQ(s.verbindung.ip(), "10.0.0.1");
    e.gefragt = true;
    verbundenMerken(s, "10.0.0.1", e);
    EXPECT_EQ(s.verbindung.passwort("10.0.0.1"), "geheim");
    EXPECT_EQ(letzteLesen(s), std::vector<std::string>{"10.0.0.1"});
}

}  // namespace
}  // namespace kvl
