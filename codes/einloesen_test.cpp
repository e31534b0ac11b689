/*
 * Table tests for the answer line, the order in which refusals are read, the full-device sentence
 * and the failure reply written by frFehler.
 */
#include "codes/einloesen.h"

#include <gtest/gtest.h>

namespace kvl {
namespace {

TEST(Einloesen, AnswerLineIsTheLastTrimmedOkOrFehlerLine) {
    struct Fall {
        std::string ausgabe;
        std::vector<std::string> felder;
    };
    // The last match wins even when an earlier line is OK; the fifth case misses the form on every
    // line: a prefix before FEHLER, no "|" after OK, lowercase ok, and FEHLER without "|".
    const Fall faelle[] = {
        {"OK|eingetragen|anna@buero\n", {"OK", "eingetragen", "anna@buero"}},
        {"\n  FEHLER|abgelaufen \r\n", {"FEHLER", "abgelaufen"}},
        {"FEHLER|belegt\nOK|eingetragen|x\nFEHLER|ungueltig\n", {"FEHLER", "ungueltig"}},
        {"FEHLER|voll|\n", {"FEHLER", "voll", ""}},
        {"xFEHLER|belegt\nOK eingetragen\nok|x\nFEHLER\n", {}},
        {"", {}},
    };
    for (const Fall& f : faelle) EXPECT_EQ(frAntwortFelder(f.ausgabe), f.felder) << f.ausgabe;
}

TEST(Einloesen, RefusalsAreReadInTheirOrder) {
    const std::string voll2 = frMVoll("2");
    struct Fall {
        std::string ausgabe;
        std::string art;
        std::string meldungBeginn;
        bool verweigert = false;
    };
    // Cases without an answer line fall to the ssh checks: refused login, changed host key,
    // refused key file; plain connection refusal and empty output give an empty kind left to the
    // diagnosis.
    const Fall faelle[] = {
        {"FEHLER|voll|2\n", "voll", voll2},
        {"FEHLER|abgelaufen\n", "abgelaufen", "Dieser Code ist abgelaufen – er gilt 7 Tage."},
        {"FEHLER|belegt\n", "belegt", "Das GX-Gerät ist gerade beschäftigt"},
        {"FEHLER|ungueltig\n", "ungueltig", "Das GX-Gerät hat den Schlüssel dieses PCs nicht"},
        {"FEHLER|Schlüssel nicht eingetragen (/data voll?)\n", "fehler",
         "Schlüssel nicht eingetragen (/data voll?)"},
        {"FEHLER|Speicher|/data ist voll\n", "fehler", "Speicher – /data ist voll"},
        // The device's answer decides even when ssh also complained.
        {"\nroot@10.0.0.2: Permission denied (publickey).\nFEHLER|belegt\n", "belegt",
         "Das GX-Gerät ist gerade beschäftigt"},
        {"\nroot@10.0.0.2: Permission denied (publickey).\n", "code", "Dieser Code passt nicht",
         true},
        {"\n@@@@@\n@    WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!     @\n"
         "Host key verification failed.\nPermission denied\n",
         "geaendert", "Unter dieser IP meldet sich ein anderes GX-Gerät"},
        {"\nLoad key \"/h/.ssh/korvalo_freigabe_ab\": bad permissions\nPermission denied\n",
         "datei", "ssh nimmt den Einmal-Schlüssel nicht an"},
        {"\nssh: connect to host 10.0.0.2 port 22: Connection refused\n", "", ""},
        {"", "", ""},
    };
    for (const Fall& f : faelle) {
        FrAblehnung r = frAblehnung(frAntwortFelder(f.ausgabe), f.ausgabe);
        EXPECT_EQ(r.art, f.art) << f.ausgabe;
        // rfind with position 0 is a starts-with test, so an empty expected beginning accepts any
        // message.
        EXPECT_EQ(r.meldung.rfind(f.meldungBeginn, 0), 0u) << r.meldung;
        EXPECT_EQ(r.verweigert, f.verweigert) << f.ausgabe;
    }
}

TEST(Einloesen, FullDeviceNamesItsCountOrThree) {
    struct Fall {
        std::string n;
        std::string genannt;
    };
    // "0" and "12" are named as given; empty, three digits, a letter or a leading blank name the
    // limit 3.
    const Fall faelle[] = {{"2", "2"},   {"0", "0"}, {"12", "12"}, {"", "3"},
                           {"123", "3"}, {"x", "3"}, {" 2", "3"}};
    for (const Fall& f : faelle)
        EXPECT_EQ(frMVoll(f.n), "Auf diesem GX-Gerät sind schon " + f.genannt +
                                    " PCs eingetragen (höchstens 3) – am PC, der schon "
                                    "verbinden kann, unter „Dieses GX-Gerät → Ohne Passwort“ "
                                    "einen entfernen, dann einen neuen Code erstellen.")
            << f.n;
}

TEST(Einloesen, FailureReplyRepeatsTheMessageAsFehler) {
    Antwort a;
    // The reply is HTTP 200 with ok false even on failure, and the message appears under both
    // "fehler" and "meldung", with the extra fields beside them.
    frFehler(a, "voll", "kein Platz",
             {{"freigabe", "eingetragen"}, {"infos", std::vector<std::string>{"i"}}});
    EXPECT_EQ(a.status, 200);
    // Keys appear in sorted order in the body.
    EXPECT_EQ(a.koerper,
              "{\"art\":\"voll\",\"fehler\":\"kein Platz\",\"freigabe\":\"eingetragen\","
              "\"infos\":[\"i\"],\"meldung\":\"kein Platz\",\"ok\":false}");
}

}  // namespace
}  // namespace kvl
