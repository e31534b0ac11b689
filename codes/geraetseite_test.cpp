/*
 * Exercises geraetFragen against TestSeite, a local page started per test that answers with the
 * given status and body and keeps the requests it received, and checks jsonWert and
 * seitenAdresseTeilen with tables.
 */
#include "codes/geraetseite.h"

#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <thread>

#include "codes/testseite.h"

namespace kvl {
namespace {

using namespace std::chrono_literals;

TEST(Geraetseite, PostCarriesTokenTypeAndBody) {
    TestSeite seite({{200, "{\"ok\":true,\"nr\":\"0a1b2c3d\",\"bis\":1700000000}"}});
    GeraetAntwort g = geraetFragen(seite.basis(), "abcdef0123456789", "/api/freigabe",
                                   "{\"aktion\":\"eintragen\"}");
    EXPECT_EQ(g.fehler, "");
    EXPECT_EQ(g.status, 200);
    ASSERT_TRUE(g.antwort.has_value());
    EXPECT_EQ(jsonWert(*g.antwort, "nr"), "0a1b2c3d");
    // A JSON number comes back as its digits: 1700000000 gives "1700000000".
    EXPECT_EQ(jsonWert(*g.antwort, "bis"), "1700000000");
    ASSERT_EQ(seite.anfragen().size(), 1u);
    const TestSeite::Anfrage a = seite.anfragen()[0];
    EXPECT_EQ(a.methode, "POST");
    EXPECT_EQ(a.pfad, "/api/freigabe");
    // Header names are looked up in lowercase.
    EXPECT_EQ(a.kopf.at("x-token"), "abcdef0123456789");
    EXPECT_EQ(a.kopf.at("content-type"), "application/json");
    EXPECT_EQ(a.koerper, "{\"aktion\":\"eintragen\"}");
}

TEST(Geraetseite, AnswersThatAreNoJsonObject) {
    struct Fall {
        TestSeite::Antwort antwort;
        int status;
        bool objekt;
    };
    // gross has a body of over 70000 bytes, beyond the limit of 65536.
    const std::string gross = "{\"ok\":true,\"x\":\"" + std::string(70000, 'a') + "\"}";
    // The six characters before the filler and the two after it make grenze exactly
    // geraetAntwortGrenze bytes long.
    const std::string grenze = "{\"x\":\"" + std::string(geraetAntwortGrenze - 8, 'a') + "\"}";
    // The third field of an answer sends it without a length, so it is read until close; a 403
    // object is still read, while HTML, empty, array or truncated bodies keep only the status.
    const Fall faelle[] = {
        {{403, "{\"ok\":false,\"meldung\":\"Token falsch\"}"}, 403, true},
        {{200, "<html>Korvalo</html>"}, 200, false},
        {{200, ""}, 200, false},
        {{200, "[1,2]"}, 200, false},
        {{409, "{\"ok\":false"}, 409, false},
        {{200, grenze}, 200, true},  // exactly the read limit
        {{200, grenze, true}, 200, true},
        {{200, gross}, 200, false},        // over the read limit
        {{200, gross, true}, 200, false},  // the same without a length: read until close
    };
    for (const Fall& f : faelle) {
        TestSeite seite({f.antwort});
        GeraetAntwort g = geraetFragen(seite.basis(), "t", "/api/freigabe", "{}");
        // Every case reaches the headers, so no error text is set even without an answer object.
        EXPECT_EQ(g.fehler, "") << f.antwort.koerper.substr(0, 40);
        EXPECT_EQ(g.status, f.status);
        EXPECT_EQ(g.antwort.has_value(), f.objekt) << f.antwort.koerper.substr(0, 40);
    }
}

TEST(Geraetseite, NoAnswerIsAnError) {
    // A port nobody listens on: refused at once.
    boost::asio::io_context ioc;
    // Port 0 lets the system pick a free port; closing the acceptor leaves it without a listener,
    // so the connect is refused.
    boost::asio::ip::tcp::acceptor frei(ioc, {boost::asio::ip::make_address("127.0.0.1"), 0});
    const std::string zu = "http://127.0.0.1:" + std::to_string(frei.local_endpoint().port());
    frei.close();
    GeraetAntwort g = geraetFragen(zu, "t", "/api/freigabe", "{}");
    EXPECT_NE(g.fehler, "");
    EXPECT_FALSE(g.antwort.has_value());

    // A page that takes the connection and never answers: the time limit.
    TestSeite stumm({{0, ""}});
    const auto anfang = std::chrono::steady_clock::now();
    // A 300 ms bound; the 10 s check only asserts that the time limit ends the wait.
    g = geraetFragen(stumm.basis(), "t", "/api/freigabe", "{}", 300ms);
    EXPECT_NE(g.fehler, "");
    EXPECT_LT(std::chrono::steady_clock::now() - anfang, 10s);

    // Each base fails in zielLesen: https and ftp schemes, an empty host, IPv6 without brackets,
    // port 0, a non-numeric port.
    for (const char* basis : {"https://127.0.0.1:1", "http://", "http://fe80::1:80",
                              "http://127.0.0.1:0", "http://127.0.0.1:x", "ftp://a"}) {
        g = geraetFragen(basis, "t", "/api/freigabe", "{}");
        EXPECT_NE(g.fehler, "") << basis;
    }
}

TEST(Geraetseite, ValueTexts) {
    const nlohmann::json j = nlohmann::json::parse(
        R"({"n":2,"f":2.5,"g":2.0,"neg":-7,"gross":1e21,"s":"voll","t":true,"u":false,)"
        R"("null":null,"l":[1,"a"],"o":{"a":1}})");
    struct Fall {
        const char* name;
        const char* text;
    };
    // 1e21 is a float and so takes the fixed format, not the integer path; null and an absent
    // member both give "".
    const Fall faelle[] = {{"n", "2"},
                           {"f", "2.5"},
                           {"g", "2"},
                           {"neg", "-7"},
                           {"gross", "1000000000000000000000"},
                           {"s", "voll"},
                           {"t", "true"},
                           {"u", "false"},
                           {"null", ""},
                           {"fehlt", ""},
                           {"l", "[1,\"a\"]"},
                           {"o", "{\"a\":1}"}};
    for (const Fall& f : faelle) EXPECT_EQ(jsonWert(j, f.name), f.text) << f.name;
}

TEST(Geraetseite, PageAddressSplitsIntoBaseAndToken) {
    struct Fall {
        std::string url;
        bool ok;
        std::string basis, token;
    };
    // Accepted: a 16- and a 64-character lowercase token, with or without "/" before "#";
    // rejected: uppercase letters, 15 characters, a path before "#", empty input.
    const Fall faelle[] = {
        {"http://10.0.0.2:8000/#0123456789abcdef", true, "http://10.0.0.2:8000",
         "0123456789abcdef"},
        {"http://[fe80::1]:8000#" + std::string(64, 'a'), true, "http://[fe80::1]:8000",
         std::string(64, 'a')},
        {"http://10.0.0.2:8000/#0123456789ABCDEF", false, "", ""},
        {"http://10.0.0.2:8000/#0123456789abcde", false, "", ""},
        {"http://10.0.0.2:8000/x#0123456789abcdef", false, "", ""},
        {"", false, "", ""},
    };
    for (const Fall& f : faelle) {
        std::string basis, token;
        EXPECT_EQ(seitenAdresseTeilen(f.url, basis, token), f.ok) << f.url;
        if (f.ok) {
            EXPECT_EQ(basis, f.basis);
            EXPECT_EQ(token, f.token);
        }
    }
}

}  // namespace
}  // namespace kvl
