/*
 * Tests the JSON field readers. jsonFlach keeps only the string and null members of an object
 * body, and a later duplicate wins. A number too large for a double no longer makes the whole body
 * unreadable. jsonListe accepts only an array of strings, or null.
 */
#include "launcher/felder.h"

#include <gtest/gtest.h>

namespace kvl {
namespace {

TEST(JsonFlach, KeepsStringMembersAndNullOnly) {
    struct Fall {
        std::string koerper;
        Felder erwartet;
    } faelle[] = {
        {R"({"ip":"1.2.3.4","n":5,"b":true,"x":null,"o":{},"a":[]})",
         {{"ip", "1.2.3.4"}, {"x", ""}}},
        {R"({"ip":"a","ip":"b"})", {{"ip", "b"}}},  // the later member wins
        {R"({"t":"\u00e4\n"})", {{"t", "\xC3\xA4\n"}}},
        {"null", {}},
        {"[1]", {}},
        {"5", {}},
        {"{kaputt", {}},
        {"", {}},
        // A number beyond a double's range is left out like any number.
        {R"({"n":1e400,"wert":"GGGG"})", {{"wert", "GGGG"}}},
        {R"({"n":[-1E+999],"wert":"1e400","x":2.5e-400})", {{"wert", "1e400"}}},
        {R"({"s":"\"1e400","n":01})", {}},  // a leading zero stays invalid
    };
    for (const Fall& f : faelle) EXPECT_EQ(jsonFlach(f.koerper), f.erwartet) << f.koerper;
}

TEST(JsonListe, OnlyArraysOfStringsOrNull) {
    struct Fall {
        std::string koerper;
        bool ok;
        std::vector<std::string> liste;
    } faelle[] = {
        {R"({"ips":["a","b"]})", true, {"a", "b"}},
        {R"({"ips":[]})", true, {}},
        {R"({"ips":null})", true, {}},
        {R"({"ips":["a",1]})", false, {}},
        {R"({"ips":"a"})", false, {}},
        {R"({"andere":["a"]})", false, {}},
        {R"(["a"])", false, {}},
    };
    // A failed read leaves the list empty, even when the array began with strings.
    for (const Fall& f : faelle) {
        std::vector<std::string> l;
        EXPECT_EQ(jsonListe(f.koerper, "ips", l), f.ok) << f.koerper;
        EXPECT_EQ(l, f.liste) << f.koerper;
    }
}

}  // namespace
}  // namespace kvl
