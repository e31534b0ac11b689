/*
 * Drives the customer archive's upload and commands against a temporary archive root and home, and
 * checks replies, status codes and what lies on disk afterwards. SpeicherAnfrage plays the front,
 * handing out a body in seven-byte pieces that may stop before the declared length. The ArchivTest
 * fixture points KVL_ARCHIV at its root, unsets XDG_CONFIG_HOME and XDG_DOCUMENTS_DIR, and
 * restores all three afterwards; ablegen and befehl run one call and merge the HTTP status into
 * the parsed body. The tests cover name rules, size and gzip checks, interrupted uploads,
 * replacement, listing, marking, deletion, disk failures and the choice of the archive root.
 */
#include "launcher/archiv.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "grund/datei.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Equals the upload limit, so a declared length of gib passes the size check and gib + 1 is
// refused with 413.
constexpr std::uint64_t gib = 1073741824;
// The two gzip identification bytes that an upload must start with before anything is created on
// disk.
const std::string gzip = "\x1f\x8b";
const std::string unvollstaendig = "Sicherung nicht vollständig abgelegt (Platz auf dem PC?)";

// An upload as the front hands it over: headers, the declared length and a
// body that may end (the connection broke) before the declared length.
class SpeicherAnfrage final : public Anfrage {
  public:
    SpeicherAnfrage(std::map<std::string, std::string> kopf, std::optional<std::uint64_t> laenge,
                    std::string koerper)
        : kopf_(std::move(kopf)), laenge_(laenge), koerper_(std::move(koerper)) {}
    std::string_view methode() const override { return "POST"; }
    std::string_view ziel() const override { return "/api/archiv-ablegen"; }
    std::string kopf(std::string_view name) const override {
        auto it = kopf_.find(std::string(name));
        return it == kopf_.end() ? std::string() : it->second;
    }
    std::optional<std::uint64_t> laenge() const override { return laenge_; }
    // Never more than 7 bytes per call, so the archive's read loops must cope with short reads;
    // once the body is used up it returns 0, which the archive takes as a broken connection even
    // when the declared length is larger.
    std::size_t lesen(char* ziel, std::size_t max) override {
        // Small pieces, as a socket delivers them.
        std::size_t n = std::min({max, koerper_.size() - pos_, std::size_t{7}});
        std::copy_n(koerper_.data() + pos_, n, ziel);
        pos_ += n;
        return n;
    }
    // How much of the body the archive consumed, so a test can confirm that a failed upload still
    // read everything it was offered.
    std::size_t gelesen() const { return pos_; }

  private:
    std::map<std::string, std::string> kopf_;
    std::optional<std::uint64_t> laenge_;
    std::string koerper_;
    std::size_t pos_ = 0;
};

// "<fehlt>" stands in for a missing file, so a comparison with expected contents fails with a
// readable value.
std::string inhalt(const std::string& pfad) {
    std::string s;
    return dateiLesen(pfad, s) ? s : "<fehlt>";
}

void schreiben(const std::string& pfad, const std::string& text) {
    // ASSERT inside a void helper only returns from this helper; the calling test goes on after a
    // failed write.
    ASSERT_TRUE(dateiErsetzen(pfad, text, 0644)) << pfad;
}

// Names below a folder, sorted, for "nothing else is there".
std::vector<std::string> namenIn(const std::string& ordner) {
    std::vector<std::string> namen;
    std::error_code ec;
    // On error the iterator starts at the end, so a missing folder gives an empty list and
    // compares equal to an empty folder.
    for (const auto& e : fs::directory_iterator(ordner, ec))
        namen.push_back(e.path().filename().string());
    std::sort(namen.begin(), namen.end());
    return namen;
}

