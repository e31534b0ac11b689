/*
 * Checks the file helpers, each test in a fresh folder that SetUp makes and TearDown removes. The
 * tests cover four things: replacing a file leaves only the target behind, creating a file never
 * overwrites or follows an existing name, a TeilDatei has exactly one owner that deletes it unless
 * it was put in place, and a large TeilDatei arrives whole.
 */
#include "grund/datei.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace kvl {
namespace {

namespace fs = std::filesystem;

class Datei : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps parallel runs apart, and remove_all clears a folder left behind by
        // an earlier run with the same id.
        ordner = fs::temp_directory_path() / ("kvl-datei-" + std::to_string(::getpid()));
        fs::remove_all(ordner);
        fs::create_directory(ordner);
    }
    void TearDown() override { fs::remove_all(ordner); }
    std::string lesen(const fs::path& p) {
        std::string t;
        EXPECT_TRUE(dateiLesen(p.string(), t)) << p;
        return t;
    }
    std::size_t eintraege() {
        // Counts the folder's entries, so a stray partial file shows up as a second entry.
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(ordner), {}));
    }
    fs::path ordner;
};

TEST_F(Datei, ErsetzenLaesstNurDasZielZurueck) {
    const fs::path ziel = ordner / "ziel";
    ASSERT_TRUE(dateiErsetzen(ziel.string(), "alt\n", 0600));
    ASSERT_TRUE(dateiErsetzen(ziel.string(), "neu\n", 0644));
    EXPECT_EQ(lesen(ziel), "neu\n");
    EXPECT_EQ(fs::status(ziel).permissions(), fs::perms(0644));
    EXPECT_EQ(eintraege(), 1u);
    // The parent folder is missing, so the replace must fail, and the unchanged count of 1 shows
    // it left nothing behind.
    EXPECT_FALSE(dateiErsetzen((ordner / "fehlt" / "ziel").string(), "x", 0600));
    EXPECT_EQ(eintraege(), 1u);
}

TEST_F(Datei, NeuNieUeberEineVorhandeneDatei) {
    const fs::path da = ordner / "da";
    ASSERT_TRUE(dateiNeu(da.string(), "erste", 0600));
    EXPECT_FALSE(dateiNeu(da.string(), "zweite", 0600));
    EXPECT_EQ(lesen(da), "erste");  // the failed attempt removed nothing of it
    fs::create_symlink(da, ordner / "verweis");
    // A link to an existing file must be refused as well, and the file it points to keeps its
    // content.
    EXPECT_FALSE(dateiNeu((ordner / "verweis").string(), "dritte", 0600));
    EXPECT_EQ(lesen(da), "erste");
}

TEST_F(Datei, TeilDateiGehoertGenauEinemBesitzer) {
    const fs::path teil = ordner / "teil", ziel = ordner / "ziel";
    {
        TeilDatei a;
        ASSERT_TRUE(a.anlegen(teil));
        ASSERT_TRUE(a.schreiben("inhalt"));
        TeilDatei b(std::move(a));
        EXPECT_FALSE(a.schreiben("x"));  // moved from: owns nothing
        ASSERT_TRUE(b.abschliessen());
    }
    // b was destroyed without umbenennen or behalten, so its destructor unlinked the file.
    EXPECT_FALSE(fs::exists(teil)) << "the owner deletes a file it did not put in place";

    TeilDatei c;
    ASSERT_TRUE(c.anlegen(teil));
    ASSERT_TRUE(c.schreiben("inhalt"));
    // umbenennen refuses while the file is still open, so abschliessen must come first.
    EXPECT_FALSE(c.umbenennen(ziel)) << "still open";
    ASSERT_TRUE(c.abschliessen());
    TeilDatei d;
    d = std::move(c);
    ASSERT_TRUE(d.umbenennen(ziel));
    EXPECT_EQ(lesen(ziel), "inhalt");
    EXPECT_FALSE(fs::exists(teil));
}

// A file larger than the write-behind step, written in pieces that do not
// line up with it, arrives whole and in order.
TEST_F(Datei, GrosseTeilDateiKommtGanzAn) {
    // The content is 20 MiB + 3 bytes, written in pieces of 1 MiB + 7. The eighth piece brings the
    // total to 8 MiB + 56, which starts the first write-behind range off any piece boundary.
    std::string inhalt(20 * 1024 * 1024 + 3, '\0');
    for (std::size_t i = 0; i < inhalt.size(); ++i) inhalt[i] = static_cast<char>((i * 7919) >> 9);
    const fs::path ziel = ordner / "gross";
    TeilDatei t;
    ASSERT_TRUE(t.anlegen(ordner / "gross.teil"));
    for (std::size_t an = 0; an < inhalt.size();) {
        const std::size_t n = std::min<std::size_t>(1024 * 1024 + 7, inhalt.size() - an);
        ASSERT_TRUE(t.schreiben(inhalt.data() + an, n));
        an += n;
    }
    ASSERT_TRUE(t.abschliessen());
    ASSERT_TRUE(t.umbenennen(ziel));
    // EXPECT_TRUE on == keeps a failure from printing both 20 MiB strings.
    EXPECT_TRUE(lesen(ziel) == inhalt);
}

}  // namespace
}  // namespace kvl
