// The launcher's start on a shared machine, against the real binary: the
// single-instance channel of another user, a fatal error without a
// terminal, a signal during the start, and port settings at their limits.

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>

#include "grund/version.h"
#include "launcher/starter.h"
#include "tests/laufender_starter.h"

namespace kvl::test {
namespace {

constexpr uid_t niemand = 65534;

std::string lesen(const std::string& pfad) {
    std::ifstream ein(pfad, std::ios::binary);
    std::ostringstream s;
    s << ein.rdbuf();
    return s.str();
}

void schreiben(const std::string& pfad, const std::string& inhalt, int modus) {
    std::ofstream(pfad, std::ios::binary) << inhalt;
    ::chmod(pfad.c_str(), static_cast<mode_t>(modus));
}

std::set<std::string> inhalt(const std::string& ordner) {
    std::set<std::string> namen;
    for (auto& e : std::filesystem::directory_iterator(ordner)) namen.insert(e.path().filename());
    return namen;
}

// A listening Unix socket of another user (uid and gid 65534) at `pfad`, made
// by a child process, which first makes `ordner` (0700, its own) when given.
// What reaches the socket is collected.
class FremderLauscher {
  public:
    FremderLauscher(const std::string& ordner, const std::string& pfad) {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, pfad.c_str(), sizeof a.sun_path - 1);
        int bereit[2];
        if (::pipe(bereit) != 0 || ::pipe(daten_) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {  // only system calls from here on
            ::close(bereit[0]);
            ::close(daten_[0]);
            if (::setgroups(0, nullptr) != 0 || ::setgid(niemand) != 0 || ::setuid(niemand) != 0)
                ::_exit(1);
            if (!ordner.empty() && ::mkdir(ordner.c_str(), 0700) != 0) ::_exit(1);
            ::umask(0);
            int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0)
                ::_exit(1);
            (void)!::write(bereit[1], "b", 1);
            for (;;) {
                int c = ::accept(fd, nullptr, nullptr);
                if (c < 0) ::_exit(0);
                char b;
                while (::read(c, &b, 1) == 1) (void)!::write(daten_[1], &b, 1);
                ::close(c);
            }
        }
        ::close(bereit[1]);
        ::close(daten_[1]);
        char b;
        bereit_ = pid_ > 0 && ::read(bereit[0], &b, 1) == 1;
        ::close(bereit[0]);
    }
    ~FremderLauscher() {
        beenden();
        ::close(daten_[0]);
    }
    bool bereit() const { return bereit_; }
    /// Ends the listener; what it received.
    std::string empfangen() {
        beenden();
        std::string r;
        char b[64];
        for (ssize_t n; (n = ::read(daten_[0], b, sizeof b)) > 0;)
            r.append(b, static_cast<std::size_t>(n));
        return r;
    }

  private:
    void beenden() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    pid_t pid_ = -1;
    int daten_[2] = {-1, -1};
    bool bereit_ = false;
};

TEST(Anlauf, AnotherUsersSocketNeverPassesForTheRunningLauncher) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    const std::string uid = std::to_string(::getuid());
    const std::string name = std::string("/korvalo-starter-") + version + ".sock";
    struct Fall {
        const char* was;
        // makes the trap in the shared temporary folder `t`; the listener
        std::function<std::unique_ptr<FremderLauscher>(const std::string& t)> stellen;
    } faelle[] = {
        {"its socket under the name a launcher would use in the temporary folder",
         [&](const std::string& t) {
             return std::make_unique<FremderLauscher>(
                 "", t + "/korvalo-starter-" + version + "-" + uid + ".sock");
         }},
        {"its folder in place of ours",
         [&](const std::string& t) {
             const std::string o = t + "/korvalo-starter-" + uid;
             return std::make_unique<FremderLauscher>(o, o + name);
         }},
        {"a link in place of our folder",
         [&](const std::string& t) {
             auto l = std::make_unique<FremderLauscher>(t + "/fremd", t + "/fremd" + name);
             std::filesystem::create_directory_symlink(t + "/fremd", t + "/korvalo-starter-" + uid);
             return l;
         }},
        {"our folder open to everybody",
         [&](const std::string& t) {
             const std::string o = t + "/korvalo-starter-" + uid;
             ::mkdir(o.c_str(), 0700);
             ::chmod(o.c_str(), 0777);
             return std::make_unique<FremderLauscher>("", o + name);
         }},
        {"its listener moved into our own folder",
         [&](const std::string& t) {
             const std::string o = t + "/korvalo-starter-" + uid;
             ::mkdir(o.c_str(), 0700);
             auto l = std::make_unique<FremderLauscher>("", t + "/fremd.sock");
             std::filesystem::rename(t + "/fremd.sock", o + name);
             return l;
         }},
    };
    for (const Fall& f : faelle) {
        TempOrdner t;  // a shared temporary folder, like /tmp
        ::chmod(t.pfad().c_str(), 01777);
        auto fremd = f.stellen(t.pfad());
        ASSERT_TRUE(fremd->bereit()) << f.was;
        LaufenderStarter s(Umgebung{{"TMPDIR", t.pfad()}, {"XDG_RUNTIME_DIR", ""}});
        EXPECT_TRUE(s.laeuft()) << f.was << "\n" << s.ausgabe();
        EXPECT_EQ(s.api("zustand").status, 200) << f.was;
        EXPECT_EQ(fremd->empfangen(), "") << f.was;
    }
}

