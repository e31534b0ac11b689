#include "launcher/bediene.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "launcher/muster.h"
#include "launcher/umgebung.h"

namespace kvl {
namespace {

TEST(IpOk, DeviceAddressRule) {
    struct Fall {
        std::string adresse;
        bool ok;
    } faelle[] = {
        {"192.168.1.10", true},
        {"venus.local", true},
        {"fe80::1", true},
        {"a", true},
        {std::string(253, 'a'), true},
        {"", false},
        {"-oProxyCommand=x", false},
        {"10..1", false},
        {"1.2.3.4 ", false},
        {"a b", false},
        {std::string(254, 'a'), false},
        {"[fe80::1]", false},
        {"fe80::1%eth0", false},
        {".a", false},
    };
    for (const Fall& f : faelle) EXPECT_EQ(ipOk(f.adresse), f.ok) << f.adresse;
}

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
    EXPECT_NE(t, zufallHex(16));
}

TEST(RechnerName, TrimmedAndAtMost60Bytes) {
    std::string n = rechnerName();
    EXPECT_LE(n.size(), 60u);
    EXPECT_EQ(n.find_first_of(" \t\n"), std::string::npos);
}

}  // namespace
}  // namespace kvl
