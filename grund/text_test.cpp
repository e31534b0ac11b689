/*
 * A table test of the text helpers over empty input, pure white space, trailing separators, UTF-8
 * and an embedded NUL; each row gives the expected result of every function.
 */
#include "grund/text.h"

#include <gtest/gtest.h>

namespace kvl {
namespace {

using Teile = std::vector<std::string_view>;

TEST(Text, TrimmenTeilenUndGrossKlein) {
    // clang-format off
    struct Fall { std::string_view ein, getrimmt; bool nurWeiss; Teile teile; std::string klein, gross; } faelle[] = {
        {"", "", true, {""}, "", ""},
        {" \t\r\n\v\f", "", true, {" \t\r", "\v\f"}, " \t\r\n\v\f", " \t\r\n\v\f"},
        {"  a b  ", "a b", false, {"  a b  "}, "  a b  ", "  A B  "},
        {"x\ny\n", "x\ny", false, {"x", "y", ""}, "x\ny\n", "X\nY\n"},
        {"\nMiXeD 09-Ä\r\n", "MiXeD 09-Ä", false, {"", "MiXeD 09-Ä\r", ""}, "\nmixed 09-Ä\r\n", "\nMIXED 09-Ä\r\n"},
        {std::string_view("a\0b", 3), std::string_view("a\0b", 3), false, {std::string_view("a\0b", 3)}, std::string("a\0b", 3), std::string("A\0B", 3)},
    };
    // clang-format on
    for (const Fall& f : faelle) {
        // SCOPED_TRACE labels each failure with its input row, since the table rows carry no other
        // name.
        SCOPED_TRACE(testing::PrintToString(std::string(f.ein)));
        EXPECT_EQ(getrimmt(f.ein), f.getrimmt);
        EXPECT_EQ(nurWeiss(f.ein), f.nurWeiss);
        EXPECT_EQ(teilen(f.ein, '\n'), f.teile);
        EXPECT_EQ(klein(f.ein), f.klein);
        EXPECT_EQ(gross(f.ein), f.gross);
    }
    // A trailing "|" yields an empty last part: two separators give three parts.
    EXPECT_EQ(teilen("OK|3|", '|'), (Teile{"OK", "3", ""}));
}

}  // namespace
}  // namespace kvl
