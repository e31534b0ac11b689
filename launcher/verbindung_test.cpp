#include "launcher/verbindung.h"

#include <gtest/gtest.h>

namespace kvl {
namespace {

const std::string erste = "http://127.0.0.1:8099/#0123456789abcdef0123456789abcdef";
const std::string zweite = "http://127.0.0.2:8099/#0123456789abcdef0123456789abcdef";

// The relay follows the page: whichever way the connection changes, phones
// never reach the device the page left.
TEST(Verbindung, NeuesGeraetSchaltetDieWeiterleitungAus) {
    struct Fall {
        const char* was;
        void (*wechsel)(Verbindung& v);
        bool an;  // relay still on afterwards
    } faelle[] = {
        // clang-format off
        {"connect to another device", [](Verbindung& v) { v.verbunden("127.0.0.2", zweite, ""); }, false},
        {"connect again to the same page", [](Verbindung& v) { v.verbunden("127.0.0.1", erste, ""); }, true},
        {"page records another device", [](Verbindung& v) { EXPECT_TRUE(v.merken(zweite, "127.0.0.2")); }, false},
        {"page records the same device", [](Verbindung& v) { EXPECT_TRUE(v.merken(erste, "127.0.0.1")); }, true},
        {"page forgets the connection", [](Verbindung& v) { EXPECT_TRUE(v.merken("", "")); }, false},
        // clang-format on
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.was);
        Verbindung v;
        v.verbunden("127.0.0.1", erste, "");
        ASSERT_EQ(v.weiterAn(), std::nullopt);
        ASSERT_NE(v.weiterPort(), 0);
        f.wechsel(v);
        EXPECT_EQ(v.weiterPort() != 0, f.an);
    }
}

TEST(Verbindung, PasswortFolgtDemGeraetDerSeite) {
    Verbindung v;
    v.verbunden("127.0.0.1", erste, "geheim");
    EXPECT_EQ(v.passwort("127.0.0.1"), "geheim");
    // The page moved on to a device reached through the first one.
    EXPECT_TRUE(v.merken(zweite, "127.0.0.2"));
    EXPECT_EQ(v.passwort("127.0.0.2"), "geheim");
    EXPECT_EQ(v.gemerkt(), (std::vector<std::string>{"127.0.0.1", "127.0.0.2"}));
    EXPECT_FALSE(v.merken("kaputt", "127.0.0.3"));
    EXPECT_EQ(v.url(), zweite);
    EXPECT_EQ(v.urlVon("127.0.0.2"), zweite);
    EXPECT_EQ(v.urlVon("127.0.0.1"), "");
    v.vergessen("127.0.0.1");
    EXPECT_EQ(v.passwort("127.0.0.1"), std::nullopt);
}

}  // namespace
}  // namespace kvl
