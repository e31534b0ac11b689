// Child processes on POSIX: fork and execve with an argument vector, pipes for
// the three standard streams, one poll loop that feeds stdin and reads both
// outputs, and a waiter thread that reaps the child.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include "ssh/kind.h"

extern char** environ;

namespace kvl {

namespace {

using Uhr = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A descriptor that closes itself.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { schliessen(); }
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            schliessen();
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return fd_; }
    bool offen() const { return fd_ >= 0; }
    void schliessen() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
};

// Close-on-exec and at 3 or above, so that the dup2 calls in the child can
// never overwrite one another, even when the launcher runs without stdin.
Fd hochSchieben(int fd) {
    if (fd < 0) return Fd();
    int neu = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return Fd(neu);
}

bool rohr(Fd& lesen, Fd& schreiben) {
    int p[2];
    if (::pipe(p) != 0) return false;
    lesen = hochSchieben(p[0]);
    schreiben = hochSchieben(p[1]);
    return lesen.offen() && schreiben.offen();
}

std::string fehlerText(const std::string& programm, int fehler) {
    return programm + ": " + std::strerror(fehler);
}

// Closes every descriptor from `ab` on except `behalten`. Async-signal-safe.
void restSchliessen(int ab, int behalten, int grenze) {
#if defined(__linux__)
    bool gut = behalten <= ab || ::close_range(ab, behalten - 1, 0) == 0;
    if (gut && ::close_range(behalten + 1, ~0U, 0) == 0) return;
#endif
    for (int fd = ab; fd < grenze; ++fd)
        if (fd != behalten) ::close(fd);
}

struct Kindenden {
    int ein, aus, err, melden;  // stdin, stdout, stderr, exec failure report
    int terminal;               // terminal to take over in console mode, else -1
    int grenze;                 // descriptor limit for the fallback close loop
};

// Runs in the forked child: only async-signal-safe calls until execve.
[[noreturn]] void imKind(const KindAuftrag& a, const Kindenden& k, char* const* argv,
                         char* const* envp) {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &standard, nullptr);

    if (!a.konsole) {
        // A session of its own has no controlling terminal: ssh cannot open
        // /dev/tty and must use the password helper.
        ::setsid();
    } else {
        // Its own process group in the foreground of the launcher's terminal,
        // so ssh may prompt there. SIGTTOU is still blocked here.
        ::setpgid(0, 0);
        if (k.terminal >= 0) ::tcsetpgrp(k.terminal, ::getpid());
    }
    if (::dup2(k.ein, 0) < 0 || ::dup2(k.aus, 1) < 0 || ::dup2(k.err, 2) < 0) {
        int e = errno;
        (void)!::write(k.melden, &e, sizeof e);
        ::_exit(127);
    }
    restSchliessen(3, k.melden, k.grenze);
    sigset_t leer;
    sigemptyset(&leer);
    ::sigprocmask(SIG_SETMASK, &leer, nullptr);
    ::execve(a.programm.c_str(), argv, envp);
    int e = errno;
    (void)!::write(k.melden, &e, sizeof e);
    ::_exit(127);
}

// Blocks SIGPIPE (a child that stopped reading its stdin) and SIGTTOU (taking
// the terminal back) on this thread for one run, and swallows a SIGPIPE that
// the run raised.
class SignaleGesperrt {
  public:
    SignaleGesperrt() {
        sigset_t s;
        sigemptyset(&s);
        sigaddset(&s, SIGPIPE);
        sigaddset(&s, SIGTTOU);
        ::pthread_sigmask(SIG_BLOCK, &s, &alt_);
    }
    ~SignaleGesperrt() {
        if (!sigismember(&alt_, SIGPIPE)) {
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            timespec null{};
            while (::sigtimedwait(&pipe, nullptr, &null) == SIGPIPE) {
            }
        }
        ::pthread_sigmask(SIG_SETMASK, &alt_, nullptr);
    }
    SignaleGesperrt(const SignaleGesperrt&) = delete;
    SignaleGesperrt& operator=(const SignaleGesperrt&) = delete;

