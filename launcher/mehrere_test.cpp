// Issuing a code with a stand-in ssh (a script that prints what ssh and the
// install print) and stand-in device pages on real loopback sockets. The real
// ssh, device program and simulated devices run in the device tests.

#include "codes/mehrere.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "codes/einloesen.h"
#include "codes/geraetseite.h"
#include "codes/schluesseldatei.h"
#include "codes/testseite.h"
#include "grund/datei.h"
#include "grund/umgebung.h"
#include "launcher/befehle.h"
#include "ssh/testordner.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

// A 32-character token placed after "/#" in each page address. Both page requests must carry it
// back as the x-token header.
const std::string token = "0123456789abcdef0123456789abcdef";
// The sentence for a device the fake ssh refuses. Entries are compared whole, so any change of
// wording in the code under test must be made here too.
const std::string passwortNoetig =
    "Dieser PC ist hier nicht ohne Passwort eingetragen – einmal mit „Künftig ohne Passwort "
    "verbinden“ verbinden oder auf der Seite des GX-Geräts „Weiteren PC freigeben …“ wählen.";

class FreigabeMehrere : public ::testing::Test {
  protected:
    // Home and work folder both point into the test folder. The written key pair only needs to
    // exist, so the check for a PC key passes without running ssh-keygen.
    void SetUp() override {
        s.arb = o.pfad();
        s.heimSetzen(o.pfad());
        s.fern = "fern";
        ordnerAnlegen(s.sshd, 0700);
        dateiErsetzen(s.schl, "privat", 0600);  // only their presence counts here
        dateiErsetzen(s.schl + ".pub", "ssh-ed25519 AAAA pc", 0600);
        sshMit({});
    }

    // ssh answers per device address; a device not named refuses the PC key.
    void sshMit(const std::map<std::string, std::string>& geraete) {
        const std::string pfad = o / "ssh";
        std::ofstream d(pfad);
        d << "#!/bin/sh\ncat >/dev/null\nfor a in \"$@\"; do vor=\"$letzt\"; letzt=\"$a\"; done\n"
          << "echo \"$vor\" >> '" << o / "aufrufe"
          << "'\ncase \"$vor\" in\n";
        for (const auto& [ip, rumpf] : geraete) d << "root@" << ip << ") " << rumpf << ";;\n";
        d << "*) echo 'root@x: Permission denied (publickey).' >&2; exit 255;;\nesac\n";
        d.close();
        fs::permissions(pfad, fs::perms(0755));
        s.ssh = pfad;
        // Deleting the log makes aufrufe() report only the runs made since this sshMit call.
        fs::remove(o / "aufrufe");
    }
    static std::string url(const TestSeite& t) {
        // The script's install output: a "URL=" line pointing at the test page with the token in
        // the fragment.
        return "echo 'URL=" + t.basis() + "/#" + token + "'";
    }
    std::vector<std::string> aufrufe() {
        std::string t;
        dateiLesen(o / "aufrufe", t);
        std::vector<std::string> z;
        // Splits on '\n' and keeps only complete lines, so text after the last newline is dropped;
        // for "a\nb" the result is {"a"}.
        for (std::size_t a = 0, e; (e = t.find('\n', a)) != t.npos; a = e + 1)
            z.push_back(t.substr(a, e - a));
        return z;
    }
    nlohmann::json ausgeben(const std::string& ips, int status = 200) {
        Antwort a;
        freigabeMehrereBefehl(s, a, {{"ips", ips}});
        EXPECT_EQ(a.status, status) << a.koerper;
        return nlohmann::json::parse(a.koerper);
    }

    test::Testordner o;
    Starter s;
};

