/*
 * Starts the launcher binary as a child process with its own home, temp folder and free port. It
 * runs natively, or as korvalo.exe under Wine when KVL_WINDOWS_BAU is set, and the constructor
 * polls for the URL file the launcher writes to learn its port and token. For requests, anfrage
 * builds the raw HTTP text, rohSenden sends it on a fresh loopback connection and reads until the
 * peer closes, and antwortLesen splits that into status, headers and body. aufEndeWarten reaps the
 * child and caches its exit code in code_, which the shutdown and destructor consult so the
 * process is never waited for twice. TempOrdner, tcpVerbinden and freierPort are also used
 * directly by the tests.
 */
#include "tests/laufender_starter.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "grund/text.h"

namespace kvl::test {

namespace {

using namespace std::chrono_literals;

// Returns an empty string when the file cannot be opened: the stream then supplies no characters.
std::string lesen(const std::string& pfad) {
    std::ifstream ein(pfad, std::ios::binary);
    std::ostringstream s;
    s << ein.rdbuf();
    return s.str();
}

// The Windows form of a path on this machine: Wine maps drive Z: to "/".
std::string windowsPfad(const std::string& pfad) {
    // For example "/tmp/a" becomes "Z:\tmp\a".
    std::string w = "Z:" + pfad;
    for (char& c : w)
        if (c == '/') c = '\\';
    return w;
}

// KVL_WINE overrides the default only when it is set and non-empty.
std::string wine() {
    const char* w = std::getenv("KVL_WINE");
    return w && *w ? w : "/usr/lib/wine/wine64";
}

// The X display of the run's Xvfb, as ":N"; empty when there is none.
std::string wineAnzeige() {
    // The file holds just the display number; a missing file yields an empty string, meaning no
    // DISPLAY is set.
    std::string nummer = lesen(windowsBau() + "/wine/display");
    while (!nummer.empty() && (nummer.back() == '\n' || nummer.back() == ' ')) nummer.pop_back();
    return nummer.empty() ? "" : ":" + nummer;
}

// The environment of a Windows process under Wine: the prefix and display of
// this test run, no Wine chatter, and the stand-in ssh.exe on the search path.
void wineUmgebung(std::map<std::string, std::string>& env) {
    // tests/windows/wine.sh made both in the Windows build folder.
    env["WINEPREFIX"] = windowsBau() + "/wine/prefix";
    if (std::string anzeige = wineAnzeige(); !anzeige.empty()) env["DISPLAY"] = anzeige;
    env["WINEDEBUG"] = "-all";
    // The one Wine server of the run keeps its socket below this TMPDIR.
    env["TMPDIR"] = windowsBau() + "/wine/tmp";
    env["WINEPATH"] = windowsPfad(windowsBau() + "/tests/windows/pfad");
}

// Output into the file `ausgabe`, or with `rohr` into a pipe whose reading
// end it receives.
pid_t starten(const std::vector<std::string>& argumente,
              const std::map<std::string, std::string>& env, const std::string& ausgabe,
              int* rohr) {
    // The "K=V" strings and the argument copies must stay alive until posix_spawn returns, because
    // envp and argv point into their buffers.
    std::vector<std::string> zeilen;
    for (auto& [k, v] : env) zeilen.push_back(k + "=" + v);
    std::vector<char*> envp, argv;
    for (auto& z : zeilen) envp.push_back(z.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argumente;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child reads from /dev/null, so it never waits on the test's terminal.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    int enden[2] = {-1, -1};
    // O_CLOEXEC keeps both pipe ends out of this and later children; only the write end duplicated
    // onto fd 1 survives the exec. If pipe2 fails, output falls back to the file.
    if (rohr && ::pipe2(enden, O_CLOEXEC) == 0) {
        posix_spawn_file_actions_adddup2(&fa, enden[1], 1);
        *rohr = enden[0];
    } else {
        posix_spawn_file_actions_addopen(&fa, 1, ausgabe.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
    }
    // This must come after fd 1 is set up, since the actions run in order and stderr copies
    // whatever stdout has become.
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = -1;
    // posix_spawn does no PATH search, so argv[0] must be a usable path.
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    // The parent drops its write end so that, once the child's copies close, the reader sees
    // end-of-file.
    if (enden[1] >= 0) ::close(enden[1]);
    return pid;
}

}  // namespace

// KVL_PROGRAMM is fixed when this is compiled.
std::string programm() { return KVL_PROGRAMM; }

// Empty means a native run; every Wine branch keys off this.
std::string windowsBau() {
    const char* b = std::getenv("KVL_WINDOWS_BAU");
    return b && *b ? b : "";
}

// Runs a Windows tool under Wine with a minimal PATH and blocks until it ends. It returns the exit
// code, or -1 if it could not be started, could not be waited for, or died from a signal. Its
// output goes to a temporary file that is removed on return.
int windowsWerkzeug(const std::vector<std::string>& argumente) {
    std::map<std::string, std::string> env = {{"PATH", "/usr/bin:/bin"}};
    wineUmgebung(env);
    std::vector<std::string> args = {wine()};
    args.insert(args.end(), argumente.begin(), argumente.end());
    TempOrdner ordner;
    const std::string ausgabe = ordner.pfad() + "/ausgabe.txt";
    pid_t pid = starten(args, env, ausgabe, nullptr);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // The tool says why it failed; the test's log shows it.
    if (code != 0) std::cerr << argumente.front() << ": exit " << code << "\n" << lesen(ausgabe);
    return code;
}

// Captures the whole Xvfb screen via xwd piped into convert; returns false without a display or
// when the shell pipeline fails.
bool wineBildschirmfoto(const std::string& datei) {
    const std::string anzeige = wineAnzeige();
    if (anzeige.empty()) return false;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(datei).parent_path(), ec);
    const std::string befehl =
        "xwd -root -silent -display " + anzeige + " | convert xwd:- 'png:" + datei + "'";
    return std::system(befehl.c_str()) == 0;
}

// mkdtemp fills in the XXXXXX; on failure pfad_ stays empty and the destructor removes nothing.
TempOrdner::TempOrdner() {
    std::string muster = "/tmp/kvl-test-XXXXXX";
    if (::mkdtemp(muster.data())) pfad_ = muster;
}

TempOrdner::~TempOrdner() {
    std::error_code ec;
    if (!pfad_.empty()) std::filesystem::remove_all(pfad_, ec);
}

// The port is stored in network byte order, as the socket calls expect.
sockaddr_in ipv4Punkt(const std::string& adresse, int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, adresse.c_str(), &a.sin_addr);
    return a;
}

// Blocking connect; returns the connected descriptor or -1, and a failed socket is closed here.
int tcpVerbinden(int port, const std::string& adresse) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = ipv4Punkt(adresse, port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    ::close(fd);
    return -1;
}

// Binding to port 0 lets the kernel choose a free port, which getsockname reads back before the
// socket is closed again.
int freierPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = ipv4Punkt("127.0.0.1", 0);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(fd);
    return ntohs(a.sin_port);
}