// A private archive root (KVL_ARCHIV) and home; the environment variables
// the archive reads are restored afterwards.
class ArchivTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the six Xs in place, so the name must be a writable array.
        char muster[] = "/tmp/kvl-archiv-XXXXXX";
        ASSERT_NE(mkdtemp(muster), nullptr);
        basis_ = muster;
        root = basis_ + "/archiv";
        s.heim = basis_ + "/heim";
        ASSERT_TRUE(ordnerAnlegen(s.heim, 0700));
        // Saves and unsets every variable that steers the archive root so the host environment
        // cannot leak in, then points KVL_ARCHIV at the private root.
        for (const char* name : {"KVL_ARCHIV", "XDG_CONFIG_HOME", "XDG_DOCUMENTS_DIR"}) {
            if (const char* w = getenv(name)) vorher_[name] = w;
            unsetenv(name);
        }
        setenv("KVL_ARCHIV", root.c_str(), 1);
    }
    // Puts each variable back as it was before SetUp: set to its saved value, or unset when it had
    // none.
    void TearDown() override {
        for (const char* name : {"KVL_ARCHIV", "XDG_CONFIG_HOME", "XDG_DOCUMENTS_DIR"}) {
            auto it = vorher_.find(name);
            if (it == vorher_.end())
                unsetenv(name);
            else
                setenv(name, it->second.c_str(), 1);
        }
        std::error_code ec;
        // The error_code form keeps a failed cleanup from throwing out of TearDown.
        fs::remove_all(basis_, ec);
    }

    json ablegen(const std::string& geraet, const std::string& datei,
                 std::optional<std::uint64_t> laenge, const std::string& koerper) {
        SpeicherAnfrage q({{"X-Geraet", geraet}, {"X-Datei", datei}}, laenge, koerper);
        Antwort a;
        archivAblegen(s, q, a);
        return antwort(a);
    }
    json befehl(void (*b)(Starter&, Antwort&, const Felder&), const Felder& f) {
        Antwort a;
        b(s, a, f);
        return antwort(a);
    }
    // Merges the HTTP status into the parsed body under "status", so j.size() counts it as one
    // key; a body that is not valid JSON makes parse throw.
    static json antwort(const Antwort& a) {
        json j = json::parse(a.koerper);
        j["status"] = a.status;
        return j;
    }

    Starter s;
    std::string basis_, root;
    std::map<std::string, std::string> vorher_;
};

// Each name pair is uploaded, then marked and deleted; accepted pairs must give 200 from all three
// calls, refused ones 400 with the name message from each.
TEST_F(ArchivTest, NamenVonGeraetUndDatei) {
    struct Fall {
        std::string geraet, datei;
        bool angenommen;
    };
    // Forty characters before the date suffix are accepted and forty-one are not; device names
    // allow 32 characters but not 33.
    const std::string name40(40, 'a');
    const Fall faelle[] = {
        {"abc", "sicherung_2024-05-01_1230.tgz", true},
        {"abc", "sicherung_2024-05-01_123045.tgz", true},
        {"gx-0a1b", "a_2024-05-01_0000.tgz", true},
        {std::string(32, 'x'), name40 + "_2024-05-01_1230.tgz", true},
        {"abc", "sicherung_2024-05-01_12.tgz", false},
        {"abc", "sicherung_2024-05-01_12304.tgz", false},
        {"abc", "sicherung_2024-5-01_1230.tgz", false},
        {"abc", "Sicherung_2024-05-01_1230.tgz", false},
        {"abc", "sicherung_2024-05-01_1230.TGZ", false},
        {"abc", name40 + "a_2024-05-01_1230.tgz", false},
        {"abc", "_2024-05-01_1230.tgz", false},
        {"abc", "sicherung_2024-05-01_1230.tgz.wichtig", false},
        {"abc", "sicherung_2024-05-01_1230.tgz.teil-1", false},
        {"abc", "../sicherung_2024-05-01_1230.tgz", false},
        {"abc", "x/sicherung_2024-05-01_1230.tgz", false},
        {"abc", "", false},
        {"", "sicherung_2024-05-01_1230.tgz", false},
        {"..", "sicherung_2024-05-01_1230.tgz", false},
        {"a/b", "sicherung_2024-05-01_1230.tgz", false},
        {"a\\b", "sicherung_2024-05-01_1230.tgz", false},
        {"ABC", "sicherung_2024-05-01_1230.tgz", false},
        {std::string(33, 'x'), "sicherung_2024-05-01_1230.tgz", false},
    };
    const std::string koerper = gzip + "inhalt";
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.geraet + " / " + f.datei);
        // The declared length matches the body and the body starts with the gzip bytes, so only
        // the name checks can refuse.
        json j = ablegen(f.geraet, f.datei, koerper.size(), koerper);
        if (f.angenommen) {
            EXPECT_EQ(j["status"], 200);
            EXPECT_EQ(j["datei"], f.datei);
            EXPECT_EQ(inhalt(root + "/" + f.geraet + "/" + f.datei), koerper);
            // Only the final file remains in the device folder: no partial ".teil-" file is left
            // behind.
            EXPECT_EQ(namenIn(root + "/" + f.geraet), std::vector<std::string>{f.datei});
        } else {
            EXPECT_EQ(j["status"], 400);
            EXPECT_EQ(j["meldung"], "ungültiger Name");
        }
        // The other commands apply the same name rules.
        json w = befehl(archivWichtig, {{"g", f.geraet}, {"n", f.datei}, {"an", "1"}});
        // Runs after marking, so for accepted names it removes both the backup and its marker,
        // leaving the device folder empty.
        json weg = befehl(archivWeg, {{"g", f.geraet}, {"n", f.datei}});
        EXPECT_EQ(w["status"], f.angenommen ? 200 : 400);
        EXPECT_EQ(weg["status"], f.angenommen ? 200 : 400);
    }
    // Only the accepted device folders were created; every backup is deleted.
    EXPECT_EQ(namenIn(root), (std::vector<std::string>{"abc", "gx-0a1b", std::string(32, 'x')}));
    for (const char* g : {"abc", "gx-0a1b"}) EXPECT_TRUE(namenIn(root + "/" + g).empty()) << g;
}

