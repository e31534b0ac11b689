// The launcher binary as ssh's password helper, and start-up without ssh.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "grund/system.h"
#include "ssh/lauf.h"
#include "ssh/werkzeuge.h"
#include "tests/laufender_starter.h"

namespace kvl {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string lesen(const std::string& pfad) {
    std::ifstream ein(pfad, std::ios::binary);
    std::ostringstream s;
    s << ein.rdbuf();
    return s.str();
}

std::vector<std::string> inhalt(const std::string& ordner) {
    std::vector<std::string> namen;
    for (const auto& e : fs::directory_iterator(ordner)) namen.push_back(e.path().filename());
    return namen;
}

// The helper runs exactly as ssh starts it: only the environment tells it
// what to do. env -i gives it nothing else; HOME, TMPDIR and the working
// folder point at a folder that must stay empty but for the marker.
TEST(Helfermodus, DruecktPasswortUndSchreibtNurDieMarke) {
    test::TempOrdner ordner;
    Einstellungen s;
    s.arb = ordner.pfad();
    const std::string leer = ordner.pfad() + "/leer";
    fs::create_directory(leer);
    const std::string marke = leer + "/marke-1";
    const std::string passwort = "g\xC3\xA9heim 'mit' \"Zeichen\" $HOME \\";

    struct Fall {
        const char* name;
        std::vector<std::string> umgebung;
        std::vector<std::string> bleibt;  // what the folder holds afterwards
    } faelle[] = {
        {"mit Marke", {"KVL_PASSWORT=" + passwort, "KVL_MARKE=" + marke}, {"marke-1"}},
        {"ohne Marke", {"KVL_PASSWORT=" + passwort}, {}},
    };
    const mode_t alt = ::umask(0);  // the marker's mode must come from the helper
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        std::vector<std::string> a = {
            "-i", "-C", leer, "KVL_ASKPASS_MODUS=1", "HOME=" + leer, "TMPDIR=" + leer};
        a.insert(a.end(), f.umgebung.begin(), f.umgebung.end());
        a.push_back(test::programm());
        a.push_back("root@gx's password: ");
        auto e = lauf(s, "/usr/bin/env", a, std::nullopt, modusStill, 20s);
        EXPECT_EQ(e.code, 0);
        EXPECT_EQ(e.ausgabe, passwort + "\n" + "\n");  // stdout: the line; stderr: nothing
        EXPECT_EQ(inhalt(leer), f.bleibt);
        for (const auto& n : f.bleibt) {
            struct stat st {};
            ASSERT_EQ(::stat((leer + "/" + n).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0600u);
            EXPECT_EQ(st.st_size, 0);
            fs::remove(leer + "/" + n);
        }
    }
    ::umask(alt);

    // No password variable: just the line feed.
    auto e = lauf(s, "/usr/bin/env", {"-i", "KVL_ASKPASS_MODUS=1", test::programm()}, std::nullopt,
                  modusStill, 20s);
    EXPECT_EQ(e.code, 0);
    EXPECT_EQ(e.ausgabe, "\n\n");
}

TEST(StartOhneSsh, MeldetUndEndetMitEins) {
    test::TempOrdner leererPfad;
    test::LaufenderStarter l({{"PATH", leererPfad.pfad()}});
    EXPECT_FALSE(l.laeuft());
    EXPECT_EQ(l.aufEndeWarten(10), 1);  // no pause and no box with KVL_KEIN_BROWSER
    EXPECT_EQ(l.ausgabe(), " ssh fehlt (Paket openssh-client installieren)\n");
}

// A throwaway sshd on 127.0.0.1 that lets root in with a test password. It
// runs in a private mount namespace whose /etc/shadow is a copy with that
// password, so the machine's own accounts are never touched. Needs root.
class WegwerfSshd {
  public:
    explicit WegwerfSshd(const std::string& passwort) {
        if (::geteuid() != 0) return;
        const std::string d = ordner_.pfad();
        auto hash =
            lauf(s_, "/usr/bin/openssl", {"passwd", "-6", passwort}, std::nullopt, modusStill, 20s);
        auto keygen = lauf(s_, imPfadFinden("ssh-keygen"),
                           {"-q", "-t", "ed25519", "-N", "", "-f", d + "/host"}, std::nullopt,
                           modusStill, 20s);
        if (hash.code != 0 || keygen.code != 0) return;
        std::istringstream alt(lesen("/etc/shadow"));
        std::string schatten;
        for (std::string z; std::getline(alt, z);) {
            if (z.rfind("root:", 0) == 0) {
                auto zweiter = z.find(':', 5);
                z = "root:" + hash.ausgabe.substr(0, hash.ausgabe.find('\n')) + z.substr(zweiter);
            }
            schatten += z + "\n";
        }
        std::ofstream(d + "/shadow") << schatten;
        port_ = test::freierPort();
        std::ofstream(d + "/sshd_config")
            << "Port " << port_ << "\nListenAddress 127.0.0.1\nHostKey " << d
            << "/host\nPidFile none\nUsePAM no\nPermitRootLogin yes\n"
               "PasswordAuthentication yes\nKbdInteractiveAuthentication no\n"
               "PubkeyAuthentication no\nAuthorizedKeysFile none\nStrictModes no\n";
        // /run/sshd (privilege separation) need not exist on a build machine.
        std::string skript = "mount --bind " + d + "/shadow /etc/shadow && mount -t tmpfs t /run" +
                             " && mkdir /run/sshd && exec /usr/sbin/sshd -D -e -f " + d +
                             "/sshd_config 2>" + d + "/sshd.log";
        std::vector<std::string> a = {"unshare", "-m", "--propagation", "private",
                                      "/bin/sh", "-c", skript};
        std::vector<char*> argv;
        for (auto& t : a) argv.push_back(t.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, "/usr/bin/unshare", nullptr, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        for (int i = 0; pid_ > 0 && i < 100 && !bereit(); ++i) std::this_thread::sleep_for(100ms);
    }
    ~WegwerfSshd() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    WegwerfSshd(const WegwerfSshd&) = delete;
    WegwerfSshd& operator=(const WegwerfSshd&) = delete;

    bool bereit() const {
        int fd = test::tcpVerbinden(port_);
        if (fd >= 0) ::close(fd);
        return fd >= 0;
    }
    int port() const { return port_; }
    std::string log() const { return lesen(ordner_.pfad() + "/sshd.log"); }

  private:
    test::TempOrdner ordner_;
    Einstellungen s_;
    pid_t pid_ = -1;
    int port_ = 0;
};

TEST(EchtesSsh, FragtDenStarterAlsHelfer) {
    WegwerfSshd sshd("richtig-123");
    if (::geteuid() != 0) GTEST_SKIP() << "a throwaway sshd needs root";
    ASSERT_TRUE(sshd.bereit()) << sshd.log();

    test::TempOrdner ordner;
    Einstellungen s;
    s.arb = ordner.pfad();
    s.askpass = test::programm();
    // The first value of an option wins in ssh: the test's own port, config and
    // known-hosts file come before the launcher's command line.
    std::vector<std::string> a = {"-F", "/dev/null",
                                  "-p", std::to_string(sshd.port()),
                                  "-o", "UserKnownHostsFile=" + ordner.pfad() + "/kh"};
    const auto verbinden =
        sshVerbindenArgumente("127.0.0.1", false, "", "cat; echo angemeldet als $(id -un)");
    a.insert(a.end(), verbinden.begin(), verbinden.end());
    const std::string ssh = imPfadFinden("ssh");

    auto e = lauf(s, ssh, a, std::string("eingabe\n"), modusAskpass, 30s, "richtig-123");
    EXPECT_EQ(e.code, 0) << e.ausgabe << sshd.log();
    EXPECT_EQ(e.ausgabe, "eingabe\nangemeldet als root\n\n");
    EXPECT_TRUE(e.gefragt);
    EXPECT_FALSE(lesen(ordner.pfad() + "/kh").empty()) << "the new host key is remembered";

    e = lauf(s, ssh, a, std::nullopt, modusAskpass, 30s, "falsch");
    EXPECT_EQ(e.code, 255);
    EXPECT_NE(e.ausgabe.find("Permission denied"), std::string::npos) << e.ausgabe;
    EXPECT_TRUE(e.gefragt);

    // Without the helper ssh has neither helper nor terminal to ask.
    e = lauf(s, ssh, a, std::nullopt, modusStill, 30s);
    EXPECT_EQ(e.code, 255);
    EXPECT_FALSE(e.gefragt);
    EXPECT_TRUE(inhalt(s.arb).size() == 1) << "only kh: every marker was removed";
}

}  // namespace
}  // namespace kvl
