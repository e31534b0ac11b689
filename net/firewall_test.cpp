/*
 * Checks both outcomes of firewallBefehl: refused paths return their failure sentence, and
 * accepted ones return cmd.exe under the system folder with the delete-then-add netsh parameters.
 * Each test runs a table of cases through the same assertions.
 */
#include "net/firewall.h"

#include <gtest/gtest.h>

namespace kvl {
namespace {

// The sentence of firewallPfadZeichen written out, so a change of wording also fails.
const char* const zeichenFehler =
    "Im Ordner des Starters stehen Zeichen, mit denen die Freigabe nicht geht – den Starter in "
    "einen anderen Ordner legen";

TEST(Firewall, PfadeDieDieAnfuehrungNichtTraegtWerdenAbgelehnt) {
    struct Fall {
        const char* pfad;
        const char* fehler;
    } faelle[] = {
        {"", "Pfad des Starters unbekannt"},
        {"C:\\Users\\a\\100%\\korvalo.exe", zeichenFehler},
        {"C:\\Users\\a\\%PATH%\\korvalo.exe", zeichenFehler},
        {"C:\\a\"b\\korvalo.exe", zeichenFehler},
        {"C:\\a\rb\\korvalo.exe", zeichenFehler},
        {"C:\\a\nb\\korvalo.exe", zeichenFehler},
    };
    for (const auto& f : faelle) {
        auto b = firewallBefehl(f.pfad, "C:\\Windows");
        // ASSERT ends the test before std::get could throw on the wrong alternative; the path
        // names the failing case.
        ASSERT_TRUE(std::holds_alternative<std::string>(b)) << f.pfad;
        EXPECT_EQ(std::get<std::string>(b), f.fehler);
    }
}

TEST(Firewall, BefehlErsetztAlleRegelnDesProgrammsDurchEine) {
    // Spaces, umlauts, parentheses and an ampersand are allowed inside the quotes and must reach
    // both netsh calls unchanged.
    const std::string pfad = "C:\\Users\\Jörg Ü\\Downloads (2)\\korvalo & co\\korvalo.exe";
    struct Fall {
        const char* systemRoot;
        const char* datei;
    } faelle[] = {
        {"C:\\Windows", "C:\\Windows\\System32\\cmd.exe"},
        {"D:\\WINNT\\", "D:\\WINNT\\System32\\cmd.exe"},
        {"", "C:\\Windows\\System32\\cmd.exe"},
    };
    for (const auto& f : faelle) {
        auto b = firewallBefehl(pfad, f.systemRoot);
        ASSERT_TRUE(std::holds_alternative<FirewallBefehl>(b));
        EXPECT_EQ(std::get<FirewallBefehl>(b).datei, f.datei);
        EXPECT_EQ(std::get<FirewallBefehl>(b).parameter,
                  "/c netsh advfirewall firewall delete rule name=all dir=in program=\"" + pfad +
                      "\" & netsh advfirewall firewall add rule name=\"Korvalo\" dir=in "
                      "action=allow program=\"" +
                      pfad + "\" enable=yes profile=private,public");
    }
}

}  // namespace
}  // namespace kvl
