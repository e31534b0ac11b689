/*
 * Tests the redemption of a one-time code. The pure helpers are checked first: reading the
 * device's answer line, mapping refusals and ssh complaints to a kind and message, and the failure
 * reply. Then freigabeEinloesenBefehl is run end to end. The fixture points a Starter at a
 * temporary folder and installs a shell script as its ssh. That script records its arguments, its
 * stdin line and a copy of the -i key file, then runs the shell text the test supplies; a last
 * argument of "fern" selects the connect branch instead. Each end-to-end test also checks that no
 * one-time key file is left in the .ssh folder.
 */
#include "codes/einloesen.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <boost/asio.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "codes/pruefzeichen.h"
#include "codes/schluesseldatei.h"
#include "grund/datei.h"
#include "grund/system.h"
#include "launcher/befehle.h"
#include "ssh/schluessel.h"
#include "ssh/testordner.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

// Only trimmed lines that begin with exactly OK| or FEHLER| count, and the last such line is split
// on |, keeping an empty trailing field. The fifth case shows that a prefix, lowercase, a space
// instead of | and a bare FEHLER are all ignored.
TEST(FreigabeAntwort, AnswerLineIsTheLastTrimmedOkOrFehlerLine) {
    struct Fall {
        std::string ausgabe;
        std::vector<std::string> felder;
    };
    const Fall faelle[] = {
        {"OK|eingetragen|anna@buero\n", {"OK", "eingetragen", "anna@buero"}},
        {"\n  FEHLER|abgelaufen \r\n", {"FEHLER", "abgelaufen"}},
        {"FEHLER|belegt\nOK|eingetragen|x\nFEHLER|ungueltig\n", {"FEHLER", "ungueltig"}},
        {"FEHLER|voll|\n", {"FEHLER", "voll", ""}},
        {"xFEHLER|belegt\nOK eingetragen\nok|x\nFEHLER\n", {}},
        {"", {}},
    };
    for (const Fall& f : faelle) EXPECT_EQ(frAntwortFelder(f.ausgabe), f.felder) << f.ausgabe;
}

// A device answer is read before ssh's own lines, which are searched only when no answer line
// exists. A host key warning or a key load error outranks the Permission denied that follows it,
// and only a plain publickey denial sets verweigert.
TEST(FreigabeAntwort, RefusalsAreReadInTheirOrder) {
    const std::string voll2 = frMVoll("2");
    struct Fall {
        std::string ausgabe;
        std::string art;
        std::string meldungBeginn;
        bool verweigert = false;
    };
    // An unknown FEHLER reason becomes kind fehler, with the remaining fields joined by " – ",
    // e.g. Speicher|/data ist voll gives "Speicher – /data ist voll". A refused connection or
    // empty output gives an empty kind.
    const Fall faelle[] = {
        {"FEHLER|voll|2\n", "voll", voll2},
        {"FEHLER|abgelaufen\n", "abgelaufen", "Dieser Code ist abgelaufen – er gilt 7 Tage."},
        {"FEHLER|belegt\n", "belegt", "Das GX-Gerät ist gerade beschäftigt"},
        {"FEHLER|ungueltig\n", "ungueltig", "Das GX-Gerät hat den Schlüssel dieses PCs nicht"},
        {"FEHLER|Schlüssel nicht eingetragen (/data voll?)\n", "fehler",
         "Schlüssel nicht eingetragen (/data voll?)"},
        {"FEHLER|Speicher|/data ist voll\n", "fehler", "Speicher – /data ist voll"},
        // The device's answer decides even when ssh also complained.
        {"\nroot@10.0.0.2: Permission denied (publickey).\nFEHLER|belegt\n", "belegt",
         "Das GX-Gerät ist gerade beschäftigt"},
        {"\nroot@10.0.0.2: Permission denied (publickey).\n", "code", "Dieser Code passt nicht",
         true},
        {"\n@@@@@\n@    WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!     @\n"
         "Host key verification failed.\nPermission denied\n",
         "geaendert", "Unter dieser IP meldet sich ein anderes GX-Gerät"},
        {"\nLoad key \"/h/.ssh/korvalo_freigabe_ab\": bad permissions\nPermission denied\n",
         "datei", "ssh nimmt den Einmal-Schlüssel nicht an"},
        {"\nssh: connect to host 10.0.0.2 port 22: Connection refused\n", "", ""},
        {"", "", ""},
    };
    for (const Fall& f : faelle) {
        FrAblehnung r = frAblehnung(frAntwortFelder(f.ausgabe), f.ausgabe);
        EXPECT_EQ(r.art, f.art) << f.ausgabe;
        // rfind at position 0 checks that the message starts with meldungBeginn; an empty expected
        // start always passes.
        EXPECT_EQ(r.meldung.rfind(f.meldungBeginn, 0), 0u) << r.meldung;
        EXPECT_EQ(r.verweigert, f.verweigert) << f.ausgabe;
    }
}