// A folder of stand-ins for desktop tools: each notes its name and
// arguments, one per line, in the file "aufrufe".
struct Werkzeuge {
    TempOrdner ordner;
    std::string aufrufe() const { return lesen(ordner.pfad() + "/aufrufe"); }
    void anlegen(const std::string& name, const std::string& rest = "") const {
        schreiben(ordner.pfad() + "/" + name,
                  "#!/bin/sh\nprintf '%s\\n' " + name + " \"$@\" >>'" + ordner.pfad() +
                      "/aufrufe'\n" + rest,
                  0755);
    }
};

TEST(Anlauf, FatalErrorWithoutTerminalReachesTheDesktop) {
    const std::string meldung = "ssh fehlt (Paket openssh-client installieren)";
    struct Fall {
        const char* was;
        std::vector<std::string> vorhanden;
        Umgebung sitzung;
        std::string aufruf;  // the tool's lines; empty: none ran
    } faelle[] = {
        {"dialog first",
         {"zenity", "kdialog", "notify-send"},
         {{"DISPLAY", ":9"}},
         "zenity\n--error\n--no-markup\n--title=Korvalo \u2013 Starter\n--text=" + meldung + "\n"},
        {"dialog that cannot open, then a notification",
         {"kdialog", "notify-send"},
         {{"WAYLAND_DISPLAY", "wayland-9"}},
         "kdialog\n--title\nKorvalo \u2013 Starter\n--error\n" + meldung +
             "\nnotify-send\n--urgency=critical\nKorvalo \u2013 Starter\n" + meldung + "\n"},
        {"no graphical session", {"zenity", "notify-send"}, {}, ""},
        {"no tool at all", {}, {{"DISPLAY", ":9"}}, ""},
    };
    for (const Fall& f : faelle) {
        Werkzeuge w;
        for (const std::string& n : f.vorhanden) w.anlegen(n, n == "kdialog" ? "exit 1\n" : "");
        Umgebung u = f.sitzung;
        u["PATH"] = w.ordner.pfad();  // no ssh
        u["KVL_KEIN_BROWSER"] = "";   // with it there is no pause and no box
        LaufenderStarter s(u);
        EXPECT_EQ(s.aufEndeWarten(10), 1) << f.was;
        EXPECT_EQ(w.aufrufe(), f.aufruf) << f.was;
        // Once as the console line, once on stderr.
        std::string aus = s.ausgabe();
        EXPECT_EQ(aus, " " + meldung + "\n" + meldung + "\n") << f.was;
        EXPECT_EQ(inhalt(s.temp()), std::set<std::string>{"ausgabe.txt"}) << f.was;
    }
}

TEST(Anlauf, SignalDuringTheStartStillCleansUp) {
    Werkzeuge w;  // a browser start that takes its time
    w.anlegen("xdg-open", "echo $$ >'" + w.ordner.pfad() + "/pid'\nexec sleep 30\n");
    LaufenderStarter s(
        Umgebung{{"KVL_KEIN_BROWSER", ""}, {"PATH", w.ordner.pfad() + ":" + std::getenv("PATH")}});
    ASSERT_TRUE(s.laeuft()) << s.ausgabe();
    for (int i = 0; i < 100 && w.aufrufe().empty(); ++i) ::usleep(20 * 1000);
    ASSERT_NE(w.aufrufe(), "");  // the launcher waits for the browser now
    ::kill(s.pid(), SIGTERM);
    EXPECT_EQ(s.aufEndeWarten(10), 0);
    EXPECT_EQ(inhalt(s.temp()), (std::set<std::string>{"ausgabe.txt", "url.txt"}));
    if (pid_t p = std::atoi(lesen(w.ordner.pfad() + "/pid").c_str()); p > 0) ::kill(p, SIGKILL);
}

// A TCP listener on 127.0.0.1 at the first free port from `ab`.
struct Lauscher {
    int fd = -1, port = 0;
    explicit Lauscher(int ab) {
        for (port = ab; port < ab + 1000; ++port) {
            fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a = ipv4Punkt("127.0.0.1", port);
            if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 8) == 0)
                return;
            ::close(fd);
        }
        fd = -1;
    }
    ~Lauscher() { ::close(fd); }
};

TEST(Anlauf, PortSettingsAtTheirLimits) {
    // A device web port of five digits beyond 65535 is no port: not its value
    // modulo 65536.
    Lauscher web(20000);
    ASSERT_GE(web.fd, 0);
    const std::string netz = R"({"ip":"127.0.0.1"})";
    // One launcher at a time: on Windows a second one would hand over to the first.
    {
        LaufenderStarter gleich(Umgebung{{"KVL_WEBPORT", std::to_string(web.port)}});
        EXPECT_NE(gleich.api("netz", netz).koerper.find(R"("web":"offen")"), std::string::npos);
    }
    {
        LaufenderStarter darueber(Umgebung{{"KVL_WEBPORT", std::to_string(web.port + 65536)}});
        ASSERT_TRUE(darueber.laeuft());
        EXPECT_EQ(darueber.api("netz", netz).koerper.find(R"("web":"offen")"), std::string::npos);
    }

    // The launcher's own port: 0 and values beyond the port range leave the
    // choice to the system, never a port 1 to 19 or a value wrapped around.
    for (std::string start : {"0", "65536", "4294975416", "-5"}) {
        LaufenderStarter s(Umgebung{{"KVL_PORT", start}});
        ASSERT_TRUE(s.laeuft()) << start << "\n" << s.ausgabe();
        EXPECT_GE(s.port(), 1024) << start;
        EXPECT_TRUE(s.port() < 8120 || s.port() >= 8140) << start << ": " << s.port();
        EXPECT_EQ(s.api("zustand").status, 200) << start;
    }
}

}  // namespace
}  // namespace kvl::test
