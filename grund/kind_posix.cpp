// Child processes on POSIX: fork and execve with an argument vector, pipes for
// the three standard streams, one poll loop that feeds stdin and reads both
// outputs, and a waiter thread that reaps the child. In order: prepare
// (argument vectors and pipes), spawn (fork, execve, its report), pump (the
// poll loop), reap (the waiter's result).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include "grund/kind.h"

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

int millisBis(Uhr::time_point ziel) {
    auto rest = std::chrono::ceil<std::chrono::milliseconds>(ziel - Uhr::now()).count();
    return rest <= 0 ? 0 : rest > 60'000 ? 60'000 : static_cast<int>(rest);
}

// Everything the child needs, made before fork: after it, only
// async-signal-safe calls are allowed in the child of a threaded process.
struct Vorbereitet {
    std::vector<char*> argv, envp;
    Fd einL, einS, ausL, ausS, errL, errS, meldL, meldS;  // read and write ends
};

// Prepare: the argument vectors and the pipes of the three streams and of the
// exec report. False with errno set when a pipe cannot be made.
bool vorbereiten(const KindAuftrag& a, Vorbereitet& v) {
    v.argv.push_back(const_cast<char*>(a.programm.c_str()));
    for (const std::string& t : a.argumente) v.argv.push_back(const_cast<char*>(t.c_str()));
    v.argv.push_back(nullptr);
    for (const std::string& t : a.umgebung) v.envp.push_back(const_cast<char*>(t.c_str()));
    v.envp.push_back(nullptr);

    bool gut = rohr(v.ausL, v.ausS) && rohr(v.errL, v.errS) && rohr(v.meldL, v.meldS);
    if (gut && a.eingabe) return rohr(v.einL, v.einS);
    return gut && (v.einL = hochSchieben(::open("/dev/null", O_RDONLY | O_CLOEXEC))).offen();
}

// Spawn: forks and execs the child. 0 when it runs (its process id in `pid`),
// else the errno why it did not start; a child that failed is reaped here.
int starten(const KindAuftrag& a, Vorbereitet& v, const Terminal& terminal, pid_t& pid) {
    rlimit lim{};
    int grenze = ::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY
                     ? static_cast<int>(std::min<rlim_t>(lim.rlim_cur, 1 << 20))
                     : 65536;
    Kindenden k{v.einL.get(), v.ausS.get(), v.errS.get(), v.meldS.get(), terminal.fd(), grenze};

    // No handler of the launcher may run in the child between fork and execve.
    sigset_t alle, vorher;
    sigfillset(&alle);
    ::pthread_sigmask(SIG_SETMASK, &alle, &vorher);
    pid = ::fork();
    if (pid == 0) imKind(a, k, v.argv.data(), v.envp.data());
    int forkFehler = errno;
    ::pthread_sigmask(SIG_SETMASK, &vorher, nullptr);
    v.einL.schliessen();
    v.ausS.schliessen();
    v.errS.schliessen();
    v.meldS.schliessen();
    if (pid < 0) return forkFehler;

    // Either execve closed the report pipe (started) or the child wrote why not.
    int startFehler = 0;
    ssize_t n;
    while ((n = ::read(v.meldL.get(), &startFehler, sizeof startFehler)) < 0 && errno == EINTR) {
    }
    v.meldL.schliessen();
    if (n <= 0) return 0;
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return startFehler != 0 ? startFehler : ENOEXEC;
}

// The running child. Owns its process id and the waiter thread that reaps it
// and wakes the poll loop through a pipe; however the run ends, the child is
// killed with its process group unless it was seen to end, and reaped.
class Kind {
  public:
    Kind() = default;
    Kind(const Kind&) = delete;
    Kind& operator=(const Kind&) = delete;
    ~Kind() { ernten(); }

