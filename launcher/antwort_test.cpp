/*
 * Checks the JSON writer byte for byte: which characters jsStr escapes and how it replaces bad
 * UTF-8, that jsonAus orders keys and writes numbers as strings, and that an error reply carries
 * exactly the six fixed headers in their order.
 */
#include "launcher/antwort.h"

#include <gtest/gtest.h>

namespace kvl {
namespace {

// A rejected sequence advances one byte at a time, so each of its bytes becomes its own U+FFFD:
// two for the overlong pair, three for the encoded surrogate, two for the truncated sequence.
TEST(JsStr, EscapesOnlyWhatJsonNeeds) {
    struct Fall {
        std::string ein, aus;
    } faelle[] = {
        {"", "\"\""},
        {"a\tb\nc\rd", "\"a\\u0009b\\u000ac\\u000dd\""},
        {"\\\"", "\"\\\\\\\"\""},
        {"\xC3\xA4", "\"\xC3\xA4\""},     // ä unchanged
        {"\xE2\x80\xA9", "\"\\u2029\""},  // paragraph separator
        {"\xE2\x80\xA8", "\"\\u2028\""},
        {"\xFF", "\"\xEF\xBF\xBD\""},                                  // lone byte -> U+FFFD
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // overlong: two bad bytes
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // surrogate
        {"\xE2\x82", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // truncated
        {"\x7F<>&/", "\"\x7F<>&/\""},
        {std::string("\0", 1), "\"\\u0000\""},
        {"\x1F", "\"\\u001f\""},
        {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},  // outside the BMP, unchanged
    };
    for (const Fall& f : faelle) EXPECT_EQ(jsStr(f.ein), f.aus) << f.ein;
}

TEST(JsonAus, SortsKeysAndWritesNumbersAsText) {
    EXPECT_EQ(jsonAus({}), "{}");
    EXPECT_EQ(jsonAus({{"port", 0}}), R"({"port":"0"})");
    // Upper-case "Beta" sorts before "alpha" because std::map compares bytes; the empty Objekt in
    // the list is written as {}.
    Objekt o{{"zeta", true},
             {"alpha", nullptr},
             {"Beta", std::vector<std::string>{}},
             {"liste", std::vector<std::string>{"a", "b\""}},
             {"je", std::vector<Objekt>{{{"ip", "1.2.3.4"}, {"ok", false}}, {}}},
             {"n", -12LL}};
    EXPECT_EQ(
        jsonAus(o),
        R"({"Beta":[],"alpha":null,"je":[{"ip":"1.2.3.4","ok":false},{}],"liste":["a","b\""],"n":"-12","zeta":true})");
}

TEST(Senden, RefusalHasMessageFirstAndFixedHeaders) {
    Antwort a;
    jsonFehler(a, 404, "kein Passwort gemerkt");
    EXPECT_EQ(a.status, 404);
    // "meldung" precedes "ok" only because keys are written in byte order, not in the order
    // jsonFehler lists them.
    EXPECT_EQ(a.koerper, R"({"meldung":"kein Passwort gemerkt","ok":false})");
    std::vector<std::pair<std::string, std::string>> erwartet = {
        {"Content-Type", "application/json; charset=utf-8"},
        {"Content-Length", std::to_string(a.koerper.size())},
        {"Cache-Control", "no-store"},
        {"Connection", "close"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"}};
    EXPECT_EQ(a.kopf, erwartet);
}

}  // namespace
}  // namespace kvl
