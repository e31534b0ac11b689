/*
 * Tests the environment-number reader zahl against plain and pattern-restricted values with a
 * fallback of 7. They also test that zufallHex gives lower-case hex of twice the byte count, and
 * that rechnerName stays trimmed and within 60 bytes.
 */
#include "launcher/bediene.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "grund/muster.h"
#include "grund/umgebung.h"

namespace kvl {
namespace {

TEST(Zahl, ReadsDecimalOrFallsBack) {
    struct Fall {
        const char* wert;
        const RE2* muster;
        std::int64_t erwartet;
    } faelle[] = {
        {"", nullptr, 7},
        {"42", nullptr, 42},
        {"-3", nullptr, -3},
        {"+5", nullptr, 5},
        {"80a", nullptr, 7},
        {" 1", nullptr, 7},
        {"123456", &muster().webPort, 7},
        {"0", &muster().webPort, 0},
        {"80a", &muster().webPort, 7},
        {"99999999999999999999", nullptr, 7},
    };
    // Each case overwrites the same variable. Values that are malformed, have leading blanks, fail
    // the given pattern or overflow 64 bits must all yield the fallback 7.
    for (const Fall& f : faelle) {
        ::setenv("KVL_TEST_ZAHL", f.wert, 1);
        EXPECT_EQ(zahl("KVL_TEST_ZAHL", 7, f.muster), f.erwartet) << f.wert;
    }
    ::unsetenv("KVL_TEST_ZAHL");
}

TEST(ZufallHex, LowerCaseHexOfTwiceTheLength) {
    std::string t = zufallHex(16);
    EXPECT_EQ(t.size(), 32u);
    EXPECT_EQ(t.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Two 16-byte random tokens matching by chance is practically impossible, so equality would
    // point to a broken source.
    EXPECT_NE(t, zufallHex(16));
}

TEST(RechnerName, TrimmedAndAtMost60Bytes) {
    std::string n = rechnerName();
    EXPECT_LE(n.size(), 60u);
    // Checks for blanks anywhere in the name, not just at its ends.
    EXPECT_EQ(n.find_first_of(" \t\n"), std::string::npos);
}

}  // namespace
}  // namespace kvl
