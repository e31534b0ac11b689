// Backup uploads into the customer archive, against the real launcher: broken
// connections, a full disk, listings while an upload runs.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "tests/laufender_starter.h"

namespace kvl::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

const std::string unvollstaendig = "Sicherung nicht vollständig abgelegt (Platz auf dem PC?)";

// `n` bytes of a backup: the gzip bytes, then a pattern that depends on `saat`
// so that two versions of a backup differ everywhere.
std::string sicherung(std::size_t n, unsigned saat) {
    std::string s(n, '\0');
    std::uint32_t x = saat * 2654435761u + 1;
    for (char& c : s) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    if (n > 0) s[0] = '\x1f';
    if (n > 1) s[1] = '\x8b';
    return s;
}

std::string inhalt(const std::string& pfad) {
    std::ifstream ein(pfad, std::ios::binary);
    if (!ein) return "<fehlt>";
    std::ostringstream s;
    s << ein.rdbuf();
    return s.str();
}

std::vector<std::string> namenIn(const std::string& ordner) {
    std::vector<std::string> namen;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(ordner, ec))
        namen.push_back(e.path().filename().string());
    std::sort(namen.begin(), namen.end());
    return namen;
}

// One upload on its own connection, sent piece by piece so a test can stop
// in the middle, look around, and go on or break the connection.
class Hochladen {
  public:
    Hochladen(const LaufenderStarter& s, const std::string& geraet, const std::string& datei,
              std::optional<std::uint64_t> laenge, std::vector<std::string> extra = {}) {
        fd_ = tcpVerbinden(s.port());
        verbunden_ = fd_ >= 0;
        std::string kopf = "POST /api/archiv-ablegen HTTP/1.1\r\nHost: " + s.host() +
                           "\r\nContent-Type: application/octet-stream\r\n";
        if (geraet != "-") kopf += "X-Geraet: " + geraet + "\r\n";
        kopf += "X-Datei: " + datei + "\r\n";
        if (laenge) kopf += "Content-Length: " + std::to_string(*laenge) + "\r\n";
        bool mitToken = true;
        for (const auto& z : extra) {
            if (z == "ohne Token")
                mitToken = false;
            else
                kopf += z + "\r\n";
        }
        if (mitToken) kopf += "X-Token: " + s.token() + "\r\n";
        senden(kopf + "\r\n");
    }
    ~Hochladen() {
        if (fd_ >= 0) ::close(fd_);
    }
    Hochladen(const Hochladen&) = delete;
    Hochladen& operator=(const Hochladen&) = delete;

    /// False once the launcher stopped reading (it answered early).
    bool senden(std::string_view daten) {
        while (verbunden_ && !daten.empty()) {
            ssize_t k = ::send(fd_, daten.data(), daten.size(), MSG_NOSIGNAL);
            if (k <= 0)
                verbunden_ = false;
            else
                daten.remove_prefix(static_cast<std::size_t>(k));
        }
        return verbunden_;
    }
    /// Ends the sending side, as a browser whose upload broke off, and reads
    /// what the launcher answers.
    HttpAntwort antwort() {
        ::shutdown(fd_, SHUT_WR);
        std::string roh;
        char puffer[65536];
        for (;;) {
            ssize_t k = ::recv(fd_, puffer, sizeof puffer, 0);
            if (k <= 0) break;
            roh.append(puffer, static_cast<std::size_t>(k));
        }
        return antwortLesen(roh);
    }

  private:
    int fd_ = -1;
    bool verbunden_ = false;
};

json alsJson(const HttpAntwort& h) {
    json j = json::parse(h.koerper, nullptr, false);
    if (j.is_discarded()) j = json::object();
    j["status"] = h.status;
    return j;
}

HttpAntwort ganzHochladen(const LaufenderStarter& s, const std::string& geraet,
                          const std::string& datei, const std::string& daten) {
    Hochladen h(s, geraet, datei, daten.size());
    h.senden(daten);
    return h.antwort();
}

json liste(LaufenderStarter& s, const std::string& geraet) {
    return alsJson(s.api("archiv", json{{"g", geraet}}.dump()));
}

