#include "codes/pruefzeichen.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ssh/schluessel.h"

namespace kvl {
namespace {

// Expected check characters were computed outside this code:
//   echo "$KEY" | base64 -d | sha256sum | cut -c1-24
// then each of the 12 bytes mod 31 looked up in "23456789ABCDEFGHJKMNPQRSTUVWXYZ"
// by a Python one-liner, groups joined by "-".
// eigen: made by `ssh-keygen -t ed25519 -C test@kav`;
//   digest 57ffbbbbca1da37bdfc04b28... -> U933-JYAZ-88FB
// rfc: the blob of the RFC 8032 test 1 public key d75a9801...f707511a, built with
//   printf and `xxd -r -p`, base64 by `base64 -w0`;
//   digest 6db5e9b8a1bace1cdd9a7c6a... -> JVJY-82PX-6Z2F
constexpr const char* eigen =
    "AAAAC3NzaC1lZDI1NTE5AAAAIDw9vD07O9adCUE9DdnQfM0FRQItIxQ34jjN+W/R+kHe";
constexpr const char* rfc = "AAAAC3NzaC1lZDI1NTE5AAAAINdamAGCsQq31Uv+08lkBzoO4XLz2qYjJa8CGmj3B1Ea";

TEST(Pruefzeichen, BekannteWerteUndSchreibweisen) {
    const std::string e = eigen, r = rfc;
    struct Fall {
        std::string zeile;
        const char* erwartet;
    } faelle[] = {
        {"ssh-ed25519 " + e, "U933-JYAZ-88FB"},
        {"ssh-ed25519 " + e + " test@kav", "U933-JYAZ-88FB"},
        {"ssh-ed25519\t" + e + "\tkommentar mit  mehr feldern", "U933-JYAZ-88FB"},
        {"  ssh-ed25519   " + e + "  \r", "U933-JYAZ-88FB"},
        {"ssh-ed25519 " + r, "JVJY-82PX-6Z2F"},
        {"ssh-ed25519 " + r + " x", "JVJY-82PX-6Z2F"},
    };
    for (const Fall& f : faelle) EXPECT_EQ(pruefzeichen(f.zeile), f.erwartet) << f.zeile;
}

TEST(Pruefzeichen, KeineEd25519Zeile) {
    // ssh-keygen -t ecdsa / -t rsa; the rest derived from the RFC blob with
    // head -c 50, a changed type inside the blob, and 3 bytes appended.
    const char* faelle[] = {
        "ecdsa-sha2-nistp256 "
        "AAAAE2VjZHNhLXNoYTItbmlzdHAyNTYAAAAIbmlzdHAyNTYAAABBBLcEJmdjmRo/"
        "3hdS+N8AdgY2nOai0XTXYps39vT"
        "gAjA+Ym0YXRUNtZoczg4jPiP3/rn/ZWdM9TjYQl2HeATmEB8= e",
        "ssh-rsa "
        "AAAAB3NzaC1yc2EAAAADAQABAAAAgQDUq25vFMky7fgPBMS8lzrttWPMayuOYpl/"
        "DdQAL2N883fjFVrmHRNmUXO0dks"
        "eXR7q97jHQ5YSmcKhCQFU6tb61ZKP891DKPEN2wkWSajvTtbKIZdBpDmbezSwSQBM54rvXxpcr/"
        "XfO3dt4xHq83Vlds"
        "sYeWOoecfq728vdre6hQ== r",
        "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAINdamAGCsQq31Uv+08lkBzoO4XLz2qYjJa8CGmj3B1E=",
        "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAINdamAGCsQq31Uv+08lkBzoO4XLz2qYjJa8CGmj3B1EaAAAA",
        "ssh-ed25519 AAAAC3NzaC1lZDI1NTE4AAAAINdamAGCsQq31Uv+08lkBzoO4XLz2qYjJa8CGmj3B1Ea",
        // broken base64: a character outside the alphabet, one missing, URL-safe form
        "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAINdamAGCsQq31Uv!08lkBzoO4XLz2qYjJa8CGmj3B1Ea",
        "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAINdamAGCsQq31Uv+08lkBzoO4XLz2qYjJa8CGmj3B1E",
        "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAINdamAGCsQq31Uv-08lkBzoO4XLz2qYjJa8CGmj3B1Ea",
        "SSH-ED25519 AAAAC3NzaC1lZDI1NTE5AAAAINdamAGCsQq31Uv+08lkBzoO4XLz2qYjJa8CGmj3B1Ea",
        "ssh-ed25519",
        "AAAAC3NzaC1lZDI1NTE5AAAAINdamAGCsQq31Uv+08lkBzoO4XLz2qYjJa8CGmj3B1Ea",
        "",
    };
    for (const char* f : faelle) {
        EXPECT_EQ(pruefzeichen(f), "") << f;
        EXPECT_EQ(typUndSchluessel(f), "") << f;
    }
}

TEST(TypUndSchluessel, OhneKommentar) {
    const std::string e = eigen;
    EXPECT_EQ(typUndSchluessel("ssh-ed25519 " + e + " test@kav"), "ssh-ed25519 " + e);
    EXPECT_EQ(typUndSchluessel("\tssh-ed25519\t\t" + e + "\r\n"), "ssh-ed25519 " + e);
}

TEST(FrBezeichnung, HoechstensAchtundvierzigBytes) {
    const std::string lang(60, 'n');
    ::setenv("USERNAME", lang.c_str(), 1);
    std::string b = frBezeichnung();
    ::unsetenv("USERNAME");
    EXPECT_EQ(b, lang.substr(0, 48));
}

nlohmann::json listeFuer(const std::string& schluessel) {
    return {{"pruefzeichen", pruefzeichenListe(schluessel)}};
}

TEST(PruefzeichenListe, HoechstensFuenfzigOhneLueckenFuerLeerzeilen) {
    const std::string e = std::string("ssh-ed25519 ") + eigen + " a";
    const std::string r = std::string("ssh-ed25519 ") + rfc;
    std::string text;
    for (int i = 0; i < 60; ++i) text += (i % 2 ? r : e) + (i % 3 ? "\n" : "\r\n  \t\n\n");
    auto j = listeFuer(text);
    ASSERT_EQ(j["pruefzeichen"].size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(j["pruefzeichen"][i], i % 2 ? "JVJY-82PX-6Z2F" : "U933-JYAZ-88FB") << i;

    j = listeFuer("kein schluessel\r\n" + r + "\r\n\r\nssh-rsa AAAA");
    EXPECT_EQ(j["pruefzeichen"], nlohmann::json({"", "JVJY-82PX-6Z2F", ""}));
    EXPECT_EQ(listeFuer("")["pruefzeichen"], nlohmann::json::array());
    EXPECT_EQ(listeFuer(" \n\t\n")["pruefzeichen"], nlohmann::json::array());
}

}  // namespace
}  // namespace kvl