// The size check comes before the gzip check, so a one-byte body is refused with 413 even though
// it is not gzip either.
TEST_F(ArchivTest, GroesseUndGzipKennung) {
    struct Fall {
        const char* was;
        std::optional<std::uint64_t> laenge;
        std::string koerper;
        int status;
        std::string meldung;
    };
    const std::string zu = "Sicherung fehlt oder ist zu groß";
    const Fall faelle[] = {
        {"ohne Laenge", std::nullopt, gzip + "x", 413, zu},
        {"leer", 0, "", 413, zu},
        {"ein Byte", 1, "\x1f", 413, zu},
        {"1 GiB + 1", gib + 1, gzip + "x", 413, zu},
        {"zwei Bytes, kein gzip", 2, "PK", 400, "keine Sicherung (.tgz)"},
        {"nur ein gzip-Byte", 2, "\x1f", 400, "keine Sicherung (.tgz)"},
        {"Text", 9, "kein gzip", 400, "keine Sicherung (.tgz)"},
        // 1 GiB passes the size check; this body ends early, so it is incomplete.
        {"1 GiB, abgebrochen", gib, gzip + "abc", 500, unvollstaendig},
        {"zwei Bytes", 2, gzip, 200, ""},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.was);
        // The same file name is used for every case, so the last, successful case decides what the
        // file holds afterwards.
        json j = ablegen("abc", "s_2024-05-01_1230.tgz", f.laenge, f.koerper);
        EXPECT_EQ(j["status"], f.status);
        // The 400 and 413 refusals happen before the device folder is made, so the root must not
        // exist; this holds only because all of them come before the 500 case in the array, which
        // fails after the folder exists and must leave it empty.
        if (f.status != 200) {
            EXPECT_EQ(j["meldung"], f.meldung);
            // Refused before the folder is made: nothing is left behind.
            if (f.status != 500)
                EXPECT_FALSE(fs::exists(root));
            else
                EXPECT_TRUE(namenIn(root + "/abc").empty());
        }
    }
    // A two-byte body holding only the gzip bytes is the smallest backup accepted.
    EXPECT_EQ(inhalt(root + "/abc/s_2024-05-01_1230.tgz"), gzip);
}