  private:
    sigset_t alt_;
};

// In console mode the child takes the launcher's terminal over as foreground
// process group; afterwards the launcher takes it back with its settings (a
// child killed while asking for a password leaves echo off).
class Terminal {
  public:
    explicit Terminal(bool konsole) {
        if (!konsole) return;
        fd_ = hochSchieben(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (!fd_.offen() || ::tcgetpgrp(fd_.get()) != ::getpgrp() ||
            ::tcgetattr(fd_.get(), &einst_) != 0)
            fd_.schliessen();  // no terminal, or the launcher runs in the background
    }
    ~Terminal() {
        if (!fd_.offen()) return;
        ::tcsetpgrp(fd_.get(), ::getpgrp());
        ::tcsetattr(fd_.get(), TCSANOW, &einst_);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    int fd() const { return fd_.get(); }

  private:
    Fd fd_;
    termios einst_{};
};

// Reads what is there; false at the end of the stream or on an error.
bool lesen(Fd& fd, std::string& ziel, bool& ioFehler) {
    char puffer[65536];
    ssize_t n = ::read(fd.get(), puffer, sizeof puffer);
    if (n > 0) {
        ziel.append(puffer, static_cast<std::size_t>(n));
        return true;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    if (n < 0) ioFehler = true;
    fd.schliessen();
    return false;
}

// Kills the child and its process group: ssh may have started a helper of
// its own. The child alone as well, in case it left the group.
void toeten(pid_t pid) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
}

int millisBis(Uhr::time_point ziel) {
    auto rest = std::chrono::ceil<std::chrono::milliseconds>(ziel - Uhr::now()).count();
    return rest <= 0 ? 0 : rest > 60'000 ? 60'000 : static_cast<int>(rest);
}

}  // namespace

Umgebung eigeneUmgebung() {
    Umgebung u;
    for (char** e = environ; e && *e; ++e) u.emplace_back(*e);
    return u;
}

LaufErgebnis kindLaufen(const KindAuftrag& a) {
    LaufErgebnis erg;
    const auto start = Uhr::now();
    SignaleGesperrt signale;

    // Everything the child needs is prepared before fork: after it, only
    // async-signal-safe calls are allowed in the child of a threaded process.
    std::vector<char*> argv{const_cast<char*>(a.programm.c_str())};
    for (const std::string& t : a.argumente) argv.push_back(const_cast<char*>(t.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& t : a.umgebung) envp.push_back(const_cast<char*>(t.c_str()));
    envp.push_back(nullptr);

    Fd einL, einS, ausL, ausS, errL, errS, meldL, meldS;
    bool gut = rohr(ausL, ausS) && rohr(errL, errS) && rohr(meldL, meldS);
    if (gut && a.eingabe)
        gut = rohr(einL, einS);
    else if (gut)
        gut = (einL = hochSchieben(::open("/dev/null", O_RDONLY | O_CLOEXEC))).offen();
    if (!gut) {
        erg.code = 127;
        erg.ausgabe = fehlerText(a.programm, errno);
        return erg;
    }
    Terminal terminal(a.konsole);
    rlimit lim{};
    int grenze = ::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY
                     ? static_cast<int>(std::min<rlim_t>(lim.rlim_cur, 1 << 20))
                     : 65536;
    Kindenden k{einL.get(), ausS.get(), errS.get(), meldS.get(), terminal.fd(), grenze};

    // No handler of the launcher may run in the child between fork and execve.
    sigset_t alle, vorher;
    sigfillset(&alle);
    ::pthread_sigmask(SIG_SETMASK, &alle, &vorher);
    pid_t pid = ::fork();
    if (pid == 0) imKind(a, k, argv.data(), envp.data());
    int forkFehler = errno;
    ::pthread_sigmask(SIG_SETMASK, &vorher, nullptr);
    einL.schliessen();
    ausS.schliessen();
    errS.schliessen();
    meldS.schliessen();
    if (pid < 0) {
        erg.code = 127;
        erg.ausgabe = fehlerText(a.programm, forkFehler);
        return erg;
    }

    // Either execve closed the report pipe (started) or the child wrote why not.
    int startFehler = 0;
    ssize_t n;
    while ((n = ::read(meldL.get(), &startFehler, sizeof startFehler)) < 0 && errno == EINTR) {
    }
    meldL.schliessen();
    if (n > 0) {
        int status;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        erg.code = 127;
        erg.ausgabe = fehlerText(a.programm, startFehler);
        return erg;
    }

    // The waiter reaps the child and wakes the loop through a pipe.
    Fd endeL, endeS;
    WarteErgebnis warte;
    std::thread warter;
    if (rohr(endeL, endeS)) {
        try {
            warter = std::thread([pid, &warte, s = endeS.get()] {
                int status = 0;
                pid_t r;
                while ((r = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
                }
                warte.beendet = r == pid;
                warte.code = r == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                char b = 1;
                (void)!::write(s, &b, 1);
            });
        } catch (...) {
        }
    }
    if (!warter.joinable()) {
        toeten(pid);
        ::waitpid(pid, nullptr, 0);
        erg.code = 127;
        erg.ausgabe = fehlerText(a.programm, EAGAIN);
        return erg;
    }

    if (einS.offen()) ::fcntl(einS.get(), F_SETFL, O_NONBLOCK);
    std::string aus, err;
    std::size_t geschrieben = 0;
    const auto frist = start + a.frist;
    bool beendet = false, getoetet = false;
    Uhr::time_point leerFrist{};
    for (;;) {
        if (beendet && (Uhr::now() >= leerFrist || (!ausL.offen() && !errL.offen()))) break;
        if (!beendet && !getoetet && Uhr::now() >= frist) {
            toeten(pid);
            getoetet = true;
            einS.schliessen();
        }
        if (einS.offen() && geschrieben == a.eingabe->size()) einS.schliessen();

        pollfd p[4];
        int anzahl = 0;
        auto dazu = [&](const Fd& fd, short was) {
            p[anzahl++] = pollfd{fd.offen() ? fd.get() : -1, was, 0};
        };
        dazu(ausL, POLLIN);
        dazu(errL, POLLIN);
        dazu(endeL, POLLIN);
        dazu(einS, POLLOUT);
        int warten = beendet ? millisBis(leerFrist) : getoetet ? 60'000 : millisBis(frist);
        if (::poll(p, anzahl, warten) < 0 && errno != EINTR) {
            warte.ioFehler = true;
            break;
        }
        if (p[0].revents) lesen(ausL, aus, warte.ioFehler);
        if (p[1].revents) lesen(errL, err, warte.ioFehler);
        if (p[2].revents && !beendet) {
            beendet = true;
            leerFrist = Uhr::now() + 2s;  // a process the child started may hold the pipes
            endeL.schliessen();
            einS.schliessen();
        }
        if (p[3].revents && einS.offen()) {
            ssize_t w = ::write(einS.get(), a.eingabe->data() + geschrieben,
                                a.eingabe->size() - geschrieben);
            if (w > 0)
                geschrieben += static_cast<std::size_t>(w);
            else if (w < 0 && errno != EINTR && errno != EAGAIN)
                einS.schliessen();  // the child stopped reading: not an error of the run
        }
    }
    if (!beendet) {
        // Only after a failed poll: the run cannot be watched any longer.
        toeten(pid);
    }
    warter.join();

    erg.code = getoetet ? 124 : rueckgabe(warte);
    erg.ausgabe = aus + "\n" + err;
    return erg;
}

}  // namespace kvl
