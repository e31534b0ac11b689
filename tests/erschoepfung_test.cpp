// The front under exhaustion, against the real launcher binary: out of
// descriptors, out of threads, a thousand connections at once, and a console
// nobody reads any more.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/laufender_starter.h"

namespace kvl::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

int deskriptoren(pid_t pid) {
    std::error_code ec;
    int n = 0;
    for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), ende;
         !ec && it != ende; it.increment(ec))
        ++n;
    return n;
}

// Waits until `bedingung` holds, for at most `frist`.
template <typename Bedingung>
bool warten(Bedingung bedingung, std::chrono::milliseconds frist) {
    for (auto ende = std::chrono::steady_clock::now() + frist;
         std::chrono::steady_clock::now() < ende; std::this_thread::sleep_for(20ms))
        if (bedingung()) return true;
    return bedingung();
}

// The descriptor count of `pid` once it has stood still for 200 ms.
int ruhigeZahl(pid_t pid) {
    int zuletzt = -1, gleich = 0;
    warten(
        [&] {
            int jetzt = deskriptoren(pid);
            gleich = jetzt == zuletzt ? gleich + 1 : 0;
            zuletzt = jetzt;
            return gleich >= 10;
        },
        20s);
    return zuletzt;
}

// Whether the page is served within 5 s, asked again and again.
bool seiteKommt(LaufenderStarter& s) {
    return warten([&] { return s.anfrage("GET", "/", {}).status == 200; }, 5s);
}

// Connections that stay open without sending a byte, closed by the destructor.
struct Stumme {
    std::vector<int> fds;
    Stumme(int port, int n) {
        for (int i = 0; i < n; ++i)
            if (int fd = tcpVerbinden(port); fd >= 0) fds.push_back(fd);
    }
    ~Stumme() {
        for (int fd : fds) ::close(fd);
    }
};

// The test process itself needs a descriptor per connection.
void eigeneGrenzeAnheben() {
    rlimit r{};
    ::getrlimit(RLIMIT_NOFILE, &r);
    r.rlim_cur = r.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &r);
}

// Whether the launcher still has a folder of its own in its temp folder.
bool arbeitsordnerDa(const std::string& temp) {
    for (const auto& e : fs::directory_iterator(temp))
        if (e.path().filename().string().rfind("korvalo-", 0) == 0) return true;
    return false;
}

TEST(Erschoepfung, PageComesBackAfterTheDescriptorsRanOut) {
#ifdef __SANITIZE_ADDRESS__
    // The sanitizer build checks dynamic types too (UBSan's vptr check), and
    // that check probes memory through a pipe: with no descriptor left the
    // probe fails and it reports a false error, which ends the launcher. The
    // default and ThreadSanitizer builds run this test.
    GTEST_SKIP() << "UBSan's vptr check needs a free descriptor";
#endif
    eigeneGrenzeAnheben();
    LaufenderStarter s;
    ASSERT_TRUE(s.laeuft()) << s.ausgabe();
    // A tight limit on the running launcher; more connections than it allows.
    rlimit eng{64, 64};
    ASSERT_EQ(::prlimit(s.pid(), RLIMIT_NOFILE, &eng, nullptr), 0);
    {
        Stumme flut(s.port(), 150);
        ASSERT_TRUE(warten([&] { return deskriptoren(s.pid()) >= 62; }, 5s));
        std::this_thread::sleep_for(300ms);  // accept keeps failing meanwhile
    }
    // Once they are gone the page is served again, long before their
    // header time-out could have freed anything.
    ASSERT_TRUE(seiteKommt(s));
    EXPECT_EQ(s.api("zustand").status, 200);
}

// Under ThreadSanitizer a thread takes long to start and much memory: fewer
// connections show the same cost.
#ifdef __SANITIZE_THREAD__
constexpr int flutGroesse = 200;
#else
constexpr int flutGroesse = 1000;
#endif