// When ausgabeRohr is set, the output goes into a pipe held in rohr_ instead of ausgabe.txt.
LaufenderStarter::LaufenderStarter(std::map<std::string, std::string> umgebung, bool ausgabeRohr) {
    const std::string urlDatei = temp_.pfad() + "/url.txt";
    ausgabeDatei_ = temp_.pfad() + "/ausgabe.txt";
    // The child gets only these variables plus the sanitizer settings, never the test's own HOME
    // or TMPDIR.
    std::map<std::string, std::string> env = {
        {"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"},
        {"HOME", heim_.pfad()},
        {"TMPDIR", temp_.pfad()},
        {"KVL_KEIN_BROWSER", "1"},
        {"KVL_URL_DATEI", urlDatei},
        {"KVL_PORT", std::to_string(freierPort())},
        {"KVL_SP", "de"},
    };
    // A sanitizer build's settings reach the launcher too (halt on a race).
    for (const char* name : {"TSAN_OPTIONS", "ASAN_OPTIONS", "UBSAN_OPTIONS"})
        if (const char* wert = std::getenv(name)) env[name] = wert;
    // The caller's map wins; an empty value removes the variable, for example to take away PATH.
    for (auto& [k, v] : umgebung) {
        if (v.empty())
            env.erase(k);
        else
            env[k] = v;
    }
    std::vector<std::string> argumente = {programm()};
    // 200 rounds of 50 ms allow 10 s natively; 1200 rounds allow 60 s under Wine.
    int warten = 200;  // times 50 ms
    if (const std::string bau = windowsBau(); !bau.empty()) {
        // korvalo.exe under Wine, with this launcher's home and temporary
        // folder handed over in their Windows form.
        // TEST_EXE: another copy of the .exe; TEST_OHNE_SSH: no ssh.exe on the path.
        std::string exe = env.count("TEST_EXE") ? env["TEST_EXE"] : bau + "/korvalo.exe";
        // Both test-only keys are read and then removed, so they never reach the Windows process.
        bool ohneSsh = env.count("TEST_OHNE_SSH") != 0;
        env.erase("TEST_EXE");
        env.erase("TEST_OHNE_SSH");
        std::string temp = windowsPfad(env["TMPDIR"]);
        wineUmgebung(env);
        if (ohneSsh) env.erase("WINEPATH");
        // kvl_umgebung.exe is given the path of prozess.txt, which windowsProzess reads later, and
        // the TEMP, TMP and USERPROFILE values before "--" and the program to run.
        argumente = {wine(),
                     bau + "/tests/windows/kvl_umgebung.exe",
                     "--prozess",
                     windowsPfad(werkzeug_.pfad() + "/prozess.txt"),
                     "TEMP=" + temp,
                     "TMP=" + temp,
                     "USERPROFILE=" + windowsPfad(env["HOME"]),
                     "--",
                     windowsPfad(exe)};
        warten = 1200;  // Wine starts slowly on a busy machine
    }
    pid_ = starten(argumente, env, ausgabeDatei_, ausgabeRohr ? &rohr_ : nullptr);
    if (pid_ < 0) return;

    // The loop also stops once the child has ended, since aufEndeWarten then sets code_.
    for (int i = 0; i < warten && !code_; ++i) {
        std::string url = lesen(urlDatei);
        auto raute = url.find('#');
        if (raute != std::string::npos && url.back() == '\n') {
            port_ = std::atoi(url.c_str() + url.find(':', 7) + 1);
            token_ = url.substr(raute + 1, url.size() - raute - 2);
            return;
        }
        // Doubles as the 50 ms pause between reads, and notices a launcher that quit early.
        aufEndeWarten(0.05);
    }
}

