/*
 * Tests the "schluessel" command through bediene with the real ssh-keygen found on the path. The
 * command must drop one address's host key from the known_hosts file and forget that address's
 * remembered password, while leaving the other address alone. It must refuse malformed addresses
 * with 400 and change nothing. It must still forget the password when the file or the tool is
 * missing or the tool fails. The fixture points the Starter's work folder and known_hosts path
 * into a test folder and seeds two remembered passwords. ssh-keygen -F serves as the check for
 * whether a host is still known.
 */
#include "ssh/hostschluessel.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "grund/system.h"
#include "launcher/bediene.h"
#include "ssh/lauf.h"
#include "ssh/testordner.h"

namespace kvl {
namespace {

using namespace std::chrono_literals;

// The command as the page calls it, through the dispatcher, with the real ssh-keygen.
class HostschluesselTest : public ::testing::Test {
  protected:
    // ASSERT_FALSE here stops every test of the fixture early on a machine without ssh-keygen.
    void SetUp() override {
        s.keygen = imPfadFinden("ssh-keygen");
        ASSERT_FALSE(s.keygen.empty());
        s.arb = ordner.pfad();
        s.kh = ordner / "tessmar_known_hosts";
        merken({{"10.0.0.5", "pw5"}, {"10.0.0.6", "pw6"}});
    }
    // Remembers the passwords of `gemerkt`, as connects with them would.
    void merken(const std::map<std::string, std::string>& gemerkt) {
        // alleVergessen runs first, so the remembered set afterwards equals `gemerkt` exactly
        // rather than adding to what earlier calls stored.
        s.verbindung.alleVergessen();
        for (const auto& [ip, pw] : gemerkt) s.verbindung.verbunden(ip, "", pw);
    }
    // The remembered passwords.
    std::map<std::string, std::string> gemerkt() {
        std::map<std::string, std::string> m;
        // passwort(ip) is dereferenced unchecked, so every address gemerkt() lists must have a
        // stored password.
        for (const std::string& ip : s.verbindung.gemerkt()) m[ip] = *s.verbindung.passwort(ip);
        return m;
    }
    void khAnlegen(bool gehasht) {
        ordner.datei("tessmar_known_hosts",
                     "10.0.0.5 ssh-ed25519 "
                     "AAAAC3NzaC1lZDI1NTE5AAAAINdamAGCsQq31Uv+08lkBzoO4XLz2qYjJa8CGmj3B1Ea\n"
                     "10.0.0.6 ssh-ed25519 "
                     "AAAAC3NzaC1lZDI1NTE5AAAAIDw9vD07O9adCUE9DdnQfM0FRQItIxQ34jjN+W/R+kHe\n",
                     0600);
        // ssh on Debian stores host names hashed (HashKnownHosts yes).
        if (gehasht) {
            // ssh-keygen -H rewrites the file in place with hashed host names, so in this round
            // the command must find entries that no longer show the plain address.
            ASSERT_EQ(lauf(s, s.keygen, {"-H", "-f", s.kh}, std::nullopt, modusStill, 20s).code, 0);
        }
    }
    bool bekannt(const std::string& ip) {
        // ssh-keygen -F exits 0 only when the file holds an entry for the host, hashed or plain,
        // so one check serves both file forms.
        return lauf(s, s.keygen, {"-F", ip, "-f", s.kh}, std::nullopt, modusStill, 20s).code == 0;
    }
    Antwort schluessel(const std::string& ip) {
        Antwort a;
        bediene(s, a, "schluessel", {{"ip", ip}});
        return a;
    }

    test::Testordner ordner;
    Starter s;
};

TEST_F(HostschluesselTest, VergisstHostschluesselUndPasswort) {
    // Each round rewrites the file and re-seeds both passwords, so the removal done in the plain
    // round cannot carry over into the hashed round.
    for (bool gehasht : {false, true}) {
        SCOPED_TRACE(gehasht ? "gehasht" : "klar");
        khAnlegen(gehasht);
        merken({{"10.0.0.5", "pw5"}, {"10.0.0.6", "pw6"}});
        ASSERT_TRUE(bekannt("10.0.0.5"));
        Antwort a = schluessel("10.0.0.5");
        EXPECT_EQ(a.status, 200);
        EXPECT_EQ(a.koerper, "{\"ok\":true}");
        EXPECT_FALSE(bekannt("10.0.0.5"));
        EXPECT_TRUE(bekannt("10.0.0.6"));
        EXPECT_EQ(gemerkt(), (std::map<std::string, std::string>{{"10.0.0.6", "pw6"}}));
    }
}

TEST_F(HostschluesselTest, UngueltigeAdresseAendertNichts) {
    khAnlegen(false);
    const std::string vorher = test::Testordner::lesen(s.kh);
    // Each string must be refused before anything changes: empty, strings shaped like ssh-keygen
    // options, a doubled dot, and an address with a trailing word or newline.
    for (const char* ip : {"", "-R", "-f/etc/passwd", "10..0.5", "10.0.0.5 x", "10.0.0.5\n"}) {
        Antwort a = schluessel(ip);
        EXPECT_EQ(a.status, 400) << ip;
        EXPECT_EQ(a.koerper, "{\"meldung\":\"ungültige IP-Adresse\",\"ok\":false}") << ip;
    }
    EXPECT_EQ(test::Testordner::lesen(s.kh), vorher);
    // Both passwords seeded in SetUp are still remembered after all the refusals.
    EXPECT_EQ(gemerkt().size(), 2u);
}

TEST_F(HostschluesselTest, OhneDateiOderWerkzeugWirdNurDasPasswortVergessen) {
    struct Fall {
        const char* name;
        bool khDa;
        std::string keygen;
    } faelle[] = {
        {"ohne known_hosts", false, s.keygen},
        {"ohne ssh-keygen", true, ""},
        {"ssh-keygen scheitert", true, ordner.skript("kaputt", "exit 1")},
    };
    // Each case still answers ok and forgets the password. The known_hosts file must neither
    // appear nor change, whether the file is absent, the keygen path is empty, or the tool exits
    // 1.
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        // Removing the file first means the case without known_hosts starts without it, even after
        // an earlier case created one.
        std::filesystem::remove(s.kh);
        if (f.khDa) khAnlegen(false);
        const std::string vorher = test::Testordner::lesen(s.kh);
        s.keygen = f.keygen;
        merken({{"10.0.0.5", "pw5"}});
        Antwort a = schluessel("10.0.0.5");
        EXPECT_EQ(a.koerper, "{\"ok\":true}");
        EXPECT_TRUE(gemerkt().empty());
        EXPECT_EQ(std::filesystem::exists(s.kh), f.khDa);
        // The file is compared with its own read from before the call, so this also holds in the
        // case where no file exists.
        EXPECT_EQ(test::Testordner::lesen(s.kh), vorher);
    }
}

}  // namespace
}  // namespace kvl