TEST_F(ArchivTest, AbgebrochenesHochladenLaesstNichtsZurueck) {
    const std::string datei = "s_2024-05-01_1230.tgz";
    const std::string alt = gzip + "alte vollstaendige Sicherung";
    // A complete older copy under the final name, which the failed upload below must not touch.
    ASSERT_EQ(ablegen("abc", datei, alt.size(), alt)["status"], 200);

    std::string neu = gzip + std::string(998, 'n');
    // Declares 1000 bytes but delivers only 500, as a broken connection would.
    SpeicherAnfrage q({{"X-Geraet", "abc"}, {"X-Datei", datei}}, 1000, neu.substr(0, 500));
    Antwort a;
    archivAblegen(s, q, a);
    json j = antwort(a);
    EXPECT_EQ(j["status"], 500);
    EXPECT_EQ(j["meldung"], unvollstaendig);
    // All 500 delivered bytes were consumed before the failure reply was built.
    EXPECT_EQ(q.gelesen(), 500u);
    // The partial file of the failed attempt is gone and the old copy is unchanged.
    EXPECT_EQ(namenIn(root + "/abc"), std::vector<std::string>{datei});
    EXPECT_EQ(inhalt(root + "/abc/" + datei), alt);

    // Left-overs of attempts that died with the launcher are removed by the
    // next upload of the same backup; those of other backups stay.
    schreiben(root + "/abc/" + datei + ".teil-0011223344556677", "halb");
    // A name ending right after ".teil-" is removed too, because only the prefix of the backup
    // name plus ".teil-" is compared.
    schreiben(root + "/abc/" + datei + ".teil-", "halb");
    // Left-overs of a different backup share the folder but not the prefix, so they survive the
    // next upload.
    schreiben(root + "/abc/t_2024-05-01_1230.tgz.teil-aa", "anderer");
    // This upload removes the matching left-overs before it creates its own partial file.
    j = ablegen("abc", datei, neu.size(), neu);
    EXPECT_EQ(j["status"], 200);
    EXPECT_EQ(inhalt(root + "/abc/" + datei), neu);
    EXPECT_EQ(namenIn(root + "/abc"),
              (std::vector<std::string>{datei, "t_2024-05-01_1230.tgz.teil-aa"}));
}

TEST_F(ArchivTest, GleicherNameErsetztDieAlteKopieUndBehaeltDieMarke) {
    const std::string datei = "s_2024-05-01_1230.tgz";
    ASSERT_EQ(ablegen("abc", datei, 5, gzip + "eins")["status"], 200);
    ASSERT_EQ(befehl(archivWichtig, {{"g", "abc"}, {"n", datei}, {"an", "1"}})["status"], 200);
    // Declares 9 bytes but offers more: only the declared length is copied and the surplus bytes
    // are never read.
    json j = ablegen("abc", datei, 9, gzip + "zweiteXY" + "ueberzaehlig");
    EXPECT_EQ(j["status"], 200);
    EXPECT_EQ(inhalt(root + "/abc/" + datei), gzip + "zweiteX");  // at most the declared length
    // The marker is a separate file next to the backup, so the rename over the old copy leaves it
    // in place.
    json liste = befehl(archiv, {{"g", "abc"}});
    EXPECT_EQ(liste["dateien"], json::array({datei}));
    EXPECT_EQ(liste["wichtig"], json::array({datei}));
}

TEST_F(ArchivTest, ListeZeigtNurVollstaendigeSicherungen) {
    const std::string g = root + "/abc/";
    ASSERT_TRUE(ordnerAnlegen(g, 0755));
    // Only regular files with valid backup names are listed: "notiz.txt", the upper-case name and
    // the partial upload fail the name rule, and the marker whose backup is missing is not
    // reported as important.
    for (const char* n : {"b_2024-05-02_1230.tgz", "a_2024-05-01_123045.tgz",
                          "a_2024-05-01_1230.tgz", "b_2024-05-02_1230.tgz.wichtig",
                          "weg_2024-01-01_0000.tgz.wichtig",    // its backup is gone
                          "c_2024-05-03_1230.tgz.teil-abcdef",  // an upload in progress
                          "notiz.txt", "C_2024-05-03_1230.tgz"})
        schreiben(g + n, "x");
    // A folder carrying a valid backup name is not a regular file and stays out of the list.
    ASSERT_TRUE(ordnerAnlegen(g + "ordner_2024-05-01_1230.tgz", 0755));
    // The link points at a listed backup yet is excluded, because the type is taken from the link
    // itself, not from its target.
    ASSERT_EQ(symlink("a_2024-05-01_1230.tgz", (g + "link_2024-05-01_1230.tgz").c_str()), 0);
    // A FIFO with a backup name is not a regular file either; it is never opened, only its type is
    // checked.
    ASSERT_EQ(mkfifo((g + "fifo_2024-05-01_1230.tgz").c_str(), 0644), 0);
    // A marker counts whatever it is, as long as its backup is listed.
    ASSERT_TRUE(ordnerAnlegen(g + "a_2024-05-01_1230.tgz.wichtig", 0755));

    json j = befehl(archiv, {{"g", "abc"}});
    EXPECT_EQ(j["status"], 200);
    EXPECT_EQ(j["ordner"], root);
    // Byte order places the name ending in "1230.tgz" before the one ending in "123045.tgz", since
    // '.' sorts before '4'.
    EXPECT_EQ(j["dateien"], json::array({"a_2024-05-01_1230.tgz", "a_2024-05-01_123045.tgz",
                                         "b_2024-05-02_1230.tgz"}));
    EXPECT_EQ(j["wichtig"], json::array({"a_2024-05-01_1230.tgz", "b_2024-05-02_1230.tgz"}));
}