// The device's count is used only when it is one or two digits. Empty text, three digits, a letter
// or a leading space all fall back to 3.
TEST(FreigabeAntwort, FullDeviceNamesItsCountOrThree) {
    struct Fall {
        std::string n;
        std::string genannt;
    };
    const Fall faelle[] = {{"2", "2"},   {"0", "0"}, {"12", "12"}, {"", "3"},
                           {"123", "3"}, {"x", "3"}, {" 2", "3"}};
    for (const Fall& f : faelle)
        EXPECT_EQ(frMVoll(f.n), "Auf diesem GX-Gerät sind schon " + f.genannt +
                                    " PCs eingetragen (höchstens 3) – am PC, der schon "
                                    "verbinden kann, unter „Dieses GX-Gerät → Ohne Passwort“ "
                                    "einen entfernen, dann einen neuen Code erstellen.")
            << f.n;
}

// The expected text is in nlohmann's sorted key order. The message appears under both fehler and
// meldung, and the extra members are merged in beside art and ok.
TEST(FreigabeAntwort, FailureReplyRepeatsTheMessageAsFehler) {
    Antwort a;
    frFehler(a, "voll", "kein Platz",
             {{"freigabe", "eingetragen"}, {"infos", std::vector<std::string>{"i"}}});
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.koerper,
              "{\"art\":\"voll\",\"fehler\":\"kein Platz\",\"freigabe\":\"eingetragen\","
              "\"infos\":[\"i\"],\"meldung\":\"kein Platz\",\"ok\":false}");
}

// Redemption with a stand-in for ssh: a script that prints what a real ssh
// and the device print in each case, and keeps what it was given. The real
// ssh against the simulated device runs in the device tests.
class FreigabeEinloesen : public ::testing::Test {
  protected:
    // Work and home folder both point to the temporary folder, so the PC key and the .ssh folder
    // are created there and removed with it.
    void SetUp() override {
        s.arb = o.pfad();
        s.heimSetzen(o.pfad());
        // The connect with the PC key ends with this host as its last argument, which is how the
        // script tells it from the registration login to root@ip.
        s.fern = "fern";
        // Empty when ssh-keygen is not on the PATH; the tests that need a key skip then.
        s.keygen = imPfadFinden("ssh-keygen");
        // The acceptor closes on return, so a connect to this web port is refused; the timeout
        // test relies on that.
        s.web = geschlossenerPort();
        ::unsetenv("KVL_SSH_ZEIT");
    }
    void TearDown() override { ::unsetenv("KVL_SSH_ZEIT"); }

    static int geschlossenerPort() {
        boost::asio::io_context ioc;
        boost::asio::ip::tcp::acceptor a(ioc, {boost::asio::ip::make_address("127.0.0.1"), 0});
        return a.local_endpoint().port();
    }

