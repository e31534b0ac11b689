/*
 * Tests creation and reading of the PC's own key pair in a private home. The real ssh-keygen sits
 * behind a logging wrapper script, so each test can see whether the code under test ran it and
 * with which arguments. Cases: an existing pair runs nothing; a lone private key gets its public
 * half back via -y at mode 0644 whatever the umask; a lone public file is replaced by a fresh
 * pair. A missing .ssh folder is created, malformed public lines read as empty, a directory in
 * place of the .pub blocks creation, and a missing ssh-keygen touches nothing. WerBinIch checks
 * how the name in the key comment is built.
 */
#include "ssh/schluessel.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "codes/pruefzeichen.h"
#include "grund/system.h"
#include "launcher/befehle.h"
#include "ssh/lauf.h"
#include "ssh/testordner.h"

namespace kvl {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The real ssh-keygen in a private home; a thin wrapper logs each run so the
// tests see whether and how it was called.
class SchluesselTest : public ::testing::Test {
  protected:
    void SetUp() override {
        echt = imPfadFinden("ssh-keygen");
        ASSERT_FALSE(echt.empty()) << "ssh-keygen is not installed";
        s.heimSetzen(ordner.pfad());
        s.arb = ordner / "arb";
        fs::create_directory(s.arb);
        protokoll = ordner / "keygen.log";
        // The wrapper appends its argument line to keygen.log, then execs the real tool with the
        // same arguments, so the exit code and output remain those of ssh-keygen.
        s.keygen =
            ordner.skript("keygen", "echo \"$*\" >> " + protokoll + "\nexec " + echt + " \"$@\"");
    }

    // A pair made beside the launcher's wrapper, so it leaves no log line.
    void paarAnlegen(const std::string& kommentar = "vorher") {
        fs::create_directories(s.sshd);
        // `-N ""` makes an unencrypted key and -q silences the output. The real tool is called
        // directly, so the log stays empty.
        auto e = lauf(s, echt, {"-q", "-t", "ed25519", "-N", "", "-C", kommentar, "-f", s.schl},
                      std::nullopt, modusStill, 30s);
        ASSERT_EQ(e.code, 0) << e.ausgabe;
    }
    std::string pub() const { return test::Testordner::lesen(s.schl + ".pub"); }
    std::string laeufe() const { return test::Testordner::lesen(protokoll); }
    static unsigned modus(const std::string& pfad) {
        struct stat st {};
        ::stat(pfad.c_str(), &st);
        // 07777 keeps the permission and special bits and drops the file type.
        return st.st_mode & 07777;
    }