// Waits (bounded) until a partial file of `datei` holds `n` bytes.
bool teilErreicht(const std::string& ordner, const std::string& datei, std::uintmax_t n) {
    for (int i = 0; i < 1000; ++i) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(ordner, ec)) {
            std::string name = e.path().filename().string();
            if (name.rfind(datei + ".teil-", 0) == 0 && e.file_size(ec) >= n) return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

class ArchivHochladen : public ::testing::Test {
  protected:
    TempOrdner archiv;
    LaufenderStarter s{{{"KVL_ARCHIV", archiv.pfad()}}};
    const std::string datei = "gx_2024-05-01_1230.tgz";
};

TEST_F(ArchivHochladen, AnfragenDieNichtsAblegen) {
    ASSERT_TRUE(s.laeuft()) << s.ausgabe();
    const std::string zu = "Sicherung fehlt oder ist zu groß";
    struct Fall {
        const char* was;
        std::string geraet;
        std::optional<std::uint64_t> laenge;
        std::vector<std::string> extra;
        std::string koerper;
        int status;
        std::string meldung;
    };
    const std::string lang = sicherung(300000, 1);
    const Fall faelle[] = {
        {"ohne Token", "abc", 5, {"ohne Token"}, lang.substr(0, 5), 403, "Zugang fehlt"},
        {"ohne Geraet", "-", 5, {}, lang.substr(0, 5), 400, "ungültiger Name"},
        {"Geraet mit ..", "..", 5, {}, lang.substr(0, 5), 400, "ungültiger Name"},
        {"ohne Laenge (chunked)",
         "abc",
         std::nullopt,
         {"Transfer-Encoding: chunked"},
         "5\r\n" + lang.substr(0, 5) + "\r\n0\r\n\r\n",
         413,
         zu},
        {"1 GiB + 1, nichts gesendet", "abc", 1073741825, {}, "", 413, zu},
        {"ein Byte", "abc", 1, {}, lang.substr(0, 1), 413, zu},
        {"kein gzip", "abc", 300000, {}, "PK" + lang.substr(2), 400, "keine Sicherung (.tgz)"},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.was);
        Hochladen h(s, f.geraet, datei, f.laenge, f.extra);
        h.senden(f.koerper);
        json j = alsJson(h.antwort());
        EXPECT_EQ(j["status"], f.status);
        EXPECT_EQ(j["meldung"], f.meldung);
    }
    EXPECT_TRUE(namenIn(archiv.pfad()).empty());
}

TEST_F(ArchivHochladen, AbbruchNachDerHaelfteLaesstKeineTeildateiZurueck) {
    ASSERT_TRUE(s.laeuft()) << s.ausgabe();
    const std::string ordner = archiv.pfad() + "/abc";
    const std::string alt = sicherung(1000, 1), neu = sicherung(1000, 2);
    ASSERT_EQ(ganzHochladen(s, "abc", datei, alt).status, 200);

    {
        Hochladen h(s, "abc", datei, 1000);
        ASSERT_TRUE(h.senden(std::string_view(neu).substr(0, 500)));
        ASSERT_TRUE(teilErreicht(ordner, datei, 500));
        json j = alsJson(h.antwort());
        EXPECT_EQ(j["status"], 500);
        EXPECT_EQ(j["meldung"], unvollstaendig);
    }
    EXPECT_EQ(namenIn(ordner), std::vector<std::string>{datei});
    EXPECT_EQ(inhalt(ordner + "/" + datei), alt);

    // A launcher that died during an upload leaves its partial file; the next
    // upload of that backup clears it away.
    std::ofstream(ordner + "/" + datei + ".teil-0123456789abcdef") << "halb";
    json j = alsJson(ganzHochladen(s, "abc", datei, neu));
    EXPECT_EQ(j["status"], 200);
    EXPECT_EQ(j["datei"], datei);
    EXPECT_EQ(namenIn(ordner), std::vector<std::string>{datei});
    EXPECT_EQ(inhalt(ordner + "/" + datei), neu);
}

// The body is read in pieces of up to 256 KiB: a body cut off right at such
// a boundary is still incomplete, and bytes past the declared length never
// reach the file.
TEST_F(ArchivHochladen, KoerperGrenzenBeimLesen) {
    ASSERT_TRUE(s.laeuft()) << s.ausgabe();
    const std::string ordner = archiv.pfad() + "/abc";
    const std::string alt = sicherung(1000, 5);
    ASSERT_EQ(ganzHochladen(s, "abc", datei, alt).status, 200);
    const std::size_t mib = 1u << 20;
    const std::string daten = sicherung(2 * mib + 3, 6);
    struct Fall {
        const char* was;
        std::size_t laenge, gesendet;
        int status;
    };
    const Fall faelle[] = {
        {"nach 1 MiB abgebrochen", 2 * mib + 3, mib, 500},
        {"nach 2 MiB abgebrochen", 2 * mib + 3, 2 * mib, 500},
        {"mehr gesendet als angesagt", 2 * mib, 2 * mib + 3, 200},
        {"klein, mehr gesendet als angesagt", 1000, 1003, 200},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.was);
        Hochladen h(s, "abc", datei, f.laenge);
        h.senden(std::string_view(daten).substr(0, f.gesendet));
        json j = alsJson(h.antwort());
        EXPECT_EQ(j["status"], f.status);
        EXPECT_EQ(namenIn(ordner), std::vector<std::string>{datei});
        EXPECT_TRUE(inhalt(ordner + "/" + datei) ==
                    (f.status == 200 ? daten.substr(0, f.laenge) : alt));
        if (f.status == 200) {
            ASSERT_EQ(ganzHochladen(s, "abc", datei, alt).status, 200);  // the next case's old copy
        }
    }
}

