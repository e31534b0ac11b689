// Admission order and reply bytes of the loopback front, against the real
// launcher binary.

#include <gtest/gtest.h>

#include "tests/laufender_starter.h"

namespace kvl::test {
namespace {

// One launcher serves every test in this suite: it is created once before the first test and
// deleted after the last, so whatever it stores between requests carries over from one test to the
// next.
class Front : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { s = new LaufenderStarter(); }
    static void TearDownTestSuite() { delete s; }
    // Static because the suite-level hooks have no fixture object; the pointer is owned by
    // SetUpTestSuite and TearDownTestSuite.
    static LaufenderStarter* s;
};
LaufenderStarter* Front::s = nullptr;

// Each case goes out on its own connection and is judged by status and, depending on Koerper, by
// headers or the exact refusal body. The cases pin the order of the checks: "no host" carries a
// valid token yet gets "falscher Host", and "no token, unknown command" gets 403 rather than 404,
// so the token is checked before the command name is looked up.
TEST_F(Front, AdmissionFollowsItsOrder) {
    ASSERT_TRUE(s->laeuft()) << s->ausgabe();
    // Built once; only cases that must pass the access check put it into their headers.
    const std::string tok = "X-Token: " + s->token();
    // Host and Origin values that name the launcher's own port, so only the part under test
    // differs.
    const std::string port = std::to_string(s->port());
    // What the body of the reply must be.
    enum class Koerper {
        Seite,   // the page itself
        Fehler,  // {"meldung": …, "ok": false}
        Egal,    // not looked at (HEAD has none; a command answers as it does)
    };
    using enum Koerper;
    // With mitHost set, anfrage adds its own Host header from host(); without it, the only Host is
    // whatever kopf carries, or none at all.
    struct Fall {
        const char* was;
        std::string methode, ziel;
        std::vector<std::string> kopf;
        bool mitHost;
        int status;
        Koerper koerper;
        std::string meldung;  // with Koerper::Fehler
    } faelle[] = {
        // clang-format off
        {"page by 127.0.0.1", "GET", "/", {}, true, 200, Seite, ""},
        {"page by localhost", "GET", "/", {"Host: localhost:" + port}, false, 200, Seite, ""},
        {"page with query", "GET", "/index.html?x=1", {}, true, 200, Seite, ""},
        {"host in capitals", "GET", "/", {"Host: LOCALHOST:" + port}, false, 403, Fehler, "falscher Host"},
        {"host without port", "GET", "/", {"Host: 127.0.0.1"}, false, 403, Fehler, "falscher Host"},
        {"LAN host", "GET", "/", {"Host: 192.168.1.5:" + port}, false, 403, Fehler, "falscher Host"},
        {"no host", "GET", "/api/zustand", {tok}, false, 403, Fehler, "falscher Host"},
        {"HEAD page (no body on HEAD)", "HEAD", "/", {}, true, 404, Egal, ""},
        {"POST page", "POST", "/", {}, true, 404, Fehler, "nicht gefunden"},
        {"capital command", "GET", "/api/Zustand", {tok}, true, 404, Fehler, "nicht gefunden"},
        {"trailing slash", "GET", "/api/zustand/", {tok}, true, 404, Fehler, "nicht gefunden"},
        {"escaped command", "GET", "/api/zust%61nd", {tok}, true, 200, Egal, ""},
        {"escaped page", "GET", "/%69ndex.html", {}, true, 200, Seite, ""},
        {"escaped capital", "GET", "/api/%5Austand", {tok}, true, 404, Fehler, "nicht gefunden"},
        {"escaped question mark", "GET", "/api/zustand%3Fx", {tok}, true, 404, Fehler, "nicht gefunden"},
        {"broken escape", "GET", "/api/zustand%6", {tok}, true, 404, Fehler, "nicht gefunden"},
        {"escape of no hex", "GET", "/api/zust%g1nd", {tok}, true, 404, Fehler, "nicht gefunden"},
        {"no token, unknown command", "GET", "/api/gibtsnicht", {}, true, 403, Fehler, "Zugang fehlt"},
        {"wrong token", "GET", "/api/zustand", {"X-Token: " + std::string(32, '0')}, true, 403, Fehler, "Zugang fehlt"},
        {"origin null", "GET", "/api/zustand", {tok, "Origin: null"}, true, 403, Fehler, "fremde Seite"},
        {"foreign origin", "GET", "/api/zustand", {tok, "Origin: http://evil.example"}, true, 403, Fehler, "fremde Seite"},
        {"own origin", "GET", "/api/zustand", {tok, "Origin: http://localhost:" + port}, true, 200, Egal, ""},
        {"unknown command", "GET", "/api/gibtsnicht", {tok}, true, 404, Fehler, "unbekannte Schnittstelle"},
        {"PUT", "PUT", "/api/zustand", {tok}, true, 405, Fehler, "nicht erlaubt"},
        {"unknown method token", "BREW", "/api/zustand", {tok}, true, 405, Fehler, "nicht erlaubt"},
        {"POST without JSON type", "POST", "/api/zustand", {tok, "Content-Type: text/plain"}, true, 400, Fehler, "JSON erwartet"},
        {"POST with mixed-case JSON type", "POST", "/api/zustand", {tok, "Content-Type: Application/JSON; charset=utf-8"}, true, 200, Egal, ""},
        {"GET verbinden has no ip", "GET", "/api/verbinden", {tok}, true, 400, Fehler, "ungültige IP-Adresse"},
        // clang-format on
    };
    // POST cases send "{}" so a body is present; every other method sends none, and anfrage then
    // adds no Content-Length.
    for (const Fall& f : faelle) {
        HttpAntwort a =
            s->anfrage(f.methode, f.ziel, f.kopf, f.methode == "POST" ? "{}" : "", f.mitHost);
        EXPECT_EQ(a.status, f.status) << f.was;
        // For the page only the content type and the frame header are checked, not its bytes.
        if (f.koerper == Seite) {
            EXPECT_EQ(a.kopf["content-type"], "text/html; charset=utf-8") << f.was;
            EXPECT_EQ(a.kopf["x-frame-options"], "DENY") << f.was;
        } else if (f.koerper == Fehler) {
            // Byte-for-byte comparison: key order meldung then ok, with no blanks, is part of what
            // is tested.
            EXPECT_EQ(a.koerper, "{\"meldung\":\"" + f.meldung + "\",\"ok\":false}") << f.was;
        }
    }
}

// kopfNamen keeps the names in the order and case they arrived, so this checks both order and
// spelling. The page adds the CSP and X-Frame-Options to the six headers an error reply carries.
TEST_F(Front, RepliesCarryExactlyTheFixedHeaders) {
    HttpAntwort seite = s->anfrage("GET", "/", {});
    EXPECT_EQ(seite.kopfNamen,
              (std::vector<std::string>{"Content-Type", "Content-Length", "Cache-Control",
                                        "Connection", "X-Content-Type-Options", "Referrer-Policy",
                                        "Content-Security-Policy", "X-Frame-Options"}));
    EXPECT_EQ(
        seite.kopf["content-security-policy"],
        "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data:; "
        "font-src data:; connect-src 'self' http: https:; frame-src http: https:; base-uri 'none'; "
        "form-action 'none'; frame-ancestors 'none'");
    // The body was read until the connection closed, so its size must equal the declared length.
    EXPECT_EQ(seite.kopf["content-length"], std::to_string(seite.koerper.size()));

    // An unknown path stands for any refusal.
    HttpAntwort fehler = s->anfrage("GET", "/nix", {});
    EXPECT_EQ(fehler.kopfNamen, (std::vector<std::string>{
                                    "Content-Type", "Content-Length", "Cache-Control", "Connection",
                                    "X-Content-Type-Options", "Referrer-Policy"}));
    EXPECT_EQ(fehler.kopf["content-type"], "application/json; charset=utf-8");
    EXPECT_EQ(fehler.kopf["cache-control"], "no-store");
    EXPECT_EQ(fehler.kopf["connection"], "close");
    EXPECT_EQ(fehler.kopf["x-content-type-options"], "nosniff");
    EXPECT_EQ(fehler.kopf["referrer-policy"], "no-referrer");
}

// Sent through rohSenden, bypassing anfrage's formatting, so each framing fault reaches the front
// exactly as written. Every case must get 400, a JSON body and Connection: close.
TEST_F(Front, MalformedRequestsGetAJsonRefusal) {
    // Both end in CRLF so they can be pasted straight into raw requests. For "bare LF", substr
    // drops the last two characters, the "\r\n", leaving a line that ends in "\n" alone.
    const std::string host = "Host: " + s->host() + "\r\n";
    const std::string tok = "X-Token: " + s->token() + "\r\n";
    struct Fall {
        const char* was;
        std::string roh;
        int status;
    } faelle[] = {
        {"bare LF", "GET / HTTP/1.1\n" + host.substr(0, host.size() - 2) + "\n\n", 400},
        {"length and chunked",
         "POST /api/zustand HTTP/1.1\r\n" + host + tok +
             "Content-Type: application/json\r\nContent-Length: 2\r\n"
             "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
         400},
        {"two lengths",
         "POST /api/zustand HTTP/1.1\r\n" + host + tok +
             "Content-Type: application/json\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n{} ",
         400},
        {"garbage request line", "\x01\x02 nonsense\r\n\r\n", 400},
        {"two hosts", "GET / HTTP/1.1\r\n" + host + "Host: localhost:1\r\n\r\n", 400},
        {"same host twice", "GET / HTTP/1.1\r\n" + host + host + "\r\n", 400},
        {"two origins",
         "GET /api/zustand HTTP/1.1\r\n" + host + tok + "Origin: http://" + s->host() +
             "\r\nOrigin: http://evil.example\r\n\r\n",
         400},
        {"two tokens", "GET /api/zustand HTTP/1.1\r\n" + host + tok + tok + "\r\n", 400},
    };
    // Only the status, the headers and the presence of "ok":false are checked, not the message.
    for (const Fall& f : faelle) {
        HttpAntwort a = rohSenden(s->port(), f.roh);
        EXPECT_EQ(a.status, f.status) << f.was;
        EXPECT_EQ(a.kopf["content-type"], "application/json; charset=utf-8") << f.was;
        EXPECT_EQ(a.kopf["connection"], "close") << f.was;
        EXPECT_NE(a.koerper.find("\"ok\":false"), std::string::npos) << f.was;
    }
}

// The limit is checked at exactly 65536 and one byte beyond, once with Content-Length and once
// with chunked transfer.
TEST_F(Front, BodyLimitIs65536Bytes) {
    const std::vector<std::string> kopf = {"X-Token: " + s->token(),
                                           "Content-Type: application/json"};
    // A JSON object padded with blanks to an exact size.
    auto koerper = [](std::size_t n) { return "{" + std::string(n - 2, ' ') + "}"; };
    // koerper(65536) is "{", 65534 blanks and "}": 65536 bytes in all, right at the limit and
    // accepted.
    EXPECT_EQ(s->anfrage("POST", "/api/einstellungen", kopf, koerper(65536)).status, 200);
    // One byte over the limit is refused before the command runs.
    HttpAntwort gross = s->anfrage("POST", "/api/einstellungen", kopf, koerper(65537));
    EXPECT_EQ(gross.status, 413);
    EXPECT_EQ(gross.koerper, "{\"meldung\":\"Anfrage zu gross\",\"ok\":false}");

    // Without a declared length (chunked), the actual size decides.
    auto chunked = [&](std::size_t n) {
        // The request is sent raw because anfrage would add a Content-Length.
        std::string k = koerper(n),
                    roh =
                        "POST /api/einstellungen HTTP/1.1\r\nHost: " + s->host() +
                        "\r\nX-Token: " + s->token() +
                        "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
        char groesse[32];
        // The chunk size goes in hex: 65536 is written "10000" and 65537 "10001". The body travels
        // as a single chunk, followed by the terminating zero chunk.
        std::snprintf(groesse, sizeof groesse, "%zx\r\n", k.size());
        return rohSenden(s->port(), roh + groesse + k + "\r\n0\r\n\r\n");
    };
    // Over this route the limit applies to the decoded body size, not to any header.
    EXPECT_EQ(chunked(65536).status, 200);
    EXPECT_EQ(chunked(65537).status, 413);
}

// The calls in this test build on each other: a call that supplies no usable string leaves the
// value stored by the one before it. With the duplicate key, the later "RA==" wins.
TEST_F(Front, JsonBodyIsFlattenedToTextFields) {
    // The settings command echoes its stored "wert": only string members count.
    EXPECT_EQ(s->api("einstellungen", R"({"wert":"QUJD","wert":"RA=="})").koerper,
              R"({"ok":true,"wert":"RA=="})");
    // A number is no string member, so "RA==" from the previous call is still what is stored.
    EXPECT_EQ(s->api("einstellungen", R"({"wert":5})").koerper, R"({"ok":true,"wert":"RA=="})");
    // null leaves wert empty rather than keeping the previous value.
    EXPECT_EQ(s->api("einstellungen", R"({"wert":null})").koerper, R"({"ok":true,"wert":""})");
    // A top-level array yields no members at all.
    EXPECT_EQ(s->api("einstellungen", R"([1,2])").koerper, R"({"ok":true,"wert":""})");
    // A value with a blank in it is refused with 400.
    EXPECT_EQ(s->api("einstellungen", R"({"wert":"a b"})").status, 400);
    // A number beyond a double's range drops itself, not the strings beside it.
    EXPECT_EQ(s->api("einstellungen", R"({"n":1e400,"wert":"GGGG"})").koerper,
              R"({"ok":true,"wert":"GGGG"})");
    // Invalid JSON runs the command with no fields: the address check refuses.
    EXPECT_EQ(s->api("netz", "{kaputt").koerper,
              "{\"meldung\":\"ungültige IP-Adresse\",\"ok\":false}");
}

}  // namespace
}  // namespace kvl::test