TEST_F(FreigabeMehrere, CurrentDeviceByItsPageOthersConnectedAndEnded) {
    TestSeite aktuell({{200, "{\"ok\":true,\"nr\":\"0a1b2c3d\",\"bis\":1}"}});
    TestSeite anderes({{200, "{\"ok\":true,\"nr\":\"11112222\"}"}, {200, "{\"ok\":true}"}});
    s.verbindung.verbunden("10.0.0.2", aktuell.basis() + "/#" + token, "");
    sshMit({{"10.0.0.3", url(anderes)}});
    // jetzt() divided by 1'000'000'000 gives the seconds that bis is compared with. The two checks
    // below bracket bis at 604800 s, seven days, after the calls before and after issuing.
    const long long vorher = jetzt() / 1'000'000'000LL;
    nlohmann::json j = ausgeben("10.0.0.2\n 10.0.0.3 \n10.0.0.9");

    ASSERT_EQ(j["ok"], true) << j.dump();
    const std::string code = j["code"];
    // Three groups of four characters, drawn from 2–9 and the capital letters except I, L and O.
    EXPECT_TRUE(RE2::FullMatch(code, "[2-9A-HJKMNP-Z]{4}-[2-9A-HJKMNP-Z]{4}-[2-9A-HJKMNP-Z]{4}"))
        << code;
    const long long bis = std::stoll(j["bis"].get<std::string>());
    EXPECT_GE(bis, vorher + 604800);
    EXPECT_LE(bis, jetzt() / 1'000'000'000LL + 604800);
    EXPECT_EQ(j["je"], nlohmann::json::parse(R"([
        {"ip":"10.0.0.2","ok":true,"nr":"0a1b2c3d","meldung":"freigegeben"},
        {"ip":"10.0.0.3","ok":true,"nr":"11112222","meldung":"freigegeben"},
        {"ip":"10.0.0.9","ok":false,"art":"passwort-noetig","meldung":")" +
                                             passwortNoetig + R"("}])"));

    // The same body on both devices: the one-time key of exactly this code.
    std::string zwoelf = code;
    // With the dashes removed, twelve characters remain. They seed freigabeKeim, and both pages
    // must receive exactly the key line derived from that seed.
    std::erase(zwoelf, '-');
    const std::string koerper = "{\"aktion\":\"eintragen\",\"bis\":" + std::to_string(bis) +
                                ",\"schluessel\":\"" +
                                opensshDatei(freigabeKeim(zwoelf), einmalKommentar).zeile + "\"}";
    auto a = aktuell.anfragen();
    ASSERT_EQ(a.size(), 1u);  // no end request for the current connection
    EXPECT_EQ(a[0].pfad, "/api/freigabe");
    EXPECT_EQ(a[0].koerper, koerper);
    EXPECT_EQ(a[0].kopf["x-token"], token);
    auto b = anderes.anfragen();
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].koerper, koerper);
    EXPECT_EQ(b[1].pfad, "/api/beenden");
    EXPECT_EQ(b[1].koerper, "{}");
    EXPECT_EQ(b[1].kopf["x-token"], token);

    // ssh only for the devices that were not connected; nothing recorded.
    EXPECT_EQ(aufrufe(), (std::vector<std::string>{"root@10.0.0.3", "root@10.0.0.9"}));
    EXPECT_EQ(s.verbindung.ip(), "10.0.0.2");
    EXPECT_EQ(s.verbindung.url(), aktuell.basis() + "/#" + token);
    // Issuing a code leaves the current connection as it was and writes no remembered-devices
    // file.
    EXPECT_FALSE(fs::exists(s.letzteD));
}

TEST_F(FreigabeMehrere, AnswersOfTheDevicePage) {
    struct Fall {
        TestSeite::Antwort antwort;
        std::string art, meldung;
    };
    // Each row is a failing page answer: full with and without a count, refused by status, a page
    // message of its own, a format complaint, "ok" as a string rather than true, and a body that
    // is not JSON or is empty. The whole issue ends as "keines" with no code, and the entry
    // carries the expected art and meldung.
    const Fall faelle[] = {
        {{200, R"({"ok":false,"art":"voll","belegt":2,"meldung":"x"})"}, "voll", frMVoll("2")},
        {{200, R"({"ok":false,"art":"voll"})"}, "voll", frMVoll("")},
        {{409, R"({"ok":false})"}, "fehler", "abgelehnt (Antwort 409)"},
        {{409, R"({"ok":false,"meldung":"Schlüssel werden gerade geändert – bitte warten"})"},
         "fehler",
         "Schlüssel werden gerade geändert – bitte warten"},
        {{403, R"({"ok":false,"meldung":"Token falsch"})"}, "fehler", "Token falsch"},
        {{400, R"({"ok":false,"art":"format","meldung":"bis ungültig"})"},
         "format",
         "bis ungültig"},
        {{200, R"({"ok":"true"})"}, "fehler", "abgelehnt (Antwort 200)"},
        {{200, "<html>Korvalo</html>"},
         "seite",
         "Die Seite von Korvalo auf 10.0.0.3 antwortet nicht – noch einmal versuchen."},
        {{200, ""},
         "seite",
         "Die Seite von Korvalo auf 10.0.0.3 antwortet nicht – noch einmal versuchen."},
    };
    for (const Fall& f : faelle) {
        // The second canned answer serves the end request that follows every release attempt,
        // whether it failed or not.
        TestSeite seite({f.antwort, {200, "{\"ok\":true}"}});
        sshMit({{"10.0.0.3", url(seite)}});
        nlohmann::json j = ausgeben("10.0.0.3");
        EXPECT_EQ(j["ok"], false);
        EXPECT_EQ(j["art"], "keines");
        EXPECT_EQ(j["meldung"], "Auf keinem GX-Gerät freigegeben – es gibt keinen Code.");
        EXPECT_FALSE(j.contains("code"));
        ASSERT_EQ(j["je"].size(), 1u);
        EXPECT_EQ(j["je"][0]["art"], f.art) << f.antwort.koerper;
        EXPECT_EQ(j["je"][0]["meldung"], f.meldung) << f.antwort.koerper;
        auto anfragen = seite.anfragen();
        ASSERT_EQ(anfragen.size(), 2u) << f.antwort.koerper;  // always ended afterwards
        EXPECT_EQ(anfragen[1].pfad, "/api/beenden");
    }
}

