/*
 * Checks ascii against a table of inputs, and checks that zeile hands whole lines, line feed
 * included, to a sink set with ausSetzen.
 */
#include "desktop/konsole.h"

#include <gtest/gtest.h>

namespace kvl {
namespace {

TEST(Ascii, TransliteratesAndReplacesTheRest) {
    struct Fall {
        std::string ein, aus;
    } faelle[] = {
        {"Schl\xC3\xBCssel f\xC3\xBCr Stra\xC3\x9F"
         "e",
         "Schluessel fuer Strasse"},
        {"\xC3\x84\xC3\x96\xC3\x9C\xC3\xA4\xC3\xB6", "AeOeUeaeoe"},
        {"a\tb", "a?b"},
        {"a\nb\rc", "a?b?c"},
        {"\xC3\xA9", "?"},      // é
        {"\xE2\x80\x9D", "?"},  // right double quotation mark
        {"\xE2\x80\x9E"
         "x\xE2\x80\x9C",
         "\"x\""},
        {"a\xE2\x86\x92"
         "b",
         "a-b"},  // arrow: one hyphen
        {"a\xE2\x80\x93"
         "b",
         "a-b"},  // en dash
        {"\xFF~\x7F", "?~?"},
        {"", ""},
    };
    // Streaming the input names the failing case.
    for (const Fall& f : faelle) EXPECT_EQ(ascii(f.ein), f.aus) << f.ein;
}

TEST(Zeile, WritesWholeLinesToTheSink) {
    std::string gesammelt;
    ausSetzen([&](std::string_view t) { gesammelt += t; });
    // An empty text still yields a lone line feed.
    zeile("");
    zeile(" eins");
    // Clearing the sink keeps later lines from touching the local string after the test ends.
    ausSetzen(nullptr);
    EXPECT_EQ(gesammelt, "\n eins\n");
}

}  // namespace
}  // namespace kvl
