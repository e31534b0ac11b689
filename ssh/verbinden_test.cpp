// Connect outcomes with a stand-in for ssh: a small script that prints what
// a real ssh prints in each case. The real ssh against the simulated device
// is exercised by the device tests.

#include "ssh/verbinden.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "grund/datei.h"
#include "ssh/installation.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

class Verbinden : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string m = "/tmp/kvl-verbinden-XXXXXX";
        ordner = ::mkdtemp(m.data());
        s.arb = ordner;
        // Keeps the PC key paths inside the temp folder; the registering test reads s.schl +
        // ".pub" from there.
        s.heimSetzen(ordner);
        s.fern = "fern";
        s.askpass = skript("askpass", "touch \"$KVL_MARKE\"; echo \"$KVL_PASSWORT\"");
        // The real tool is needed: the registering test makes an actual ed25519 pair.
        s.keygen = "/usr/bin/ssh-keygen";
        ::unsetenv("KVL_SSH_ZEIT");
    }
    // Removes the folder with any key pair a test made.
    void TearDown() override { fs::remove_all(ordner); }

    std::string skript(const std::string& name, const std::string& rumpf) {
        std::string pfad = ordner + "/" + name;
        std::ofstream(pfad) << "#!/bin/sh\n" << rumpf << "\n";
        fs::permissions(pfad, fs::perms(0755));
        return pfad;
    }
    // The stand-in ssh keeps its stdin and arguments for the test to read.
    void sshMit(const std::string& rumpf) {
        // printf writes one argument per line, so tests can search for "-i\n<key>\n". The stdin
        // copy in "strom" shows whether a key line was sent.
        s.ssh = skript("ssh", "cat > \"" + ordner + "/strom\"; printf '%s\\n' \"$@\" > \"" +
                                  ordner + "/argumente\"\n" + rumpf);
    }
    std::string lesen(const std::string& name) {
        std::string t;
        dateiLesen(ordner + "/" + name, t);
        return t;
    }
    std::string ordner;
    Einstellungen s;
};

// Each case runs with the password "geheim" in askpass mode, without registering.
TEST_F(Verbinden, OutcomesOfTheRun) {
    const std::string url = "URL=http://10.0.0.2:8099/#0123456789abcdef0123456789abcdef";
    // Calls the helper the way ssh does, so the run counts as asked and a success reads as
    // "passwort".
    const std::string fragen = "\"$SSH_ASKPASS\" 'Password:' >/dev/null; ";
    struct Fall {
        const char* was;
        std::string rumpf;
        bool ok;
        std::string art, meldungAnfang, anmeldung;
    } faelle[] = {
        {"page with non-zero exit and an error line",
         fragen + "echo 'FEHLER=x'; echo '" + url + " \r'; exit 3", true, "", "", "passwort"},
        {"no helper asked", "echo '" + url + "'", true, "", "", "schluessel"},
        {"device error line",
         fragen + "echo 'FEHLER='; echo 'FEHLER=Kein Speicher gefunden'; exit 1", false, "fehler",
         "Kein Speicher gefunden", ""},
        {"only public key offered", "echo 'root@x: Permission denied (publickey).' >&2; exit 255",
         false, "kein-passwort", "Das GX-Gerät nimmt kein Passwort an", ""},
        {"wrong password", fragen + "echo 'Permission denied, please try again.' >&2; exit 255",
         false, "passwort", "Anmeldung abgelehnt – Root-Passwort falsch?", ""},
        {"host key changed",
         "echo '@ WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED! @' >&2; exit 255", false,
         "geaendert", "Unter dieser IP meldet sich ein anderes Gerät", ""},
        {"silent end", "exit 255", false, "fehler",
         "Keine Verbindung zu 10.0.0.2: ssh beendet (255)", ""},
        {"last line is the reason", "echo 'FEHLER='; printf 'eins\\n  zwei  \\n\\n' >&2; exit 1",
         false, "fehler", "Keine Verbindung zu 10.0.0.2: zwei", ""},
    };
    for (const Fall& f : faelle) {
        sshMit(f.rumpf);
        VerbindErgebnis e = verbindenKern(s, "10.0.0.2", "geheim", false, false, false);
        EXPECT_EQ(e.ok, f.ok) << f.was;
        EXPECT_EQ(e.status, 0) << f.was;
        EXPECT_EQ(e.art, f.art) << f.was;
        // rfind at position 0 returning 0 checks that the sentence starts with the expected
        // prefix.
        EXPECT_EQ(e.meldung.rfind(f.meldungAnfang, 0), 0u) << f.was << ": " << e.meldung;
        if (f.ok) {
            EXPECT_EQ(e.url, url.substr(4)) << f.was;
            EXPECT_EQ(e.anmeldung, f.anmeldung) << f.was;
        }
        // Nothing is registered, so stdin is exactly the plain install stream.
        EXPECT_EQ(lesen("strom"), installStrom("")) << f.was;
    }
}

// The first run offers password login but never calls the helper, so the kind is "konsole". The
// second, in console mode, must run ssh with SSH_ASKPASS_REQUIRE=never and without KVL_PASSWORT in
// its environment.
TEST_F(Verbinden, HelperIgnoredSwitchesToConsoleMode) {
    sshMit("echo 'root@10.0.0.2: Permission denied (publickey,password).' >&2; exit 255");
    VerbindErgebnis e = verbindenKern(s, "10.0.0.2", "geheim", false, false, false);
    EXPECT_EQ(e.art, "konsole");
    // In console mode ssh asks on the console: no helper in its environment.
    sshMit("env > \"" + ordner + "/env\"; echo 'Permission denied (password).' >&2; exit 255");
    e = verbindenKern(s, "10.0.0.2", "geheim", false, false, true);
    EXPECT_EQ(e.art, "passwort");
    std::string env = lesen("env");
    EXPECT_NE(env.find("SSH_ASKPASS_REQUIRE=never"), std::string::npos);
    EXPECT_EQ(env.find("KVL_PASSWORT"), std::string::npos);
}