TEST_F(ArchivHochladen, ListeWaehrendEinesGrossenHochladens) {
    ASSERT_TRUE(s.laeuft()) << s.ausgabe();
    const std::string ordner = archiv.pfad() + "/abc";
    const std::string fertig = "gx_2024-04-01_0800.tgz";
    ASSERT_EQ(ganzHochladen(s, "abc", fertig, sicherung(10, 3)).status, 200);

    const std::size_t gross = 64u << 20;
    const std::string daten = sicherung(gross, 4);
    Hochladen h(s, "abc", datei, gross);
    ASSERT_TRUE(h.senden(std::string_view(daten).substr(0, gross / 2)));
    ASSERT_TRUE(teilErreicht(ordner, datei, gross / 4));

    // Mid-upload: the partial file is on the disk, the listing hides it, and
    // other requests are answered.
    json l = liste(s, "abc");
    EXPECT_EQ(l["dateien"], json::array({fertig}));
    EXPECT_EQ(alsJson(s.api("zustand"))["ok"], true);
    EXPECT_EQ(alsJson(s.api("archiv-wichtig",
                            json{{"g", "abc"}, {"n", datei}, {"an", "1"}}.dump()))["status"],
              404);

    ASSERT_TRUE(h.senden(std::string_view(daten).substr(gross / 2)));
    json j = alsJson(h.antwort());
    EXPECT_EQ(j["status"], 200);
    EXPECT_EQ(liste(s, "abc")["dateien"], json::array({fertig, datei}));
    EXPECT_EQ(namenIn(ordner), (std::vector<std::string>{fertig, datei}));
    EXPECT_TRUE(inhalt(ordner + "/" + datei) == daten);
}

// A small tmpfs as the archive, mounted in a mount namespace of this test
// process alone (the launcher it starts inherits it; nothing is visible
// outside, and the mount dies with the process).
class VollePlatte : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            GTEST_SKIP() << "no private mount namespace here (needs root): " << strerror(errno);
        ASSERT_EQ(::mount("kvltest", archiv.pfad().c_str(), "tmpfs", 0, "size=1m,mode=0755"), 0)
            << strerror(errno);
        eingehaengt_ = true;
        s = std::make_unique<LaufenderStarter>(
            std::map<std::string, std::string>{{"KVL_ARCHIV", archiv.pfad()}});
    }
    void TearDown() override {
        s.reset();
        if (eingehaengt_) ::umount2(archiv.pfad().c_str(), MNT_DETACH);
    }
    TempOrdner archiv;
    std::unique_ptr<LaufenderStarter> s;
    bool eingehaengt_ = false;
};

TEST_F(VollePlatte, AelterKopieBleibtUnberuehrt) {
    ASSERT_TRUE(s->laeuft()) << s->ausgabe();
    const std::string ordner = archiv.pfad() + "/abc";
    const std::string datei = "gx_2024-05-01_1230.tgz";
    const std::string alt = sicherung(300 << 10, 1);
    ASSERT_EQ(ganzHochladen(*s, "abc", datei, alt).status, 200);

    json j = alsJson(ganzHochladen(*s, "abc", datei, sicherung(4 << 20, 2)));
    EXPECT_EQ(j["status"], 500);
    EXPECT_EQ(j["meldung"], unvollstaendig);
    EXPECT_EQ(namenIn(ordner), std::vector<std::string>{datei});
    EXPECT_TRUE(inhalt(ordner + "/" + datei) == alt);
    EXPECT_EQ(liste(*s, "abc")["dateien"], json::array({datei}));

    // The space of the failed attempt is free again.
    const std::string klein = sicherung(500 << 10, 3);
    EXPECT_EQ(ganzHochladen(*s, "abc", "gx_2024-05-02_1230.tgz", klein).status, 200);
    EXPECT_TRUE(inhalt(ordner + "/gx_2024-05-02_1230.tgz") == klein);
}

}  // namespace
}  // namespace kvl::test