    // `eintragen` runs for the login with the one-time key, `verbinden` for
    // the connect with the PC key that follows a registration.
    void sshMit(const std::string& eintragen, const std::string& verbinden = "") {
        const std::string pfad = o / "ssh";
        // For the connect, the script discards stdin and runs `verbinden`, exiting with its
        // status. Otherwise it saves stdin to zeile and each argument on its own line to
        // argumente, copies the file after -i with its mode to einmal, and runs `eintragen` last,
        // whose status becomes the script's.
        std::ofstream(pfad) << "#!/bin/sh\n"
                            << "for a in \"$@\"; do letzt=\"$a\"; done\n"
                            << "if [ \"$letzt\" = fern ]; then cat >/dev/null; " << verbinden
                            << "\nexit $?; fi\n"
                            << "cat > '" << o / "zeile"
                            << "'; printf '%s\\n' \"$@\" > '" << o / "argumente"
                            << "'\n"
                            << "vor=; for a in \"$@\"; do [ \"$vor\" = -i ] && cp -p \"$a\" '"
                            << o / "einmal"
                            << "'; vor=\"$a\"; done\n"
                            << eintragen << "\n";
        fs::permissions(pfad, fs::perms(0755));
        s.ssh = pfad;
        // Leftovers from the previous case are removed, so each case's existence checks see only
        // its own run.
        fs::remove(o / "einmal");
        fs::remove(o / "zeile");
    }
    Antwort einloesen(const std::string& code, const std::string& ip = "10.0.0.2") {
        Antwort a;
        freigabeEinloesenBefehl(s, a, {{"ip", ip}, {"code", code}});
        return a;
    }
    std::string lesen(const std::string& pfad) {
        std::string t;
        dateiLesen(pfad, t);
        return t;
    }
    // One-time key files left in the .ssh folder.
    int einmalDateien() {
        int n = 0;
        std::error_code ec;
        // The error_code overload yields no entries instead of throwing when .ssh does not exist,
        // so an absent folder counts as 0.
        for (const auto& e : fs::directory_iterator(s.sshd, ec))
            n += e.path().filename().string().rfind("korvalo_freigabe_", 0) == 0;
        return n;
    }
    static nlohmann::json json(const Antwort& a) { return nlohmann::json::parse(a.koerper); }

    test::Testordner o;
    Starter s;
};

// The connect prints this line; the reply's url is the text after "URL=".
const std::string seitenUrl = "URL=http://10.0.0.2:8099/#0123456789abcdef0123456789abcdef";

TEST_F(FreigabeEinloesen, RegistersWithTheOneTimeKeyThenConnectsWithItsOwn) {
    if (s.keygen.empty()) GTEST_SKIP() << "ssh-keygen missing";
    sshMit("echo 'OK|eingetragen|x'", "echo '" + seitenUrl + "'");
    // Dash, space and lowercase are accepted; the code is normalized to ABCD2345EFGH, which the
    // key check below uses.
    Antwort a = einloesen("abcd-2345 efgh");
    ASSERT_EQ(a.status, 200);
    nlohmann::json j = json(a);
    EXPECT_EQ(j["ok"], true) << a.koerper;
    EXPECT_EQ(j["url"], seitenUrl.substr(4));
    EXPECT_EQ(j["anmeldung"], "schluessel");
    EXPECT_EQ(j["freigabe"], "eingetragen");
    EXPECT_EQ(j["ips"], nlohmann::json::array({"10.0.0.2"}));
    EXPECT_EQ(j["meldung"],
              "Dieser PC ist jetzt freigegeben – künftig ohne Passwort und ohne Code.");
    EXPECT_EQ(s.verbindung.ip(), "10.0.0.2");

    // The exact command line, the key it carried and the line it sent.
    std::string argumente = lesen(o / "argumente");
    const std::string anfang =
        "-T\n-o\nControlMaster=no\n-o\nControlPath=none\n-o\nStrictHostKeyChecking=accept-new\n-o\n"
        "UserKnownHostsFile=~/.ssh/tessmar_known_hosts\n-o\nBatchMode=yes\n-o\n"
        "PreferredAuthentications=publickey\n-o\nIdentitiesOnly=yes\n-i\n" +
        s.sshd + "/korvalo_freigabe_";
    EXPECT_EQ(argumente.substr(0, anfang.size()), anfang);
    // The 16 characters after the korvalo_freigabe_ prefix vary per run and are skipped; the login
    // target root@ip comes last.
    EXPECT_EQ(argumente.substr(anfang.size() + 16),
              "\n-o\nConnectTimeout=10\n-o\nLogLevel=ERROR\nroot@10.0.0.2\n");
    // Stdin carries the PC's own public key and frBezeichnung, so the device stores the PC key,
    // not the one-time key.
    EXPECT_EQ(lesen(o / "zeile"),
              typUndSchluessel(schluesselOeffentlich(s)) + " " + frBezeichnung() + "\n");
    // cp -p kept the mode, so this is the mode the one-time key file was written with.
    EXPECT_EQ(fs::status(o / "einmal").permissions() & fs::perms::all, fs::perms(0600));
    // ssh-keygen -y prints the public key of the copied private key; it must match the key built
    // from the seed of the normalized code.
    FILE* p = ::popen((s.keygen + " -y -f '" + o / "einmal" + "'").c_str(), "r");
    char puffer[200] = {};
    ASSERT_NE(std::fgets(puffer, sizeof puffer, p), nullptr);
    ::pclose(p);
    EXPECT_EQ(std::string(puffer).substr(0, 80),
              opensshDatei(freigabeKeim("ABCD2345EFGH"), einmalKommentar).zeile);
    // The one-time key file is gone once the command returns, although ssh read it.
    EXPECT_EQ(einmalDateien(), 0);
}