// The content is returned only when it is all digits; otherwise an empty string is returned.
std::string LaufenderStarter::windowsProzess() const {
    std::string nummer = lesen(werkzeug_.pfad() + "/prozess.txt");
    return nummer.find_first_not_of("0123456789") == std::string::npos ? nummer : "";
}

// Does nothing if the child was never started or has already been reaped. Natively it sends
// SIGTERM; under Wine, kvl_fenster.exe asks the window of the recorded process to close.
void LaufenderStarter::beendenSenden() {
    if (pid_ <= 0 || code_) return;
    if (windowsBau().empty())
        ::kill(pid_, SIGTERM);
    else
        windowsWerkzeug(
            {windowsBau() + "/tests/windows/kvl_fenster.exe", windowsProzess(), "schliessen"});
}

// Safe to call twice: rohr_ is reset to -1.
void LaufenderStarter::rohrSchliessen() {
    if (rohr_ >= 0) ::close(rohr_);
    rohr_ = -1;
}

// The pipe is closed first. The launcher then gets a polite end and 5 s (15 s under Wine) before
// SIGKILL, after which it is reaped.
LaufenderStarter::~LaufenderStarter() {
    rohrSchliessen();
    if (pid_ > 0 && !code_) {
        beendenSenden();
        if (!aufEndeWarten(windowsBau().empty() ? 5 : 15)) {
            ::kill(pid_, SIGKILL);
            aufEndeWarten(5);
        }
    }
}