    // Starts the waiter for `pid`. False when that is impossible: the child
    // is then killed and reaped at once.
    bool beobachten(pid_t pid) {
        pid_ = pid;
        if (rohr(endeL_, endeS_)) {
            try {
                warter_ = std::thread([this, s = endeS_.get()] {
                    int status = 0;
                    pid_t r;
                    while ((r = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
                    }
                    warte_.beendet = r == pid_;
                    warte_.code = r == pid_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                    char b = 1;
                    (void)!::write(s, &b, 1);
                });
                return true;
            } catch (...) {
            }
        }
        toeten();
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return false;
    }
    // Readable once the waiter reaped the child.
    const Fd& ende() const { return endeL_; }
    // The end was seen in the poll loop: nothing left to kill.
    void endeGesehen() {
        gesehen_ = true;
        endeL_.schliessen();
    }
    // Kills the child and its process group: ssh may have started a helper of
    // its own. The child alone as well, in case it left the group.
    void toeten() {
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
    }
    // Reap: waits for the waiter, killing the child first unless its end was
    // seen. Later calls return the same result.
    WarteErgebnis ernten() {
        if (warter_.joinable()) {
            if (!gesehen_) toeten();  // only after a failed poll: it cannot be watched any longer
            warter_.join();
        }
        return warte_;
    }

  private:
    pid_t pid_ = -1;
    Fd endeL_, endeS_;
    std::thread warter_;
    WarteErgebnis warte_;  // written by the waiter, read after join
    bool gesehen_ = false;
};

// What the poll loop collected.
struct Gepumpt {
    std::string aus, err;
    bool getoetet = false;  // killed at the time limit
    bool ioFehler = false;  // polling or reading failed
};

// Pump: feeds stdin, reads both outputs, kills the child at `frist`, and after
// its end drains the pipes for at most 2 s.
Gepumpt pumpen(const KindAuftrag& a, Vorbereitet& v, Kind& kind, Uhr::time_point frist) {
    Gepumpt g;
    if (v.einS.offen()) ::fcntl(v.einS.get(), F_SETFL, O_NONBLOCK);
    std::size_t geschrieben = 0;
    bool beendet = false;
    Uhr::time_point leerFrist{};
    for (;;) {
        if (beendet && (Uhr::now() >= leerFrist || (!v.ausL.offen() && !v.errL.offen()))) break;
        if (!beendet && !g.getoetet && Uhr::now() >= frist) {
            kind.toeten();
            g.getoetet = true;
            v.einS.schliessen();
        }
        if (v.einS.offen() && geschrieben == a.eingabe->size()) v.einS.schliessen();

        pollfd p[4];
        int anzahl = 0;
        auto dazu = [&](const Fd& fd, short was) {
            p[anzahl++] = pollfd{fd.offen() ? fd.get() : -1, was, 0};
        };
        dazu(v.ausL, POLLIN);
        dazu(v.errL, POLLIN);
        dazu(kind.ende(), POLLIN);
        dazu(v.einS, POLLOUT);
        int warten = beendet ? millisBis(leerFrist) : g.getoetet ? 60'000 : millisBis(frist);
        if (::poll(p, anzahl, warten) < 0 && errno != EINTR) {
            g.ioFehler = true;
            break;
        }
        if (p[0].revents) lesen(v.ausL, g.aus, g.ioFehler);
        if (p[1].revents) lesen(v.errL, g.err, g.ioFehler);
        if (p[2].revents && !beendet) {
            beendet = true;
            leerFrist = Uhr::now() + 2s;  // a process the child started may hold the pipes
            kind.endeGesehen();
            v.einS.schliessen();
        }
        if (p[3].revents && v.einS.offen()) {
            ssize_t w = ::write(v.einS.get(), a.eingabe->data() + geschrieben,
                                a.eingabe->size() - geschrieben);
            if (w > 0)
                geschrieben += static_cast<std::size_t>(w);
            else if (w < 0 && errno != EINTR && errno != EAGAIN)
                v.einS.schliessen();  // the child stopped reading: not an error of the run
        }
    }
    return g;
}

KindErgebnis nichtGestartet(const KindAuftrag& a, int fehler) {
    KindErgebnis e;
    e.code = 127;
    e.gestartet = false;
    e.err = fehlerText(a.programm, fehler);
    return e;
}

}  // namespace

Umgebung eigeneUmgebung() {
    Umgebung u;
    for (char** e = environ; e && *e; ++e) u.emplace_back(*e);
    return u;
}

KindErgebnis kindLaufen(const KindAuftrag& a) {
    const auto frist = Uhr::now() + a.frist;
    SignaleGesperrt signale;
    Vorbereitet v;
    if (!vorbereiten(a, v)) return nichtGestartet(a, errno);
    Terminal terminal(a.konsole);  // restored after the child was reaped
    pid_t pid = -1;
    if (int fehler = starten(a, v, terminal, pid)) return nichtGestartet(a, fehler);
    Kind kind;
    if (!kind.beobachten(pid)) return nichtGestartet(a, EAGAIN);
    Gepumpt g = pumpen(a, v, kind, frist);
    WarteErgebnis w = kind.ernten();
    w.ioFehler = w.ioFehler || g.ioFehler;

    KindErgebnis e;
    e.code = g.getoetet ? 124 : rueckgabe(w);
    e.aus = std::move(g.aus);
    e.err = std::move(g.err);
    return e;
}

}  // namespace kvl