TEST_F(FreigabeMehrere, PageAddressThatDoesNotFit) {
    // The page address has a path and no token fragment. The entry is then "fehler" with the
    // sentence about the page not answering.
    sshMit({{"10.0.0.3", "echo 'URL=http://10.0.0.3:8099/seite'"}});
    nlohmann::json j = ausgeben("10.0.0.3");
    EXPECT_EQ(j["je"][0]["art"], "fehler");
    EXPECT_EQ(j["je"][0]["meldung"],
              "Die Seite von Korvalo auf 10.0.0.3 antwortet nicht – noch einmal versuchen.");
}

TEST_F(FreigabeMehrere, AddressList) {
    // Ten lines with two duplicates: the first eight distinct, in order.
    nlohmann::json j = ausgeben(
        "10.0.0.1\n10.0.0.2\n\n 10.0.0.1\t\n10.0.0.3\n10.0.0.4\n10.0.0.2\n10.0.0.5\n"
        "10.0.0.6\ngx.local\n10.0.0.8\n10.0.0.9");
    EXPECT_EQ(j["art"], "keines");
    std::vector<std::string> erwartet = {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4",
                                         "10.0.0.5", "10.0.0.6", "gx.local", "10.0.0.8"};
    // The ninth and tenth lines lie past the eighth distinct address and are not run. The blank
    // line, leading spaces and trailing tab are trimmed away, and gx.local is accepted as an
    // address.
    ASSERT_EQ(j["je"].size(), 8u);
    for (std::size_t i = 0; i < erwartet.size(); ++i) {
        EXPECT_EQ(j["je"][i]["ip"], erwartet[i]);
        EXPECT_EQ(j["je"][i]["meldung"], passwortNoetig);
        // Rewritten into the ssh target form, so the same vector then checks the call log.
        erwartet[i] = "root@" + erwartet[i];
    }
    EXPECT_EQ(aufrufe(), erwartet);

    // One bad line anywhere, also after the eighth address: nothing runs.
    for (const char* ips : {"10.0.0.1\n-oProxyCommand=x", "1\n2\n3\n4\n5\n6\n7\n8\n9\na..b",
                            "10.0.0.1\n10.0.0.2 10.0.0.3"}) {
        // sshMit clears the log, so each bad list is checked on its own for zero ssh runs.
        sshMit({});
        nlohmann::json f = ausgeben(ips, 400);
        EXPECT_EQ(f, nlohmann::json::parse(R"({"ok":false,"meldung":"ungültige IP-Adresse"})"));
        EXPECT_TRUE(aufrufe().empty()) << ips;
    }
    // Blank-only or empty input also gets 400, but with the sentence asking for at least one
    // device instead of the invalid-address one.
    EXPECT_EQ(ausgeben(" \n\n", 400)["meldung"], "Bitte mindestens ein GX-Gerät wählen.");
    EXPECT_EQ(ausgeben("", 400)["meldung"], "Bitte mindestens ein GX-Gerät wählen.");
}

TEST_F(FreigabeMehrere, WithoutPcKeyNothingRuns) {
    // Only the public half is removed; the private file stays, and issuing is still refused.
    fs::remove(s.schl + ".pub");
    nlohmann::json j = ausgeben("10.0.0.3");
    EXPECT_EQ(j["ok"], false);
    EXPECT_EQ(j["art"], "kein-schluessel");
    EXPECT_EQ(j["meldung"],
              "Dieser PC verbindet sich noch mit dem Root-Passwort – zum Freigeben erst einmal mit "
              "„Künftig ohne Passwort verbinden“ verbinden.");
    // "fehler" repeats the same sentence as "meldung".
    EXPECT_EQ(j["fehler"], j["meldung"]);
    EXPECT_TRUE(aufrufe().empty());
    EXPECT_FALSE(fs::exists(s.schl + ".pub"));  // the key is not created here
}

}  // namespace
}  // namespace kvl