TEST_F(ArchivTest, ListeOhneOrdner) {
    struct Fall {
        std::string g;
        int status;
    };
    // An empty device name is valid and lists nothing; a folder that does not exist gives empty
    // lists too; names breaking the rules give 400.
    const Fall faelle[] = {{"", 200}, {"gibtsnicht", 200}, {"..", 400}, {"a/b", 400}};
    ASSERT_TRUE(ordnerAnlegen(root, 0755));
    // A backup lying directly in the root is never listed, because only a device folder is read.
    schreiben(root + "/x_2024-05-01_1230.tgz", "liegt im Wurzelordner");
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.g);
        json j = befehl(archiv, {{"g", f.g}});
        EXPECT_EQ(j["status"], f.status);
        if (f.status == 200) {
            EXPECT_EQ(j["ordner"], root);
            EXPECT_EQ(j["dateien"], json::array());
            EXPECT_EQ(j["wichtig"], json::array());
        } else {
            EXPECT_EQ(j["meldung"], "ungültiger Name");
        }
    }
}

// The cases run in order, each on the state the previous one left; markeDanach is whether the
// marker of "da" exists after that step.
TEST_F(ArchivTest, MarkierenUndLoeschen) {
    const std::string da = "da_2024-05-01_1230.tgz", fehlt = "fehlt_2024-05-01_1230.tgz";
    ASSERT_EQ(ablegen("abc", da, 3, gzip + "x")["status"], 200);
    const std::string marke = root + "/abc/" + da + ".wichtig";
    struct Fall {
        const char* was;
        void (*b)(Starter&, Antwort&, const Felder&);
        Felder f;
        int status;
        std::string meldung;
        bool markeDanach;
    };
    const Fall faelle[] = {
        {"fehlende markieren",
         archivWichtig,
         {{"g", "abc"}, {"n", fehlt}, {"an", "1"}},
         404,
         "nicht im Kundenarchiv",
         false},
        {"fehlende entmarken",
         archivWichtig,
         {{"g", "abc"}, {"n", fehlt}, {"an", "0"}},
         200,
         "",
         false},
        {"markieren", archivWichtig, {{"g", "abc"}, {"n", da}, {"an", "1"}}, 200, "", true},
        {"nochmal markieren", archivWichtig, {{"g", "abc"}, {"n", da}, {"an", "1"}}, 200, "", true},
        {"an = ja entmarkt",
         archivWichtig,
         {{"g", "abc"}, {"n", da}, {"an", "ja"}},
         200,
         "",
         false},
        {"ohne an entmarkt", archivWichtig, {{"g", "abc"}, {"n", da}}, 200, "", false},
        {"wieder markieren", archivWichtig, {{"g", "abc"}, {"n", da}, {"an", "1"}}, 200, "", true},
        {"fehlende loeschen", archivWeg, {{"g", "abc"}, {"n", fehlt}}, 200, "", true},
        {"im fehlenden Ordner", archivWeg, {{"g", "leer"}, {"n", da}}, 200, "", true},
        {"loeschen", archivWeg, {{"g", "abc"}, {"n", da}}, 200, "", false},
        {"nochmal loeschen", archivWeg, {{"g", "abc"}, {"n", da}}, 200, "", false},
    };
    // Only "an" = "1" marks; any other value, or none, removes the marker, and unmarking or
    // deleting something absent still answers 200.
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.was);
        json j = befehl(f.b, f.f);
        EXPECT_EQ(j["status"], f.status);
        if (f.status != 200) {
            EXPECT_EQ(j["meldung"], f.meldung);
        }
        EXPECT_EQ(fs::exists(marke), f.markeDanach);
        // A success holds "ok" and the merged "status"; a refusal adds "meldung".
        EXPECT_EQ(j.size(), f.status == 200 ? 2u : 3u);  // nothing beyond ok (and meldung)
    }
    // The final deletion removed both the backup and its marker.
    EXPECT_TRUE(namenIn(root + "/abc").empty());
}

