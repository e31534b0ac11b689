#include "codes/schluesseldatei.h"

#include <gtest/gtest.h>
#include <re2/re2.h>
#include <sodium.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "grund/datei.h"
#include "grund/system.h"
#include "ssh/testordner.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

Bytes32 ausHex(const std::string& hex) {
    Bytes32 b{};
    sodium_hex2bin(b.data(), b.size(), hex.data(), hex.size(), nullptr, nullptr, nullptr);
    return b;
}

std::string hex(const Bytes32& b) {
    std::string h(65, '\0');
    sodium_bin2hex(h.data(), h.size(), b.data(), b.size());
    h.pop_back();
    return h;
}

// Reads the binary body of a private-key file field by field, the way
// OpenSSH's PROTOCOL.key lays it out.
struct Leser {
    std::string d;
    std::size_t pos = 0;
    bool fehler = false;
    std::uint32_t u32() {
        if (pos + 4 > d.size()) return fehler = true, 0;
        std::uint32_t n = 0;
        for (int i = 0; i < 4; ++i) n = (n << 8) | static_cast<unsigned char>(d[pos++]);
        return n;
    }
    std::string roh(std::size_t n) {
        if (pos + n > d.size()) return fehler = true, std::string();
        std::string s = d.substr(pos, n);
        pos += n;
        return s;
    }
    std::string str() { return roh(u32()); }
};

std::string base64Zurueck(const std::string& b64) {
    std::string bin(b64.size(), '\0');
    std::size_t n = 0;
    EXPECT_EQ(
        sodium_base642bin(reinterpret_cast<unsigned char*>(bin.data()), bin.size(), b64.data(),
                          b64.size(), nullptr, &n, nullptr, sodium_base64_VARIANT_ORIGINAL),
        0);
    bin.resize(n);
    return bin;
}

struct Zerlegt {
    std::vector<std::string> zeilen;  // the base64 lines
    std::string koerper;              // decoded body
};

Zerlegt zerlegen(const std::string& datei) {
    Zerlegt z;
    std::istringstream ein(datei);
    std::string zeile, b64;
    std::vector<std::string> alle;
    while (std::getline(ein, zeile)) alle.push_back(zeile);
    EXPECT_GE(alle.size(), 3u);
    EXPECT_EQ(alle.front(), "-----BEGIN OPENSSH PRIVATE KEY-----");
    EXPECT_EQ(alle.back(), "-----END OPENSSH PRIVATE KEY-----");
    for (std::size_t i = 1; i + 1 < alle.size(); ++i) {
        z.zeilen.push_back(alle[i]);
        b64 += alle[i];
    }
    z.koerper = base64Zurueck(b64);
    return z;
}

const std::string blobKopf("\0\0\0\x0bssh-ed25519\0\0\0\x20", 19);

