/*
 * A table-driven check of placeholder filling: each case gives a sentence, the values for mit, and
 * the expected results of mit and beispielhaft.
 */
#include "grund/meldung.h"

#include <gtest/gtest.h>

namespace kvl {
namespace {

TEST(Meldung, PlatzhalterWerdenDerReiheNachGefuellt) {
    // clang-format off
    struct Fall { Meldung m; std::initializer_list<std::string_view> werte; std::string mit, beispiel; } faelle[] = {
        {{"", "ohne Platz"}, {}, "ohne Platz", "ohne Platz"},
        {{"a", "vor {} nach", "B"}, {"x"}, "vor x nach", "vor B nach"},
        {{"a", "{}:{}", "1|2"}, {"x", "y"}, "x:y", "1:2"},
        {{"a", "{} und {}", "1"}, {"x"}, "x und ", "1 und "},
        {{"a", "{}", "a|b"}, {"x", "y"}, "x", "a"},
        {{"a", "„{}“", "Ä"}, {"{}"}, "„{}“", "„Ä“"},
    };
    // clang-format on
    for (const Fall& f : faelle) {
        // A value that holds "{}" is inserted as it is and not filled again, so "„{}“" with the
        // value "{}" stays "„{}“".
        EXPECT_EQ(f.m.mit(f.werte), f.mit) << f.m.text;
        EXPECT_EQ(f.m.beispielhaft(), f.beispiel) << f.m.text;
    }
}

}  // namespace
}  // namespace kvl