// remove() fails on a non-empty folder and reports it through the error code, which archivWeg
// turns into 500.
TEST_F(ArchivTest, NichtLoeschbareSicherungMeldetFehler) {
    // A non-empty folder under a backup's name cannot be removed.
    const std::string n = "s_2024-05-01_1230.tgz";
    ASSERT_TRUE(ordnerAnlegen(root + "/abc/" + n + "/inhalt", 0755));
    json j = befehl(archivWeg, {{"g", "abc"}, {"n", n}});
    EXPECT_EQ(j["status"], 500);
    EXPECT_EQ(j["meldung"], "nicht entfernt");
    // It still counts as present for marking; a folder in the marker's place
    // cannot be written.
    EXPECT_EQ(befehl(archivWichtig, {{"g", "abc"}, {"n", n}, {"an", "1"}})["status"], 200);
    // Removes the marker that just succeeded so that a folder can take its place.
    ASSERT_TRUE(fs::remove(root + "/abc/" + n + ".wichtig"));
    ASSERT_TRUE(ordnerAnlegen(root + "/abc/" + n + ".wichtig/x", 0755));
    // Opening a folder for writing fails, so leereDateiSchreiben reports the marker as not saved.
    j = befehl(archivWichtig, {{"g", "abc"}, {"n", n}, {"an", "1"}});
    EXPECT_EQ(j["status"], 500);
    EXPECT_EQ(j["meldung"], "nicht gespeichert");
}

// With the root being a file the device folder cannot be made, and the file must be left exactly
// as it was.
TEST_F(ArchivTest, GeraeteordnerNichtAnlegbar) {
    // The archive root is a file: no device folder below it.
    schreiben(root, "kein Ordner");
    json j = ablegen("abc", "s_2024-05-01_1230.tgz", 3, gzip + "x");
    EXPECT_EQ(j["status"], 500);
    EXPECT_EQ(j["meldung"], "Ordner des Kundenarchivs nicht anlegbar");
    EXPECT_EQ(inhalt(root), "kein Ordner");
}

TEST_F(ArchivTest, ZielIstEinOrdner) {
    // The rename cannot replace a folder: the upload fails and leaves no
    // partial file.
    const std::string n = "s_2024-05-01_1230.tgz";
    ASSERT_TRUE(ordnerAnlegen(root + "/abc/" + n + "/inhalt", 0755));
    // The partial file was written completely, but renaming it over a non-empty folder fails; the
    // partial file is deleted again, so only the folder remains.
    json j = ablegen("abc", n, 3, gzip + "x");
    EXPECT_EQ(j["status"], 500);
    EXPECT_EQ(j["meldung"], "Sicherung nicht abgelegt");
    EXPECT_EQ(namenIn(root + "/abc"), std::vector<std::string>{n});
}