// Polls with WNOHANG every 10 ms, and even with 0 seconds it checks once. A signal death maps to
// 128 plus the signal number, so SIGKILL gives 137. The result is cached, so later calls return at
// once.
std::optional<int> LaufenderStarter::aufEndeWarten(double sekunden) {
    if (code_ || pid_ <= 0) return code_;
    auto ende = std::chrono::steady_clock::now() + std::chrono::duration<double>(sekunden);
    do {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return code_;
        }
        std::this_thread::sleep_for(10ms);
    } while (std::chrono::steady_clock::now() < ende);
    return std::nullopt;
}

// In pipe mode the file is never written, so this returns an empty string.
std::string LaufenderStarter::ausgabe() const { return lesen(ausgabeDatei_); }

// Without JSON this is a GET with no body; with JSON it is a POST carrying the JSON content type.
HttpAntwort LaufenderStarter::api(const std::string& befehl,
                                  const std::optional<std::string>& json) {
    std::vector<std::string> kopf = {"X-Token: " + token_};
    if (!json) return anfrage("GET", "/api/" + befehl, kopf);
    kopf.push_back("Content-Type: application/json");
    return anfrage("POST", "/api/" + befehl, kopf, *json);
}

// Content-Length is added for any body and for every POST, so an empty POST sends "Content-Length:
// 0". No Connection header is sent: rohSenden reads until the front closes.
HttpAntwort LaufenderStarter::anfrage(const std::string& methode, const std::string& ziel,
                                      const std::vector<std::string>& kopf,
                                      const std::string& koerper, bool mitHost) {
    std::string roh = methode + " " + ziel + " HTTP/1.1\r\n";
    if (mitHost) roh += "Host: " + host() + "\r\n";
    for (const auto& k : kopf) roh += k + "\r\n";
    if (!koerper.empty() || methode == "POST")
        roh += "Content-Length: " + std::to_string(koerper.size()) + "\r\n";
    roh += "\r\n" + koerper;
    return rohSenden(port_, roh);
}

// Returns an empty HttpAntwort when the connection fails. MSG_NOSIGNAL turns an early close by the
// front into a send error instead of SIGPIPE.
HttpAntwort rohSenden(int port, const std::string& roh) {
    int fd = tcpVerbinden(port);
    if (fd < 0) return {};
    for (std::size_t n = 0; n < roh.size();) {
        ssize_t k = ::send(fd, roh.data() + n, roh.size() - n, MSG_NOSIGNAL);
        if (k <= 0) break;
        n += static_cast<std::size_t>(k);
    }
    std::string antwort;
    char puffer[65536];
    // Reads until end-of-file or an error, so the reply is complete only if the front closes the
    // connection.
    for (;;) {
        ssize_t k = ::recv(fd, puffer, sizeof puffer, 0);
        if (k <= 0) break;
        antwort.append(puffer, static_cast<std::size_t>(k));
    }
    ::close(fd);
    return antwortLesen(antwort);
}

// Anything that does not start with "HTTP/1.1 " or lacks the blank line after the headers yields
// an empty HttpAntwort. The status is read from offset 9, right after that prefix.
HttpAntwort antwortLesen(const std::string& roh) {
    HttpAntwort h;
    auto kopfEnde = roh.find("\r\n\r\n");
    if (roh.rfind("HTTP/1.1 ", 0) != 0 || kopfEnde == std::string::npos) return h;
    h.status = std::atoi(roh.c_str() + 9);
    std::istringstream zeilen(roh.substr(0, kopfEnde));
    std::string z;
    // Skips the status line.
    std::getline(zeilen, z);
    while (std::getline(zeilen, z)) {
        if (!z.empty() && z.back() == '\r') z.pop_back();
        auto dp = z.find(": ");
        // Lines without ": " are ignored.
        if (dp == std::string::npos) continue;
        h.kopfNamen.push_back(z.substr(0, dp));
        // kopfNamen keeps every name as sent, repeats included; in the map, keyed by klein() of
        // the name, a repeated header keeps its last value.
        h.kopf[klein(z.substr(0, dp))] = z.substr(dp + 2);
    }
    h.koerper = roh.substr(kopfEnde + 4);
    return h;
}

}  // namespace kvl::test