    test::Testordner ordner;
    Starter s;
    std::string echt, protokoll;
};

TEST_F(SchluesselTest, BeideDateienDaLaeuftNichts) {
    paarAnlegen();
    const std::string vorher = pub();
    EXPECT_TRUE(schluesselDa(s));
    EXPECT_TRUE(schluesselErzeugen(s));
    // An empty log means no ssh-keygen run took place, since both files were present.
    EXPECT_EQ(laeufe(), "");
    EXPECT_EQ(pub(), vorher);
}

TEST_F(SchluesselTest, NurDerPrivateSchluesselBekommtSeinePubZurueck) {
    paarAnlegen();
    fs::remove(s.schl + ".pub");
    // What ssh-keygen prints for this key, asked outside the code under test.
    const std::string erwartet = ordner / "erwartet";
    // The reference comes from `-y`, which prints the public key derived from the private file.
    ASSERT_EQ(std::system((echt + " -y -f " + s.schl + " > " + erwartet).c_str()), 0);
    ::umask(0077);  // the file mode must not depend on the umask
    EXPECT_FALSE(schluesselDa(s));
    EXPECT_TRUE(schluesselErzeugen(s));
    ::umask(0022);
    // Exactly one run, with -y against the private key file.
    EXPECT_EQ(laeufe(), "-y -f " + s.schl + "\n");
    EXPECT_EQ(pub(), test::Testordner::lesen(erwartet));
    // The written public file must end with a newline.
    EXPECT_EQ(pub().back(), '\n');
    EXPECT_EQ(modus(s.schl + ".pub"), 0644u);
}

TEST_F(SchluesselTest, EineEinzelnePubWirdErsetzt) {
    fs::create_directories(s.sshd);
    const std::string fremd =
        "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAINdamAGCsQq31Uv+08lkBzoO4XLz2qYjJa8CGmj3B1Ea alt\n";
    ordner.datei(".ssh/korvalo_ed25519.pub", fremd);
    EXPECT_TRUE(schluesselErzeugen(s));
    // The two spaces after -N come from the empty passphrase argument printing as nothing in $*.
    // The comment argument is "korvalo " followed by werBinIch().
    EXPECT_EQ(laeufe(), "-q -t ed25519 -N  -C korvalo " + werBinIch() + " -f " + s.schl + "\n");
    EXPECT_TRUE(fs::is_regular_file(s.schl));
    EXPECT_NE(pub(), fremd);
    // schluesselOeffentlich returns the line with its comment, as the search for " korvalo " below
    // shows.
    EXPECT_EQ(schluesselOeffentlich(s).substr(0, 12), "ssh-ed25519 ");
    EXPECT_NE(schluesselOeffentlich(s).find(" korvalo " + werBinIch()), std::string::npos);
}

TEST_F(SchluesselTest, OhneSshOrdnerEntstehtOrdnerUndPaar) {
    EXPECT_TRUE(schluesselErzeugen(s));
    // The created .ssh folder gets mode 0700.
    EXPECT_EQ(modus(s.sshd), 0700u);
    EXPECT_TRUE(schluesselDa(s));
    EXPECT_FALSE(pruefzeichen(schluesselOeffentlich(s)).empty());
}

TEST_F(SchluesselTest, PubZeilen) {
    paarAnlegen();
    const std::string zeile = pub().substr(0, pub().find('\n'));
    struct Fall {
        std::string inhalt;
        std::string oeffentlich;
    } faelle[] = {
        {zeile + "\r\n", zeile},
        {"  " + zeile + " \r\nzweite Zeile\r\n", zeile},
        {zeile, zeile},
        {"kaputt\n", ""},
        {"ssh-dss AAAAB3NzaC1kc3MAAACBAP== x\n", ""},
        {"\n" + zeile + "\n", ""},  // only the first line counts
        {"", ""},
    };
    // Only the first line counts, with surrounding spaces and CR trimmed. An unparsable line, the
    // ssh-dss line, a blank first line and an empty file all give "".
    for (const Fall& f : faelle) {
        ordner.datei(".ssh/korvalo_ed25519.pub", f.inhalt);
        EXPECT_EQ(schluesselOeffentlich(s), f.oeffentlich) << f.inhalt;
    }
}

TEST_F(SchluesselTest, VerstuemmeltePubWirdNichtRepariert) {
    paarAnlegen();
    ordner.datei(".ssh/korvalo_ed25519.pub", "kaputt\n");
    EXPECT_TRUE(schluesselErzeugen(s));  // both files are there: nothing to do
    EXPECT_EQ(laeufe(), "");
    EXPECT_EQ(pub(), "kaputt\n");
    Antwort a;
    eigenerSchluessel(s, a, {});
    // The broken public file makes eigenerSchluessel answer ok false, even though
    // schluesselErzeugen reported success.
    EXPECT_EQ(nlohmann::json::parse(a.koerper)["ok"], false);
}

TEST_F(SchluesselTest, PubAlsOrdnerIstKeinSchluessel) {
    paarAnlegen();
    fs::remove(s.schl + ".pub");
    fs::create_directory(s.schl + ".pub");
    EXPECT_FALSE(schluesselDa(s));
    // With a directory in place of the .pub, creation fails and neither the directory nor the
    // private key is removed.
    EXPECT_FALSE(schluesselErzeugen(s));
    EXPECT_TRUE(fs::is_directory(s.schl + ".pub"));
    EXPECT_TRUE(fs::is_regular_file(s.schl));
}

TEST_F(SchluesselTest, OhneSshKeygen) {
    s.keygen.clear();  // not found on the path at start
    EXPECT_FALSE(schluesselErzeugen(s));
    EXPECT_FALSE(fs::exists(s.sshd)) << "nothing is touched";
    Antwort a;
    eigenerSchluessel(s, a, {});
    EXPECT_EQ(a.status, 200);
    const std::string satz =
        "Der Schlüssel dieses PCs ließ sich nicht anlegen (ssh-keygen?) – ohne ihn geht es nicht "
        "ohne Passwort.";
    // The sentence appears under both "fehler" and "meldung", and the keys stand in sorted order.
    EXPECT_EQ(a.koerper, "{\"art\":\"schluessel\",\"fehler\":\"" + satz + "\",\"meldung\":\"" +
                             satz + "\",\"ok\":false}");
}

TEST_F(SchluesselTest, EigenerSchluesselOhneKommentar) {
    Antwort a;
    ::setenv("USERNAME", std::string(70, 'u').c_str(), 1);
    eigenerSchluessel(s, a, {});
    ::unsetenv("USERNAME");
    auto j = nlohmann::json::parse(a.koerper);
    ASSERT_EQ(j["ok"], true) << a.koerper;
    std::istringstream felder(pub());
    std::string typ, schluessel;
    felder >> typ >> schluessel;
    // "oeffentlich" is only the first two fields of the .pub line, type and key, without the
    // comment.
    EXPECT_EQ(j["oeffentlich"], typ + " " + schluessel);
    EXPECT_EQ(j["pruefzeichen"], pruefzeichen(pub()));
    EXPECT_EQ(j["name"], std::string(48, 'u'));
}

TEST(WerBinIch, Tabelle) {
    struct Fall {
        Wer wer;
        const char* name;
    } faelle[] = {
        {{"FIRMA\\hans", "x", "y", "pc1.firma.local"}, "hans@pc1"},
        {{"", "anna", "y", "laptop"}, "anna@laptop"},
        {{"", "", "konto", "box"}, "konto@box"},
        {{"rechner/a\\b/maria", "", "", "h"}, "maria@h"},
        {{"J\xC3\xBCrgen M\xC3\xBCller", "", "", "kiste"}, "JrgenMller@kiste"},
        {{"o'brien!", "", "", "h_1-x"}, "obrien@h_1-x"},
        {{"a\xFF\xC3-", "", "", "h"}, "a-@h"},          // broken UTF-8 goes byte by byte
        {{"u", "", "", ".local.lan"}, "u@.local.lan"},  // a leading dot is no cut
        {{"u", "", "", "a.b"}, "u@a"},
        {{"u", "", "", ""}, "u@"},
        {{"", "", "", ""}, "@"},
    };
    // The name is the first non-empty of the first three fields, cut after the last '\' or '/'.
    // Bytes that are not ASCII letters, digits, '-' or '_' are dropped. The host is cut at its
    // first dot unless the dot leads; for "a.b" the result is "u@a".
    for (const Fall& f : faelle) EXPECT_EQ(werBinIch(f.wer), f.name) << f.wer.username;
}

}  // namespace
}  // namespace kvl