// Every failure answers 200 with ok false. With no recognizable text, ssh's exit code is named;
// other stderr gives its last non-empty trimmed line, e.g. "zwei". The last case registers but
// fails to connect, so it keeps freigabe and infos.
TEST_F(FreigabeEinloesen, OutcomesOfTheRegistration) {
    if (s.keygen.empty()) GTEST_SKIP() << "ssh-keygen missing";
    struct Fall {
        std::string eintragen, verbinden;
        std::string art, meldungAnfang;
        bool eingetragen = false;
    };
    const Fall faelle[] = {
        {"echo 'FEHLER|voll|2'; exit 1", "", "voll", "Auf diesem GX-Gerät sind schon 2 PCs"},
        {"echo 'FEHLER|abgelaufen'; exit 1", "", "abgelaufen", "Dieser Code ist abgelaufen"},
        {"echo 'root@10.0.0.2: Permission denied (publickey).' >&2; exit 255", "", "code",
         "Dieser Code passt nicht"},
        {"echo '@ WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED! @' >&2; exit 255", "",
         "geaendert", "Unter dieser IP meldet sich ein anderes GX-Gerät"},
        {"echo 'Load key \"x\": bad permissions' >&2; exit 255", "", "datei",
         "ssh nimmt den Einmal-Schlüssel nicht an"},
        {"echo 'ssh: connect to host 10.0.0.2 port 22: Connection refused' >&2; exit 255", "",
         "ssh-aus", "Das GX-Gerät unter 10.0.0.2 antwortet, lässt aber kein SSH zu"},
        {"exit 255", "", "fehler", "Keine Verbindung zu 10.0.0.2: ssh beendet (255)"},
        {"printf 'eins\\n  zwei \\n\\n' >&2; exit 1", "", "fehler",
         "Keine Verbindung zu 10.0.0.2: zwei"},
        // Registered, but the connect that follows fails.
        {"echo 'OK|eingetragen|x'", "echo 'Permission denied (publickey).' >&2; exit 255",
         "passwort-noetig",
         "Dieser PC ist jetzt freigegeben – künftig ohne Passwort und ohne Code. Verbinden ging "
         "gerade nicht: Ohne Passwort ging es nicht",
         true},
    };
    for (const Fall& f : faelle) {
        sshMit(f.eintragen, f.verbinden);
        Antwort a = einloesen("ABCD2345EFGH");
        nlohmann::json j = json(a);
        EXPECT_EQ(a.status, 200);
        EXPECT_EQ(j["ok"], false) << f.eintragen;
        EXPECT_EQ(j["art"], f.art) << f.eintragen;
        const std::string meldung = j["meldung"];
        EXPECT_EQ(meldung.rfind(f.meldungAnfang, 0), 0u) << f.eintragen << ": " << meldung;
        EXPECT_EQ(j["fehler"], j["meldung"]);
        EXPECT_EQ(j.contains("freigabe"), f.eingetragen) << f.eintragen;
        if (f.eingetragen) {
            EXPECT_EQ(j["freigabe"], "eingetragen");
            EXPECT_TRUE(j["infos"].is_array());
        }
        EXPECT_TRUE(fs::exists(o / "einmal")) << f.eintragen;  // ssh had its key file
        EXPECT_EQ(einmalDateien(), 0) << f.eintragen;          // and it is gone
    }
    // Not even the case that registered records a connection, because its connect failed.
    EXPECT_EQ(s.verbindung.ip(), "");  // nothing was recorded as connected
}

