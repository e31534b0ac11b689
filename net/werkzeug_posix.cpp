#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "net/werkzeug.h"

extern char** environ;

namespace kvl {

namespace {

// The pipe end and the child of one run; both are gone when it leaves scope.
struct Lauf {
    int lesen = -1;
    pid_t pid = -1;
    Lauf() = default;
    Lauf(const Lauf&) = delete;
    Lauf& operator=(const Lauf&) = delete;
    ~Lauf() {
        if (lesen >= 0) ::close(lesen);
        if (pid > 0) {
            ::kill(-pid, SIGKILL);  // its own process group: helpers it started go too
            ::kill(pid, SIGKILL);   // in case it has not reached setsid yet
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }
};

int restMs(std::chrono::steady_clock::time_point frist) {
    auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(
        frist - std::chrono::steady_clock::now());
    return rest.count() < 0 ? 0 : static_cast<int>(rest.count());
}

}  // namespace

std::optional<std::string> werkzeugAusgabe(const std::string& programm,
                                           const std::vector<std::string>& argumente,
                                           std::chrono::milliseconds grenze) {
    const auto frist = std::chrono::steady_clock::now() + grenze;
    // Everything the child needs is built before fork: after it only
    // async-signal-safe calls are allowed in a process with threads.
    std::vector<std::string> umgebung;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "LC_ALL=", 7) != 0) umgebung.emplace_back(*e);
    umgebung.emplace_back("LC_ALL=C");  // tools print their fixed words untranslated
    std::vector<char*> envp, argv{const_cast<char*>(programm.c_str())};
    for (auto& e : umgebung) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (auto& a : argumente) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    int rohr[2];
    if (::pipe2(rohr, O_CLOEXEC) != 0) return std::nullopt;
    Lauf lauf;
    lauf.lesen = rohr[0];
    lauf.pid = ::fork();
    if (lauf.pid == 0) {
        ::setsid();  // no controlling terminal; a process group of its own for the kill
        int nichts = ::open("/dev/null", O_RDWR);
        if (nichts < 0 || ::dup2(nichts, 0) < 0 || ::dup2(rohr[1], 1) < 0 || ::dup2(nichts, 2) < 0)
            ::_exit(127);
        ::close_range(3, ~0U, 0);  // none of the launcher's sockets for the tool
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(rohr[1]);
    if (lauf.pid < 0) return std::nullopt;

    std::string ausgabe;
    char puffer[4096];
    for (;;) {
        pollfd p{lauf.lesen, POLLIN, 0};
        int n = ::poll(&p, 1, restMs(frist));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;  // time limit: the destructor kills it
        ssize_t r = ::read(lauf.lesen, puffer, sizeof puffer);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        ausgabe.append(puffer, static_cast<std::size_t>(r));
    }
    // Output is complete; the tool may still be finishing. Wait for it
    // within the same time limit.
    int status = 0;
    for (;;) {
        pid_t w = ::waitpid(lauf.pid, &status, WNOHANG);
        if (w == lauf.pid) break;
        if (w < 0 && errno != EINTR) return std::nullopt;
        if (restMs(frist) == 0) return std::nullopt;
        ::usleep(10'000);
    }
    lauf.pid = -1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return ausgabe;
}

}  // namespace kvl