// RFC 8032, section 7.1, tests 1 to 3 and the 1024-byte test: seed and
// public key.
struct Rfc {
    const char* keim;
    const char* oeffentlich;
};
const Rfc rfc8032[] = {
    {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"},
    {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c"},
    {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025"},
    {"f5e5767cf153319517630f226876b86c8160cc583bc013744c6bf255f5cc0ee5",
     "278117fc144c72340f67d0f2316e8386ceffbf2b2428c9c51fef7c597f1d426e"},
};

TEST(Einmalschluessel, SeedGivesTheRfc8032PublicKey) {
    for (const Rfc& f : rfc8032) {
        OpensshSchluessel k = opensshDatei(ausHex(f.keim), einmalKommentar);
        EXPECT_EQ(hex(k.oeffentlich), f.oeffentlich) << f.keim;
        EXPECT_EQ(hex(oeffentlichAusKeim(ausHex(f.keim))), f.oeffentlich) << f.keim;
        EXPECT_EQ(k.zeile, ed25519Zeile(k.oeffentlich));
    }
}

TEST(Einmalschluessel, SeedOfACodeIsShaOfLabelAndCode) {
    EXPECT_EQ(keimEtikett.size(), 26u);
    EXPECT_EQ(keimEtikett.back(), '\n');
    // Known answer computed outside this code base; the device program must
    // give the same seed for the same code.
    EXPECT_EQ(hex(freigabeKeim("ABCD2345EFGH")),
              "225f6c2cf84c8ba58f5e913c016d69582fd0ae2f852403b5153c0505932aa48f");
    EXPECT_NE(freigabeKeim("ABCD2345EFGH"), freigabeKeim("ABCD2345EFGJ"));
}

TEST(Einmalschluessel, PublicKeyLine) {
    EXPECT_EQ(ed25519Zeile(ausHex(rfc8032[0].oeffentlich)),
              "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAINdamAGCsQq31Uv+08lkBzoO4XLz2qYjJa8CGmj3B1Ea");
    // Every one-time key passes the device page's pattern for such keys.
    for (const char* code : {"222222222222", "ZZZZZZZZZZZZ", "K7M2PQ9XWT3A"}) {
        std::string z = opensshDatei(freigabeKeim(code), einmalKommentar).zeile;
        EXPECT_EQ(z.size(), 80u);
        EXPECT_TRUE(RE2::FullMatch(z, "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAI[A-Za-z0-9+/]{43}"))
            << z;
    }
}

TEST(Einmalschluessel, FileLayoutFieldByField) {
    struct Fall {
        std::string kommentar;
        std::size_t polster;  // padding bytes expected
    };
    const Fall faelle[] = {
        {"korvalo freigabe", 5},  // 147 bytes before padding
        {"abcde", 0},             // 136: already a multiple of 8
        {"abcdef", 7},
        {"", 5},
    };
    const Bytes32 keim = ausHex(rfc8032[1].keim);
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.kommentar);
        OpensshSchluessel k = opensshDatei(keim, f.kommentar);
        Zerlegt z = zerlegen(k.datei);
        ASSERT_FALSE(z.zeilen.empty());
        for (std::size_t i = 0; i + 1 < z.zeilen.size(); ++i) EXPECT_EQ(z.zeilen[i].size(), 70u);
        EXPECT_LE(z.zeilen.back().size(), 70u);
        EXPECT_FALSE(z.zeilen.back().empty());
        EXPECT_EQ(k.datei.back(), '\n');
        EXPECT_EQ(k.datei.find("\n\n"), std::string::npos);
        EXPECT_EQ(k.datei.find('\r'), std::string::npos);

        Leser l{z.koerper};
        EXPECT_EQ(l.roh(15), std::string("openssh-key-v1\0", 15));
        EXPECT_EQ(l.str(), "none");
        EXPECT_EQ(l.str(), "none");
        EXPECT_EQ(l.str(), "");
        EXPECT_EQ(l.u32(), 1u);
        const std::string blob = l.str();
        EXPECT_EQ(blob.size(), 51u);
        EXPECT_EQ(blob.substr(0, 19), blobKopf);
        EXPECT_EQ(l.pos + 4, 98u);  // 98 bytes in front of the private data
        Leser p{l.str()};
        EXPECT_EQ(l.pos, z.koerper.size());
        EXPECT_FALSE(l.fehler);

        EXPECT_EQ(p.d.size() % 8, 0u);
        EXPECT_EQ(p.d.size(), 131 + f.kommentar.size() + f.polster);
        const std::string pruef1 = p.roh(4);
        EXPECT_EQ(p.roh(4), pruef1);
        EXPECT_EQ(p.str(), "ssh-ed25519");
        const std::string pub = p.str();
        EXPECT_EQ(blob.substr(19), pub);
        EXPECT_EQ(pub, std::string(k.oeffentlich.begin(), k.oeffentlich.end()));
        const std::string geheim = p.str();
        ASSERT_EQ(geheim.size(), 64u);
        EXPECT_EQ(geheim.substr(0, 32), std::string(keim.begin(), keim.end()));
        EXPECT_EQ(geheim.substr(32), pub);
        EXPECT_EQ(p.str(), f.kommentar);
        std::string polster = p.roh(p.d.size() - p.pos);
        EXPECT_EQ(polster.size(), f.polster);
        for (std::size_t i = 0; i < polster.size(); ++i)
            EXPECT_EQ(static_cast<unsigned char>(polster[i]), i + 1);
        EXPECT_FALSE(p.fehler);
    }
}

TEST(Einmalschluessel, TwoFilesOfOneSeedDifferOnlyInTheCheckBytes) {
    const Bytes32 keim = freigabeKeim("K7M2PQ9XWT3A");
    OpensshSchluessel a = opensshDatei(keim, einmalKommentar);
    OpensshSchluessel b = opensshDatei(keim, einmalKommentar);
    EXPECT_EQ(a.zeile, b.zeile);
    EXPECT_NE(a.datei, b.datei);
    std::string ka = zerlegen(a.datei).koerper, kb = zerlegen(b.datei).koerper;
    ASSERT_EQ(ka.size(), kb.size());
    // The private section's data begins at offset 98: its first 8 bytes are
    // the two check words.
    for (std::size_t i = 0; i < ka.size(); ++i) {
        if (i < 98 || i >= 106) {
            EXPECT_EQ(ka[i], kb[i]) << i;
        }
    }
}

std::string ausfuehren(const std::string& befehl) {
    std::string aus;
    FILE* p = ::popen(befehl.c_str(), "r");
    if (!p) return aus;
    char puffer[512];
    while (std::size_t n = std::fread(puffer, 1, sizeof puffer, p)) aus.append(puffer, n);
    ::pclose(p);
    return aus;
}

TEST(Einmalschluessel, SshKeygenReadsTheFile) {
    if (imPfadFinden("ssh-keygen").empty()) GTEST_SKIP() << "ssh-keygen missing";
    test::Testordner o;
    for (const char* kommentar : {"korvalo freigabe", "abcde"}) {
        OpensshSchluessel k = opensshDatei(freigabeKeim("ABCD2345EFGH"), kommentar);
        const std::string pfad = o / "schluessel";
        ASSERT_TRUE(dateiErsetzen(pfad, k.datei, 0600));
        std::string aus = ausfuehren("ssh-keygen -y -f '" + pfad + "' 2>&1");
        // Newer versions append the file's comment to the line.
        EXPECT_EQ(aus.substr(0, 80), k.zeile) << aus;
    }
}

TEST(Einmalschluessel, OneTimeFileIsWrittenAndDeletedByItsOwner) {
    test::Testordner o;
    const std::string ssh = o / "heim/.ssh";  // missing: created with 0700
    std::string pfad;
    {
        std::optional<EinmalDatei> d = EinmalDatei::anlegen(ssh, freigabeKeim("ABCD2345EFGH"));
        ASSERT_TRUE(d.has_value());
        pfad = d->pfad();
        EXPECT_TRUE(
            RE2::FullMatch(fs::path(pfad).filename().string(), "korvalo_freigabe_[0-9a-f]{16}"));
        struct stat st {};
        ASSERT_EQ(::stat(pfad.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        ASSERT_EQ(::stat(ssh.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        std::string inhalt;
        ASSERT_TRUE(dateiLesen(pfad, inhalt));
        EXPECT_EQ(zerlegen(inhalt).koerper.find(blobKopf), 43u);  // the public key blob

        EinmalDatei bewegt = std::move(*d);  // ownership moves, the file stays
        d.reset();
        EXPECT_TRUE(fs::exists(pfad));
        bewegt.loeschen();
        EXPECT_FALSE(fs::exists(pfad));
        bewegt.loeschen();
    }
    {
        std::optional<EinmalDatei> d = EinmalDatei::anlegen(ssh, freigabeKeim("ABCD2345EFGH"));
        ASSERT_TRUE(d.has_value());
        EXPECT_NE(d->pfad(), pfad);  // fresh name every time
        pfad = d->pfad();
    }
    EXPECT_FALSE(fs::exists(pfad));
    EXPECT_TRUE(fs::is_empty(ssh));
}

TEST(Einmalschluessel, ExclusiveCreationLeavesAnExistingFileAlone) {
    test::Testordner o;
    const std::string pfad = o / "da";
    ASSERT_TRUE(dateiErsetzen(pfad, "alt", 0644));
    EXPECT_FALSE(dateiNeu(pfad, "neu", 0600));
    std::string inhalt;
    ASSERT_TRUE(dateiLesen(pfad, inhalt));
    EXPECT_EQ(inhalt, "alt");
    fs::create_symlink(o / "ziel", o / "verweis");
    EXPECT_FALSE(dateiNeu(o / "verweis", "neu", 0600));
    EXPECT_FALSE(fs::exists(o / "ziel"));
    // A folder that cannot take the file: no file, false.
    EXPECT_FALSE(dateiNeu(o / "fehlt/datei", "neu", 0600));
}

TEST(Einmalschluessel, LeftoversOlderThanTwoMinutesAreRemoved) {
    test::Testordner o;
    struct Fall {
        std::string name;
        enum { Datei, Ordner, Verweis } art;
        int alterSek;
        bool bleibt;
    };
    const std::string lang64(64, 'a');
    const Fall faelle[] = {
        {"korvalo_freigabe_0123456789abcdef", Fall::Datei, 121, false},
        {"korvalo_freigabe_" + lang64, Fall::Datei, 3600, false},
        {"korvalo_freigabe_fedcba9876543210", Fall::Datei, 119, true},
        {"korvalo_freigabe_aa", Fall::Ordner, 3600, true},
        {"korvalo_freigabe_bb", Fall::Verweis, 3600, true},
        {"korvalo_freigabe_cc.pub", Fall::Datei, 3600, true},
        {"korvalo_freigabe_" + lang64 + "b", Fall::Datei, 3600, true},
        {"korvalo_freigabe_", Fall::Datei, 3600, true},
        {"korvalo_ed25519", Fall::Datei, 3600, true},
    };
    const auto nun = fs::file_time_type::clock::now();
    ASSERT_TRUE(dateiErsetzen(o / "ziel", "x", 0600));
    fs::last_write_time(o / "ziel", nun - std::chrono::hours(1));
    for (const Fall& f : faelle) {
        const std::string p = o / f.name;
        if (f.art == Fall::Datei) {
            ASSERT_TRUE(dateiErsetzen(p, "x", 0600));
        }
        if (f.art == Fall::Ordner) fs::create_directory(p);
        if (f.art == Fall::Verweis) fs::create_symlink(o / "ziel", p);
        if (f.art != Fall::Verweis) fs::last_write_time(p, nun - std::chrono::seconds(f.alterSek));
    }
    freigabeReste(o.pfad());
    for (const Fall& f : faelle)
        EXPECT_EQ(fs::exists(fs::symlink_status(o / f.name)), f.bleibt) << f.name;
    EXPECT_TRUE(fs::exists(o / "ziel"));
    freigabeReste(o / "fehlt");  // an unreadable folder is no error
}

}  // namespace
}  // namespace kvl