// The "lief" marker proves that no refusal starts ssh. A key-only request without a key is not a
// 400 but kind "passwort-noetig" with status 0.
TEST_F(Verbinden, RefusalsBeforeAnyRun) {
    sshMit("touch \"" + ordner + "/lief\"");
    struct Fall {
        std::string passwort;
        bool nurSchluessel;
        int status;
        std::string art, meldung;
    } faelle[] = {
        {"", false, 400, "", "Passwort fehlt"},
        {"a\nb", false, 400, "", "Passwort ungültig"},
        {"a\rb", false, 400, "", "Passwort ungültig"},
        {"", true, 0, "passwort-noetig",
         "Ohne Passwort ging es nicht – der Schlüssel dieses Rechners ist auf dem GX-Gerät nicht "
         "(mehr) "
         "eingetragen. Bitte das Root-Passwort eingeben"},
    };
    for (const Fall& f : faelle) {
        VerbindErgebnis e = verbindenKern(s, "10.0.0.2", f.passwort, false, f.nurSchluessel, false);
        EXPECT_EQ(e.status, f.status);
        EXPECT_EQ(e.art, f.art);
        EXPECT_EQ(e.meldung, f.meldung);
    }
    EXPECT_FALSE(fs::exists(ordner + "/lief"));
}

TEST_F(Verbinden, TimeOutAndEnvironmentLimit) {
    sshMit("exec sleep 30");
    ::setenv("KVL_SSH_ZEIT", "1", 1);
    VerbindErgebnis e = verbindenKern(s, "10.0.0.2", "geheim", false, false, false);
    EXPECT_EQ(e.art, "zeit");
    EXPECT_EQ(
        e.meldung,
        "Das GX-Gerät unter 10.0.0.2 hat nicht rechtzeitig geantwortet (2,5 Minuten) – Verbindung "
        "abgebrochen. Noch einmal versuchen; hängt es wieder, das GX-Gerät neu starten");
    ::unsetenv("KVL_SSH_ZEIT");
}

// The first run, with a password and registering, makes the pair and appends "::KEY:ssh-ed25519
// ..." after the install stream, and passes "-i". The second, with an empty password and an
// existing key, switches to still mode: no key line and BatchMode=yes.
TEST_F(Verbinden, RegisteringSendsThePcKeyAndUsesIt) {
    sshMit("echo 'URL=http://10.0.0.2:8099/#0123456789abcdef'");
    VerbindErgebnis e = verbindenKern(s, "10.0.0.2", "geheim", true, false, false);
    ASSERT_TRUE(e.ok) << e.meldung;
    std::string pub;
    ASSERT_TRUE(dateiLesen(s.schl + ".pub", pub));
    std::string strom = lesen("strom");
    EXPECT_EQ(strom.substr(0, strom.find("::KEY:")), installStrom(""));
    EXPECT_NE(strom.find("::KEY:ssh-ed25519 "), std::string::npos);
    EXPECT_NE(lesen("argumente").find("-i\n" + s.schl + "\n"), std::string::npos);

    // Key present and no password: key-only login, nothing registered again.
    verbindenKern(s, "10.0.0.2", "", true, false, false);
    EXPECT_EQ(lesen("strom"), installStrom(""));
    EXPECT_NE(lesen("argumente").find("BatchMode=yes"), std::string::npos);
}

// Answer-line rules: first URL, trailing blanks trimmed, and a URL with a space inside is dropped.
// Also the first non-empty FEHLER, the last SCHLUESSEL and INFO lines in order. Indented lines,
// "bla" and SCHLUESSEL_VOLL are ignored.
TEST(Antwortzeilen, FirstUrlFirstErrorLastKey) {
    Antwortzeilen z = antwortzeilenLesen(
        "bla\nINFO=eins\r\nURL=http://a:1/#00 "
        "\t\nURL=http://b:2/#11\nFEHLER=\nFEHLER=erst\nFEHLER=dann\n"
        "SCHLUESSEL=fehler\nINFO=zwei\nSCHLUESSEL=ok\nSCHLUESSEL_VOLL=3\n  URL=x\n");
    EXPECT_EQ(z.url, "http://a:1/#00");
    EXPECT_EQ(z.infos, (std::vector<std::string>{"eins", "zwei"}));
    EXPECT_EQ(z.fehler, "erst");
    EXPECT_EQ(z.schluessel, "ok");
    EXPECT_EQ(antwortzeilenLesen("URL=a b\n").url, "");
}

// Bytes that are not UTF-8 neither drop nor change a line; each field keeps them as they came.
TEST(Antwortzeilen, BytesThatAreNotUtf8KeepTheirLine) {
    Antwortzeilen z = antwortzeilenLesen(
        "INFO=caf\xe9\nFEHLER=Datei Gr\xe4te.tgz fehlt\nURL=http://a:1/#00\nSCHLUESSEL=ok\n");
    EXPECT_EQ(z.infos, (std::vector<std::string>{"caf\xe9"}));
    EXPECT_EQ(z.fehler, "Datei Gr\xe4te.tgz fehlt");
    EXPECT_EQ(z.url, "http://a:1/#00");
    EXPECT_EQ(z.schluessel, "ok");
    // Valid UTF-8 passes unchanged.
    EXPECT_EQ(antwortzeilenLesen("INFO=gr\xc3\xbcn\n").infos,
              (std::vector<std::string>{"gr\xc3\xbcn"}));
}

}  // namespace
}  // namespace kvl