TEST(Erschoepfung, ThousandConnectionsCostOneDescriptorEach) {
    eigeneGrenzeAnheben();
    LaufenderStarter s;
    ASSERT_TRUE(s.laeuft()) << s.ausgabe();
    // Idle after a first request (a sanitizer's runtime opens a few files of
    // its own by then).
    ASSERT_EQ(s.anfrage("GET", "/", {}).status, 200);
    const int leer = ruhigeZahl(s.pid());
    {
        Stumme flut(s.port(), flutGroesse);
        ASSERT_EQ(flut.fds.size(), static_cast<std::size_t>(flutGroesse));
        ASSERT_TRUE(warten([&] { return deskriptoren(s.pid()) >= leer + flutGroesse; }, 30s))
            << deskriptoren(s.pid()) - leer;
        // Every connection taken: one descriptor each (the socket), give or
        // take a few of the process.
        EXPECT_LE(ruhigeZahl(s.pid()) - leer, flutGroesse + 8);
        auto vorher = std::chrono::steady_clock::now();
        EXPECT_EQ(s.anfrage("GET", "/", {}).status, 200);
        EXPECT_LT(std::chrono::steady_clock::now() - vorher, 1s);
    }
    EXPECT_TRUE(warten([&] { return deskriptoren(s.pid()) <= leer; }, 10s))
        << deskriptoren(s.pid()) - leer;
}

// A pids cgroup (v1 or v2) of its own for a process, removed again.
class PidsGruppe {
  public:
    PidsGruppe(pid_t pid, int max) : pid_(pid) {
        for (std::string wurzel : {"/sys/fs/cgroup/pids", "/sys/fs/cgroup"}) {
            if (!fs::exists(wurzel + "/cgroup.procs")) continue;
            if (wurzel == "/sys/fs/cgroup" && !fs::exists(wurzel + "/cgroup.subtree_control"))
                continue;
            std::string p =
                wurzel + "/kvl-test-" + std::to_string(::getpid()) + "-" + std::to_string(pid);
            std::error_code ec;
            if (!fs::create_directory(p, ec)) continue;
            if (schreiben(p + "/pids.max", std::to_string(max)) &&
                schreiben(p + "/cgroup.procs", std::to_string(pid))) {
                pfad_ = p;
                return;
            }
            fs::remove(p, ec);
        }
    }
    ~PidsGruppe() {
        if (pfad_.empty()) return;
        // Back into the parent group first: a group with members cannot go.
        schreiben(fs::path(pfad_).parent_path().string() + "/cgroup.procs", std::to_string(pid_));
        std::error_code ec;
        fs::remove(pfad_, ec);
    }
    bool da() const { return !pfad_.empty(); }

  private:
    static bool schreiben(const std::string& datei, const std::string& text) {
        std::ofstream aus(datei);
        aus << text;
        aus.flush();
        return static_cast<bool>(aus);
    }
    pid_t pid_;
    std::string pfad_;
};

TEST(Erschoepfung, LauncherOutlivesRunningOutOfThreads) {
    LaufenderStarter s;
    ASSERT_TRUE(s.laeuft()) << s.ausgabe();
    PidsGruppe gruppe(s.pid(), 40);
    if (!gruppe.da()) GTEST_SKIP() << "no pids cgroup to limit threads";
    {
        Stumme flut(s.port(), 60);
        std::this_thread::sleep_for(500ms);
        // Requests that start threads of their own while none are left.
        s.api("netz", R"({"ip":"127.0.0.1","seite":"8080"})");
        EXPECT_FALSE(s.aufEndeWarten(0.2)) << "the launcher ended";
    }
    ASSERT_FALSE(s.aufEndeWarten(0.5)) << "the launcher ended";
    EXPECT_TRUE(seiteKommt(s));
}

TEST(Erschoepfung, ClosedConsoleDoesNotEndTheLauncher) {
    // As in "korvalo | head -1": the reader quits, the launcher prints on.
    LaufenderStarter s({{"KVL_RUHE_SEK", "1"}}, true);
    ASSERT_TRUE(s.laeuft());
    s.rohrSchliessen();
    // Idle for a second, it says goodbye on the console and ends as usual.
    auto code = s.aufEndeWarten(15);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0);
    EXPECT_FALSE(arbeitsordnerDa(s.temp()));
}

}  // namespace
}  // namespace kvl::test