// The cases expect: KVL_ARCHIV taken verbatim, trailing slash included; otherwise the last
// XDG_DOCUMENTS_DIR line of user-dirs.dirs when it is absolute or starts with "$HOME/"; that file
// found under XDG_CONFIG_HOME when set; the XDG_DOCUMENTS_DIR variable only without a usable file
// entry and only when absolute; else Documents in the home folder.
TEST_F(ArchivTest, WurzelordnerUndDokumente) {
    struct Fall {
        const char* was;
        std::string kvlArchiv, xdgKonfig, benutzerOrdner, xdgDokumente;
        std::string erwartet;  // "~" stands for the home folder
    };
    const std::string kv = "/Korvalo Kundenarchiv";
    const Fall faelle[] = {
        {"KVL_ARCHIV gewinnt", "/srv/eigen archiv/", "", "XDG_DOCUMENTS_DIR=\"$HOME/Dok\"\n", "",
         "/srv/eigen archiv/"},
        {"nichts bekannt", "", "", "", "", "~/Documents" + kv},
        {"user-dirs mit $HOME", "", "", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", "",
         "~/Dokumente" + kv},
        {"user-dirs absolut, mit Kommentar und Schraegstrich", "", "",
         "# von xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
         "  XDG_DOCUMENTS_DIR=\"/daten/meine \\\"Dokumente\\\"/\"\n",
         "", "/daten/meine \"Dokumente\"" + kv},
        {"user-dirs relativ ist ungueltig", "", "", "XDG_DOCUMENTS_DIR=\"Dokumente\"\n", "",
         "~/Documents" + kv},
        {"$HOMEX ist nicht $HOME", "", "", "XDG_DOCUMENTS_DIR=\"$HOMEX/d\"\n", "",
         "~/Documents" + kv},
        {"letzte Zuweisung gilt", "", "",
         "XDG_DOCUMENTS_DIR=\"$HOME/alt\"\nXDG_DOCUMENTS_DIR=\"$HOME/neu\"\n", "", "~/neu" + kv},
        {"XDG_CONFIG_HOME", "", "/konfig", "XDG_DOCUMENTS_DIR=\"$HOME/k\"\n", "", "~/k" + kv},
        {"Umgebungsvariable", "", "", "", "/env/docs", "/env/docs" + kv},
        {"user-dirs vor Umgebungsvariable", "", "", "XDG_DOCUMENTS_DIR=$HOME/d\n", "/env/docs",
         "~/d" + kv},
        {"relative Umgebungsvariable", "", "", "", "docs", "~/Documents" + kv},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.was);
        std::error_code ec;
        // Each case starts with no user-dirs file in either config location, so nothing carries
        // over from the previous case.
        fs::remove_all(s.heim + "/.config", ec);
        fs::remove_all(basis_ + "/konfig", ec);
        std::string konfig = s.heim + "/.config";
        if (!f.xdgKonfig.empty()) {
            // The config folder lies below the temporary base, so the case's file is written where
            // XDG_CONFIG_HOME points.
            konfig = basis_ + f.xdgKonfig;
            setenv("XDG_CONFIG_HOME", konfig.c_str(), 1);
        } else {
            unsetenv("XDG_CONFIG_HOME");
        }
        if (!f.benutzerOrdner.empty()) {
            ASSERT_TRUE(ordnerAnlegen(konfig, 0755));
            schreiben(konfig + "/user-dirs.dirs", f.benutzerOrdner);
        }
        if (f.xdgDokumente.empty())
            unsetenv("XDG_DOCUMENTS_DIR");
        else
            setenv("XDG_DOCUMENTS_DIR", f.xdgDokumente.c_str(), 1);
        if (f.kvlArchiv.empty())
            unsetenv("KVL_ARCHIV");
        else
            setenv("KVL_ARCHIV", f.kvlArchiv.c_str(), 1);

        std::string erwartet = f.erwartet;
        // "~" is replaced by s.heim, so "$HOME" in the file is expected to mean the Starter's
        // home, not the process's HOME variable.
        if (erwartet.rfind("~", 0) == 0) erwartet = s.heim + erwartet.substr(1);
        EXPECT_EQ(archivOrdner(s), erwartet);
        // The archiv command without "g" reports the same root and lists nothing.
        EXPECT_EQ(befehl(archiv, {})["ordner"], erwartet);
    }
}

// With no override, no config file and no documents variable, the upload lands below Documents in
// the Starter's home, and the private root is never created.
TEST_F(ArchivTest, OhneKvlArchivLandetDieSicherungInDokumenten) {
    unsetenv("KVL_ARCHIV");
    const std::string n = "s_2024-05-01_1230.tgz";
    ASSERT_EQ(ablegen("abc", n, 3, gzip + "x")["status"], 200);
    EXPECT_EQ(inhalt(s.heim + "/Documents/Korvalo Kundenarchiv/abc/" + n), gzip + "x");
    EXPECT_EQ(befehl(archiv, {{"g", "abc"}})["dateien"], json::array({n}));
    EXPECT_FALSE(fs::exists(root));
}

}  // namespace
}  // namespace kvl