TEST_F(FreigabeEinloesen, NothingRunsForAMalformedCodeOrWithoutAPcKey) {
    sshMit("touch '" + o / "lief" + "'");
    // The last character 0 is outside the alphabet, so validation fails before the PC key, the
    // .ssh folder or ssh is touched.
    Antwort a = einloesen("ABCD-2345-EFG0");
    nlohmann::json j = json(a);
    EXPECT_EQ(j["art"], "format");
    EXPECT_EQ(j["meldung"], "Der Code hat 12 Zeichen (Ziffern 2–9 und Buchstaben ohne I, L, O)");
    EXPECT_FALSE(fs::exists(s.sshd));  // no PC key, no key file, not even the folder

    // Without ssh-keygen the PC key cannot be made, so the reply is schluessel and the script
    // never runs (no lief file).
    s.keygen.clear();  // no ssh-keygen and no key yet
    a = einloesen("ABCD2345EFGH");
    j = json(a);
    EXPECT_EQ(j["art"], "schluessel");
    EXPECT_EQ(j["meldung"],
              "Der Schlüssel dieses PCs ließ sich nicht anlegen (ssh-keygen?) – ohne ihn geht es "
              "nicht ohne Passwort.");
    EXPECT_EQ(einmalDateien(), 0);
    EXPECT_FALSE(fs::exists(o / "lief"));
}

TEST_F(FreigabeEinloesen, KeyFileThatCannotBeWritten) {
    if (s.keygen.empty()) GTEST_SKIP() << "ssh-keygen missing";
    sshMit("touch '" + o / "lief" + "'");
    // The PC key is fine, but the .ssh folder cannot exist: a file is in the way.
    s.schl = o / "korvalo_ed25519";
    ASSERT_TRUE(dateiErsetzen(o / "datei", "x", 0600));
    // .ssh below a regular file cannot be created, so writing the one-time key fails with datei
    // before ssh starts.
    s.sshd = o / "datei/.ssh";
    nlohmann::json j = json(einloesen("ABCD2345EFGH"));
    EXPECT_EQ(j["art"], "datei");
    EXPECT_FALSE(fs::exists(o / "lief"));
}

TEST_F(FreigabeEinloesen, TimeLimitFromTheEnvironment) {
    if (s.keygen.empty()) GTEST_SKIP() << "ssh-keygen missing";
    // exec makes sleep replace the shell, so the process killed at the limit is the sleep itself.
    sshMit("exec sleep 30");
    ::setenv("KVL_SSH_ZEIT", "1", 1);
    const auto anfang = std::chrono::steady_clock::now();
    nlohmann::json j = json(einloesen("ABCD2345EFGH", "127.0.0.1"));
    // The bound sits well below the 30 s sleep, so passing proves the limit of one second applied.
    EXPECT_LT(std::chrono::steady_clock::now() - anfang, std::chrono::seconds(20));
    // Killed at the limit; the web port refuses, so the device is there but
    // its SSH does not get through.
    EXPECT_EQ(j["art"], "ssh-gefiltert");
    EXPECT_EQ(einmalDateien(), 0);
}

}  // namespace
}  // namespace kvl
