#include "codes/pruefwerte.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "grund/datei.h"
#include "grund/system.h"
#include "ssh/testordner.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

// Expected values computed outside this code base (Python hashlib and an
// independent Ed25519 implementation) for the code ABCD2345EFGH.
const std::string keim = "225f6c2cf84c8ba58f5e913c016d69582fd0ae2f852403b5153c0505932aa48f";
const std::string oeffentlich = "08b445f589f9327fe9644d682fb904a5c2b9a02bf0f818d43ce62e94c6e007e2";
const std::string zeile =
    "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIAi0RfWJ+TJ/6WRNaC+5BKXCuaAr8PgY1DzmLpTG4Afi";
const std::string gemeinsam = keim + "|" + oeffentlich + "|" + zeile + "|586P-PJAB-FUSY";
// RFC 8032 test 1 public key; its check characters.
const std::string rfcZeile =
    "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAINdamAGCsQq31Uv+08lkBzoO4XLz2qYjJa8CGmj3B1Ea";

std::string gross(std::string t) {
    for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return t;
}

std::string lesen(const std::string& pfad) {
    std::string t;
    EXPECT_TRUE(dateiLesen(pfad, t)) << pfad;
    return t;
}

unsigned modus(const std::string& pfad) {
    struct stat st {};
    return ::stat(pfad.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

TEST(Pruefwerte, EveryKindOfLine) {
    test::Testordner o;
    const std::string ein =
        "code abcd-2345 efgh\r\n"  // 1
        "\n"                       // 2: counts, no output
        "Code ABCD2345EFGH\n"      // 3: kinds are lower case
        "keim " +
        gross(keim) +
        "\r\n"  // 4
        "keim " +
        keim.substr(1) +
        "\n"  // 5: 63 digits
        "keim " +
        keim +
        "0\n"  // 6: 65 digits
        "keim " +
        keim.substr(1) +
        "g\n"  // 7
        "zeile " +
        rfcZeile +
        " anna@buero\n"                                     // 8
        "zeile ssh-rsa AAAAB3NzaC1yc2EAAAADAQABAAABAQC7\n"  // 9
        "code ABCD2345EFG0\n"                               // 10
        "keim\n"                                            // 11
        "zeile " +
        rfcZeile.substr(0, 60) +
        "\n"                        // 12: broken key
        "code  ABCD2345EFGH \r\n";  // 13: blanks around the code are dropped
    ASSERT_TRUE(dateiErsetzen(o / "ein.txt", ein, 0644));
    ASSERT_TRUE(dateiErsetzen(o / "aus.txt", "alt\n", 0644));
    EXPECT_EQ(pruefwerte(o.pfad()), 0);

    EXPECT_EQ(lesen(o / "aus.txt"),
              "code|ABCD2345EFGH|" + gemeinsam +
                  "\n"
                  "keim|" +
                  gemeinsam +
                  "\n"
                  "keim|-\n"
                  "keim|-\n"
                  "keim|-\n"
                  "zeile|JVJY-82PX-6Z2F\n"
                  "zeile|-\n"
                  "code|-|Der Code hat 12 Zeichen (Ziffern 2–9 und Buchstaben ohne I, L, O)\n"
                  "keim|-\n"
                  "zeile|-\n"
                  "code|ABCD2345EFGH|" +
                  gemeinsam + "\n");
    EXPECT_EQ(modus(o / "aus.txt"), 0600u);

    // Key files only for the lines that gave a seed, named by their line.
    std::vector<std::string> dateien;
    for (const auto& e : fs::directory_iterator(o.pfad()))
        if (e.path().filename().string().rfind("schluessel-", 0) == 0)
            dateien.push_back(e.path().filename().string());
    std::sort(dateien.begin(), dateien.end());
    EXPECT_EQ(dateien, (std::vector<std::string>{"schluessel-1", "schluessel-13", "schluessel-4"}));
    EXPECT_EQ(modus(o / "schluessel-4"), 0600u);
    EXPECT_NE(lesen(o / "schluessel-1"), lesen(o / "schluessel-4"));  // fresh check bytes

    if (!imPfadFinden("ssh-keygen").empty()) {
        std::string aus;
        FILE* p = ::popen(("ssh-keygen -y -f '" + o / "schluessel-4" + "'").c_str(), "r");
        ASSERT_NE(p, nullptr);
        char puffer[256];
        while (std::size_t n = std::fread(puffer, 1, sizeof puffer, p)) aus.append(puffer, n);
        ::pclose(p);
        EXPECT_EQ(aus.substr(0, zeile.size()), zeile);
    }
}

TEST(Pruefwerte, RunningTwiceGivesTheSameOutput) {
    test::Testordner o;
    ASSERT_TRUE(dateiErsetzen(o / "ein.txt", "code K7M2-PQ9X-WT3A\nkeim " + keim, 0600));
    ASSERT_EQ(pruefwerte(o.pfad()), 0);
    const std::string aus1 = lesen(o / "aus.txt"), datei1 = lesen(o / "schluessel-2");
    ASSERT_EQ(pruefwerte(o.pfad()), 0);
    EXPECT_EQ(lesen(o / "aus.txt"), aus1);
    EXPECT_NE(lesen(o / "schluessel-2"), datei1);
    EXPECT_EQ(std::count(aus1.begin(), aus1.end(), '\n'), 2);
}

TEST(Pruefwerte, EmptyAndMissingInput) {
    test::Testordner o;
    EXPECT_EQ(pruefwerte(o.pfad()), 2);
    EXPECT_FALSE(fs::exists(o / "aus.txt"));
    EXPECT_EQ(pruefwerte(o / "fehlt"), 2);

    ASSERT_TRUE(dateiErsetzen(o / "ein.txt", "", 0600));
    EXPECT_EQ(pruefwerte(o.pfad()), 0);
    EXPECT_EQ(lesen(o / "aus.txt"), "");

    fs::create_directory(o / "ordner");
    fs::create_directory(o / "ordner/ein.txt");  // not a readable file
    EXPECT_EQ(pruefwerte(o / "ordner"), 2);
    EXPECT_FALSE(fs::exists(o / "ordner/aus.txt"));
}

}  // namespace
}  // namespace kvl
