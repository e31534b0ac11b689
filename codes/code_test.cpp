#include "codes/code.h"

#include <gtest/gtest.h>

#include <vector>

namespace kvl {
namespace {

TEST(CodeNormieren, Tabelle) {
    struct Fall {
        const char* eingabe;
        const char* code;  // empty: invalid
    } faelle[] = {
        {"ABCD2345WXYZ", "ABCD2345WXYZ"},
        {"abcd2345wxyz", "ABCD2345WXYZ"},
        {"ABCD-2345-WXYZ", "ABCD2345WXYZ"},
        {"abcd 2345 wxyz", "ABCD2345WXYZ"},
        {"ABCD_2345_WXYZ", "ABCD2345WXYZ"},
        {"ABCD\xC2\xA0"
         "2345\xC2\xA0WXYZ",
         "ABCD2345WXYZ"},  // no-break spaces
        {"\tABCD\t2345 - WXYZ  ", "ABCD2345WXYZ"},
        {"ABCD.2345.WXYZ", ""},
        {"ABCD/2345/WXYZ", ""},
        {"ABCD2345\nWXYZ", ""},
        {"ABCD2345\rWXYZ", ""},
        {"ABCD2345WXY0", ""},  // 0, 1, I, L, O are not in the alphabet
        {"ABCD2345WXY1", ""},
        {"ABCD2345WXYI", ""},
        {"ABCD2345WXYL", ""},
        {"ABCD2345WXYo", ""},
        {"ABCD2345WXY", ""},               // 11 symbols
        {"ABCD2345WXYZ2", ""},             // 13 symbols
        {"ABCD2345WXY\xC3\x84", ""},       // 12 code points with an Ä
        {"ABCD2345WX\xC3\x84", ""},        // 12 bytes with an Ä
        {"ABCD2345WXY\xFF", ""},           // invalid UTF-8
        {"ABCD2345WXYZ\xE2\x80\x8B", ""},  // zero-width space is no separator
        {"", ""},
        {"- _", ""},
    };
    for (const Fall& f : faelle) {
        NormierterCode n = codeNormieren(f.eingabe);
        EXPECT_EQ(n.code, f.code) << f.eingabe;
        EXPECT_EQ(n.ok, *f.code != '\0') << f.eingabe;
    }
}

// Replays fixed byte blocks as the random source.
struct Bytefolge {
    std::vector<std::vector<unsigned char>> bloecke;
    std::size_t naechster = 0;
    bool operator()(unsigned char* ziel, std::size_t n) {
        if (naechster == bloecke.size()) return false;
        std::vector<unsigned char> b = bloecke[naechster++];
        b.resize(n, 255);
        std::copy(b.begin(), b.end(), ziel);
        return true;
    }
};

TEST(CodeNeu, SymbolAnStelleBytModulo31UndHoheBytesUebersprungen) {
    // 31 -> 0, 61 -> 30, 247 = 7*31+30 -> 30; 248 and above are skipped and the
    // rest of a block is thrown away once 12 symbols are there.
    Bytefolge q{{{0, 1, 248, 2, 31, 61, 247, 255, 10, 11, 12, 13, 14, 15, 30, 3, 4}}};
    EXPECT_EQ(codeNeu(std::ref(q)), "2342ZZCDEFGH");
    EXPECT_EQ(q.naechster, 1u);
}

TEST(CodeNeu, ZiehtNachWennFastNurHoheBytesKommen) {
    // Each block holds a single usable byte: twelve blocks are needed.
    Bytefolge q;
    for (unsigned char b = 0; b < 12; ++b) q.bloecke.push_back({250, 251, 249, b, 252});
    q.bloecke.push_back({0});
    EXPECT_EQ(codeNeu(std::ref(q)), "23456789ABCD");
    EXPECT_EQ(q.naechster, 12u);

    Bytefolge nurHoch{std::vector<std::vector<unsigned char>>(5, {255})};
    EXPECT_EQ(codeNeu(std::ref(nurHoch)), "") << "a failing source gives no code";
}

TEST(CodeNeu, AusDemSystemZufall) {
    for (int i = 0; i < 200; ++i) {
        std::string c = codeNeu();
        ASSERT_EQ(c.size(), codeLaenge);
        EXPECT_EQ(codeNormieren(c).code, c);
    }
}

TEST(CodeAnzeige, DreiGruppen) { EXPECT_EQ(codeAnzeige("ABCD2345WXYZ"), "ABCD-2345-WXYZ"); }

}  // namespace
}  // namespace kvl
