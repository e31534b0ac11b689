/*
 * Checks that the argument lists from sshVerbindenArgumente and sshEinloesenArgumente mean to ssh
 * what the launcher intends. Each list goes through `ssh -G`, whose printed settings are split
 * into lines and searched for exact "key value" lines. A table of cases gives, per list, the lines
 * that must appear and those that must not, on top of settings shared by every case. The
 * known-hosts setting is checked only by its ending, and the last argument of each list is checked
 * directly.
 */
#include "ssh/werkzeuge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "grund/system.h"
#include "ssh/lauf.h"
#include "ssh/testordner.h"

namespace kvl {
namespace {

using namespace std::chrono_literals;

// `ssh -G` parses the options exactly as a real login would and prints the
// resulting settings without connecting: a misspelt option fails here.
std::vector<std::string> sshEinstellungen(const std::vector<std::string>& argumente) {
    Einstellungen s;
    std::vector<std::string> a{"-G"};
    a.insert(a.end(), argumente.begin(), argumente.end());
    auto e = lauf(s, imPfadFinden("ssh"), a, std::nullopt, modusStill, 20s);
    // A nonzero exit fails the test but still returns the lines, so the later checks show which
    // settings are missing.
    EXPECT_EQ(e.code, 0) << e.ausgabe;
    std::vector<std::string> zeilen;
    std::istringstream ein(e.ausgabe);
    for (std::string z; std::getline(ein, z);) zeilen.push_back(z);
    return zeilen;
}

bool hat(const std::vector<std::string>& zeilen, const std::string& z) {
    // Only whole lines match, so both key and value must agree.
    return std::find(zeilen.begin(), zeilen.end(), z) != zeilen.end();
}

TEST(Werkzeuge, SshVersteht) {
    // ssh drops an identity file that does not exist; these do.
    const test::Testordner ordner;
    // Empty files suffice, since ssh only needs the identity file to exist.
    const std::string pc = ordner.datei("korvalo_ed25519", "");
    const std::string einmal = ordner.datei("korvalo_freigabe_0123456789abcdef", "");
    const std::vector<std::string> immer = {"user root",
                                            "hostname 10.1.2.3",
                                            "controlmaster false",
                                            "requesttty false",
                                            "connecttimeout 10",
                                            "loglevel ERROR",
                                            "stricthostkeychecking accept-new"};
    // `nicht` holds lines that must be absent; for example, an empty key path must not yield an
    // identityfile line for `pc`.
    struct Fall {
        const char* name;
        std::vector<std::string> argumente;
        std::vector<std::string> zeilen;
        std::vector<std::string> nicht;
    } faelle[] = {
        {"Passwort",
         sshVerbindenArgumente("10.1.2.3", false, pc, "sh -c 'x'"),
         {"batchmode no", "passwordauthentication yes", "kbdinteractiveauthentication yes",
          "numberofpasswordprompts 1", "identityfile " + pc},
         {}},
        {"nur Schluessel",
         sshVerbindenArgumente("10.1.2.3", true, pc, "befehl"),
         {"batchmode yes", "preferredauthentications publickey", "identityfile " + pc},
         {}},
        {"ohne Schluesseldatei",
         sshVerbindenArgumente("10.1.2.3", false, "", "befehl"),
         {"batchmode no"},
         {"identityfile " + pc}},
        {"einloesen",
         sshEinloesenArgumente("10.1.2.3", einmal),
         {"batchmode yes", "preferredauthentications publickey", "identitiesonly yes",
          "identityfile " + einmal},
         {}},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        const auto zeilen = sshEinstellungen(f.argumente);
        for (const auto& z : immer) EXPECT_TRUE(hat(zeilen, z)) << z;
        for (const auto& z : f.zeilen) EXPECT_TRUE(hat(zeilen, z)) << z;
        for (const auto& z : f.nicht) EXPECT_FALSE(hat(zeilen, z)) << z;
        // ssh expands "~" itself, from the account's home.
        const std::string kh = "/.ssh/tessmar_known_hosts";
        EXPECT_TRUE(std::any_of(zeilen.begin(), zeilen.end(), [&](const std::string& z) {
            // The prefix test picks the setting, and the size check keeps the start offset passed
            // to compare from wrapping below zero.
            return z.rfind("userknownhostsfile ", 0) == 0 && z.size() > kh.size() &&
                   z.compare(z.size() - kh.size(), kh.size(), kh) == 0;
        }));
    }
    // The remote command is one argument at the end; ssh passes it on unsplit.
    EXPECT_EQ(sshVerbindenArgumente("gx", false, "", "sh -c 'a b'").back(), "sh -c 'a b'");
    // The redeeming list has no remote command, so it ends with the login target itself.
    EXPECT_EQ(sshEinloesenArgumente("gx", "/t/k").back(), "root@gx");
}

}  // namespace
}  // namespace kvl
