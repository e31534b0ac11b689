#include "ssh/lauf.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "ssh/testordner.h"

namespace kvl {
namespace {

using namespace std::chrono_literals;
using Uhr = std::chrono::steady_clock;

// Small scripts stand in for ssh: they show exactly what a child of `lauf`
// sees and does, which the real tools cannot be made to do on cue.
class LaufTest : public ::testing::Test {
  protected:
    void SetUp() override {
        s.arb = ordner / "arb";
        std::filesystem::create_directory(s.arb);
        s.askpass = ordner / "nie-gerufen";
    }

    LaufErgebnis laufe(const std::string& programm, std::string_view modus = modusStill,
                       const std::optional<std::string>& eingabe = std::nullopt,
                       std::chrono::milliseconds frist = 20s, const std::string& pw = {}) {
        return lauf(s, programm, {}, eingabe, modus, frist, pw);
    }

    static double sekundenSeit(Uhr::time_point t) {
        return std::chrono::duration<double>(Uhr::now() - t).count();
    }

    // A process that is gone, or a zombie whose parent has not reaped it yet.
    static bool weg(pid_t pid) {
        for (int i = 0; i < 40; ++i) {
            std::string stat = test::Testordner::lesen("/proc/" + std::to_string(pid) + "/stat");
            auto zu = stat.rfind(')');
            if (stat.empty() || (zu != std::string::npos && stat.substr(zu + 2, 1) == "Z"))
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    test::Testordner ordner;
    Einstellungen s;
};

TEST_F(LaufTest, EingabeKommtGanzAnUndWirdGeschlossen) {
    std::string block;
    for (int i = 0; i < 3 * 1024 * 1024; ++i) block.push_back(static_cast<char>(i * 7 % 256));
    // cat ends only when stdin reaches its end, so the output proves the close.
    auto e = laufe(ordner.skript("cat", "cat; echo fertig >&2"), modusStill, block);
    EXPECT_EQ(e.code, 0);
    EXPECT_TRUE(e.ausgabe == block + "\nfertig\n") << e.ausgabe.size();

    e = laufe(ordner.skript("ohne", "cat; echo leer"));  // no block: an empty stdin
    EXPECT_EQ(e.code, 0);
    EXPECT_EQ(e.ausgabe, "leer\n\n");
}

TEST_F(LaufTest, FristToetetDieGanzeGruppeUndBehaeltDieAusgabe) {
    const std::string enkel = ordner / "enkel";
    const std::string skript = ordner.skript(
        "haengt", "sleep 31 & echo $! > " + enkel + "; echo vorher; echo fehler >&2; sleep 30");
    const std::string ungelesen(8 * 1024 * 1024, 'x');  // far more than a pipe holds
    const auto t = Uhr::now();
    auto e = laufe(skript, modusStill, ungelesen, 700ms);
    const double dauer = sekundenSeit(t);
    EXPECT_EQ(e.code, 124);
    EXPECT_EQ(e.ausgabe, "vorher\n\nfehler\n");
    EXPECT_GE(dauer, 0.6);
    EXPECT_LT(dauer, 6.0);
    EXPECT_TRUE(weg(std::stoi(test::Testordner::lesen(enkel)))) << "grandchild survived";
}

TEST_F(LaufTest, EnkelMitOffenenRohrenVerzoegertHoechstensZweiSekunden) {
    const std::string enkel = ordner / "enkel";
    auto t = Uhr::now();
    auto e = laufe(ordner.skript("enkel", "sleep 30 & echo $! > " + enkel + "; echo da; exit 3"));
    double dauer = sekundenSeit(t);
    ::kill(std::stoi(test::Testordner::lesen(enkel)), SIGKILL);
    EXPECT_EQ(e.code, 3);
    EXPECT_EQ(e.ausgabe, "da\n\n");
    EXPECT_GE(dauer, 1.8);
    EXPECT_LT(dauer, 6.0);

    // Output of a grandchild that ends within the 2 s still counts, and the
    // run returns as soon as the pipes reach their end.
    t = Uhr::now();
    e = laufe(ordner.skript("spaet", "(sleep 0.3; echo spaet) & echo frueh"));
    dauer = sekundenSeit(t);
    EXPECT_EQ(e.code, 0);
    EXPECT_EQ(e.ausgabe, "frueh\nspaet\n\n");
    EXPECT_LT(dauer, 1.8);
}

TEST_F(LaufTest, KindDasNichtStartetGibt127) {
    struct Fall {
        std::string programm;
        const char* text;
    } faelle[] = {
        {ordner / "gibt-es-nicht", "No such file or directory"},
        {ordner.datei("nicht-ausfuehrbar", "#!/bin/sh\n", 0644), "Permission denied"},
    };
    for (const Fall& f : faelle) {
        auto e = laufe(f.programm, modusAskpass, std::string("x"), 20s, "geheim");
        EXPECT_EQ(e.code, 127) << f.programm;
        EXPECT_NE(e.ausgabe.find(f.text), std::string::npos) << e.ausgabe;
        EXPECT_FALSE(e.gefragt);
        EXPECT_TRUE(std::filesystem::is_empty(s.arb));
    }
}

TEST_F(LaufTest, Rueckgabe) {
    struct Fall {
        WarteErgebnis w;
        int code;
    } faelle[] = {
        {{true, 0, false}, 0},    {{true, 7, false}, 7},     {{true, 255, false}, 255},
        {{true, -1, false}, 255}, {{false, -1, false}, 255}, {{true, 0, true}, 255},
        {{true, 3, true}, 3},
    };
    for (const Fall& f : faelle)
        EXPECT_EQ(rueckgabe(f.w), f.code) << f.w.beendet << " " << f.w.code << " " << f.w.ioFehler;

    // The same through real children: an exit status, and death by a signal.
    EXPECT_EQ(laufe(ordner.skript("sieben", "exit 7")).code, 7);
    EXPECT_EQ(laufe(ordner.skript("signal", "kill -9 $$")).code, 255);
}

TEST(Umgebung, OhneUndWertIgnorierenGrossKleinschreibung) {
    const Umgebung u = {
        "PATH=/bin",   "ssh_askpass=/alt", "SSH_ASKPASSX=bleibt", "Kvl_Passwort=alt",
        "SSH_ASKPASS", "DISPLAY=",         "display=:7",          "PATH=/zweit"};
    EXPECT_EQ(umgebungOhne(u, {"SSH_ASKPASS", "KVL_PASSWORT"}),
              (Umgebung{"PATH=/bin", "SSH_ASKPASSX=bleibt", "SSH_ASKPASS", "DISPLAY=", "display=:7",
                        "PATH=/zweit"}));
    EXPECT_EQ(umgebungOhne(u, {"display"}),
              (Umgebung{"PATH=/bin", "ssh_askpass=/alt", "SSH_ASKPASSX=bleibt", "Kvl_Passwort=alt",
                        "SSH_ASKPASS", "PATH=/zweit"}));
    EXPECT_EQ(umgebungWert(u, "path"), "/bin");
    EXPECT_EQ(umgebungWert(u, "Display"), "");  // the first entry wins, even when empty
    EXPECT_EQ(umgebungWert(u, "SSH_ASKPASS"), "/alt");
    EXPECT_EQ(umgebungWert(u, "FEHLT"), "");
}

// The environment a child really gets, read back with env -0.
class UmgebungTest : public LaufTest {
  protected:
    void SetUp() override {
        LaufTest::SetUp();
        // Left behind by whatever started the launcher, in any letter case.
        for (auto [n, w] : {std::pair{"kvl_passwort", "alt"},
                            {"Ssh_Askpass", "/alter/helfer"},
                            {"SSH_ASKPASS_REQUIRE", "prefer"},
                            {"KVL_MARKE", "/alte/marke"},
                            {"kvl_askpass_modus", "1"},
                            {"KVL_TEST_BLEIBT", "ja"}}) {
            ::setenv(n, w, 1);
            gesetzt.push_back(n);
        }
        if (const char* d = std::getenv("DISPLAY")) display = d;
    }
    void TearDown() override {
        for (const char* n : gesetzt) ::unsetenv(n);
        if (display)
            ::setenv("DISPLAY", display->c_str(), 1);
        else
            ::unsetenv("DISPLAY");
    }

    Umgebung kindUmgebung(std::string_view modus) {
        auto e = lauf(s, "/usr/bin/env", {"-0"}, std::nullopt, modus, 20s, "pw mit \"Zeichen\"");
        EXPECT_EQ(e.code, 0);
        Umgebung u;
        std::string_view rest(e.ausgabe);
        rest.remove_suffix(1);  // the line feed before the empty stderr
        for (std::size_t i; (i = rest.find('\0')) != std::string_view::npos;
             rest.remove_prefix(i + 1))
            u.emplace_back(rest.substr(0, i));
        return u;
    }

    std::vector<const char*> gesetzt;
    std::optional<std::string> display;
};

TEST_F(UmgebungTest, JederModus) {
    struct Fall {
        std::string_view modus;
        std::optional<std::string> displayVorher;
        std::vector<std::string> display;  // DISPLAY entries the child gets
        std::vector<std::string> hinten;   // the child's last entries, in order
    } faelle[] = {
        {modusAskpass, std::nullopt, {"DISPLAY=localhost:0"}, {}},
        {modusAskpass, "", {"DISPLAY=localhost:0"}, {}},
        {modusAskpass, ":5", {"DISPLAY=:5"}, {}},
        {modusKonsole, ":5", {}, {"SSH_ASKPASS_REQUIRE=never"}},
        {modusStill, ":5", {"DISPLAY=:5"}, {}},
        {"unbekannt", std::nullopt, {}, {}},
    };
    int askpassLaeufe = 0;
    for (Fall& f : faelle) {
        SCOPED_TRACE(std::string(f.modus) + " DISPLAY=" + f.displayVorher.value_or("(fehlt)"));
        if (f.displayVorher)
            ::setenv("DISPLAY", f.displayVorher->c_str(), 1);
        else
            ::unsetenv("DISPLAY");
        if (f.modus == modusAskpass)
            f.hinten = {"SSH_ASKPASS=" + s.askpass, "SSH_ASKPASS_REQUIRE=force",
                        "KVL_ASKPASS_MODUS=1", "KVL_PASSWORT=pw mit \"Zeichen\"",
                        "KVL_MARKE=" + s.arb + "/marke-" + std::to_string(++askpassLaeufe)};

        const Umgebung u = kindUmgebung(f.modus);
        Umgebung display, helfer;
        for (const std::string& e : u) {
            if (e.rfind("DISPLAY=", 0) == 0) display.push_back(e);
            for (const char* n : {"SSH_ASKPASS=", "SSH_ASKPASS_REQUIRE=", "KVL_PASSWORT=",
                                  "KVL_MARKE=", "KVL_ASKPASS_MODUS="})
                if (strncasecmp(e.c_str(), n, std::strlen(n)) == 0) helfer.push_back(e);
        }
        EXPECT_EQ(display, f.display);
        ASSERT_GE(u.size(), f.hinten.size());
        EXPECT_EQ(Umgebung(u.end() - f.hinten.size(), u.end()), f.hinten);
        // Nothing inherited survives: every helper variable is one of ours.
        EXPECT_EQ(helfer, f.hinten);
        EXPECT_NE(std::find(u.begin(), u.end(), "KVL_TEST_BLEIBT=ja"), u.end());
    }
    EXPECT_EQ(s.laufNr, 3);
}

TEST_F(LaufTest, GefragtNurWennDerHelferLief) {
    // Stands in for the launcher binary as helper; the real one is tested as
    // its own process with the real ssh in tests/.
    s.askpass = ordner.skript("helfer",
                              "touch \"$KVL_MARKE\" 2>/dev/null; printf '%s\\n' \"$KVL_PASSWORT\"");
    const std::string fragt = ordner.skript(
        "fragt", "pw=$(\"$SSH_ASKPASS\" \"root@gx's password: \"); echo \"bekam:$pw\"");

    auto e = laufe(fragt, modusAskpass, std::nullopt, 20s, "geheim");
    EXPECT_EQ(e.ausgabe, "bekam:geheim\n\n");
    EXPECT_TRUE(e.gefragt);
    EXPECT_TRUE(std::filesystem::is_empty(s.arb)) << "marker left behind";

    e = laufe(ordner.skript("fragt-nicht", "echo still"), modusAskpass, std::nullopt, 20s, "x");
    EXPECT_FALSE(e.gefragt);

    // A marker the helper cannot write: ssh still gets the password.
    s.arb = ordner / "fehlt";
    e = laufe(fragt, modusAskpass, std::nullopt, 20s, "geheim");
    EXPECT_EQ(e.ausgabe, "bekam:geheim\n\n");
    EXPECT_FALSE(e.gefragt);
}

TEST_F(LaufTest, KindBekommtWederTerminalNochDeskriptorenNochSignalzustand) {
    // A descriptor of the launcher without close-on-exec, a blocked and an
    // ignored signal: the child must see none of them.
    int fd = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(::dup2(fd, 57), 0);
    ::close(fd);
    sigset_t usr1, vorher;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &usr1, &vorher);
    struct sigaction ignorieren {
    }, alt{};
    ignorieren.sa_handler = SIG_IGN;
    ::sigaction(SIGUSR2, &ignorieren, &alt);

    // grep reports its own signal state (a shell would reset the mask itself);
    // the script reports descriptors, process group and session.
    const std::string zeigen = ordner.skript("zeigen",
                                             "[ -e /proc/$$/fd/57 ] && echo fd57 offen\n"
                                             "echo $$ $(cut -d' ' -f5,6 /proc/$$/stat)");
    const std::string sitzung = std::to_string(::getsid(0));
    for (std::string_view modus : {modusStill, modusAskpass, modusKonsole}) {
        SCOPED_TRACE(std::string(modus));
        auto e = lauf(s, "/usr/bin/grep", {"-E", "^Sig(Blk|Ign)", "/proc/self/status"},
                      std::nullopt, modus, 20s);
        EXPECT_EQ(e.ausgabe, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n\n");

        std::istringstream aus(laufe(zeigen, modus).ausgabe);
        std::string pid, gruppe, sid;
        aus >> pid >> gruppe >> sid;
        EXPECT_EQ(gruppe, pid);  // its own process group, killed as a whole
        // Its own session has no terminal; in console mode it shares the launcher's.
        EXPECT_EQ(sid, modus == modusKonsole ? sitzung : pid);
    }
    ::sigaction(SIGUSR2, &alt, nullptr);
    ::pthread_sigmask(SIG_SETMASK, &vorher, nullptr);
    ::close(57);
}

TEST_F(LaufTest, KindDasStdinSchliesstBeendetDenStarterNicht) {
    // Writing into a pipe nobody reads raises SIGPIPE; it must not end the launcher.
    auto e = laufe(ordner.skript("zu", "exec 0<&-; sleep 0.2; echo weiter"), modusStill,
                   std::string(4 * 1024 * 1024, 'x'));
    EXPECT_EQ(e.code, 0);
    EXPECT_EQ(e.ausgabe, "weiter\n\n");
}

// Console mode with a real terminal: the launcher gets a pseudo-terminal as
// its controlling terminal (in a forked copy of this test, which owns nothing
// else), and ssh's way of asking, reading /dev/tty, must work there.
TEST(LaufKonsole, KindFragtAmTerminalUndGibtEsZurueck) {
    test::Testordner ordner;
    const std::string fragt = ordner.skript(
        "fragt", "printf 'Passwort: ' > /dev/tty; read pw < /dev/tty; echo \"bekam:$pw\"");
    const std::string stumm = ordner.skript("stumm", "stty -echo < /dev/tty; sleep 30");
    int master, slave;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    int rohr[2];
    ASSERT_EQ(::pipe(rohr), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(master);
        ::close(rohr[0]);
        ::setsid();
        ::ioctl(slave, TIOCSCTTY, 0);
        Einstellungen s;
        s.arb = ordner.pfad();
        auto e = lauf(s, fragt, {}, std::nullopt, modusKonsole, 10s);
        std::string bericht = std::to_string(e.code) + "|" + e.ausgabe + "|" +
                              (::tcgetpgrp(slave) == ::getpgrp() ? "vorn" : "hinten") + "|";
        // Killed while echo was off: the launcher's terminal gets its settings back.
        e = lauf(s, stumm, {}, std::nullopt, modusKonsole, 500ms);
        termios t{};
        ::tcgetattr(slave, &t);
        bericht += std::to_string(e.code) + "|" + ((t.c_lflag & ECHO) ? "echo" : "stumm");
        (void)!::write(rohr[1], bericht.data(), bericht.size());
        ::_exit(0);
    }
    ::close(slave);
    ::close(rohr[1]);
    // Answer the prompt once it appears.
    std::string terminal;
    char puffer[256];
    while (terminal.find("Passwort: ") == std::string::npos) {
        ssize_t n = ::read(master, puffer, sizeof puffer);
        if (n <= 0) break;
        terminal.append(puffer, static_cast<std::size_t>(n));
    }
    (void)!::write(master, "hallo\n", 6);
    std::string bericht;
    for (ssize_t n; (n = ::read(rohr[0], puffer, sizeof puffer)) > 0;)
        bericht.append(puffer, static_cast<std::size_t>(n));
    ::waitpid(pid, nullptr, 0);
    ::close(rohr[0]);
    ::close(master);
    EXPECT_EQ(bericht, "0|bekam:hallo\n\n|vorn|124|echo");
}

}  // namespace
}  // namespace kvl
