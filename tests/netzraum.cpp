/*
 * Builds network fixtures for tests. A Netzraum forks a child that unshares a fresh network
 * namespace and then sleeps, so the namespace lives exactly as long as that child. Commands reach
 * the namespace through nsenter on the child's pid, veth pairs link it to the test's own
 * namespace, and programs started in it are killed along with it. Geraet is a TCP server on one
 * address that serves each accepted connection on its own thread, echoing or counting bytes.
 * Klient is a client with reads that give up after a timeout.
 */
#include "tests/netzraum.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "tests/laufender_starter.h"

namespace kvl::test {

namespace {

// SIGKILL is followed by waitpid so the child is reaped and leaves no zombie.
void beenden(pid_t pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

}  // namespace

int sh(const std::string& befehl) {
    int r = std::system(befehl.c_str());
    // A shell ended by a signal gives -1, otherwise the shell's exit code; with && chains that is
    // the code of the first command that failed.
    return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

std::string shAusgabe(const std::string& befehl) {
    std::string aus;
    FILE* p = ::popen(befehl.c_str(), "r");
    // When popen fails the result is an empty string, so a failure and empty output look the same.
    if (!p) return aus;
    char b[4096];
    for (std::size_t n; (n = std::fread(b, 1, sizeof b, p)) > 0;) aus.append(b, n);
    ::pclose(p);
    return aus;
}

Netzraum::Netzraum() {
    int rohr[2];
    if (::pipe(rohr) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // the namespace dies with the test
        // The pipe tells the parent whether unshare worked; the child then pauses until SIGKILL,
        // holding the namespace.
        char ok = ::unshare(CLONE_NEWNET) == 0 ? '1' : '0';
        (void)!::write(rohr[1], &ok, 1);
        for (;;) ::pause();
    }
    ::close(rohr[1]);
    // If the child dies before writing, read returns 0 and ok stays '0', so that case throws too.
    char ok = '0';
    (void)!::read(rohr[0], &ok, 1);
    ::close(rohr[0]);
    if (ok != '1') throw std::runtime_error("unshare(CLONE_NEWNET) failed: root needed");
}

Netzraum::~Netzraum() {
    // Programs from starten are killed before the namespace holder.
    for (pid_t k : kinder_) beenden(k);
    beenden(pid_);
}

std::string Netzraum::in(const std::string& befehl) const {
    return "nsenter -t " + std::to_string(pid_) + " -n -- " + befehl;
}

void Netzraum::verbinden(const std::string& aussen, const std::string& aussenAdresse,
                         const std::string& innenAdresse) {
    std::string p = std::to_string(pid_);
    if (sh("ip link add " + aussen + " type veth peer name eth0 netns " + p + " && ip addr add " +
           aussenAdresse + " dev " + aussen + " && ip link set " + aussen + " up && " +
           in("sh -c 'ip link set lo up && ip addr add " + innenAdresse +
              " dev eth0 && ip link set eth0 up'")) != 0)
        throw std::runtime_error("veth " + aussen);
}

void Netzraum::starten(const std::vector<std::string>& argv) {
    std::vector<std::string> alle{"nsenter", "-t", std::to_string(pid_), "-n", "--"};
    alle.insert(alle.end(), argv.begin(), argv.end());
    std::vector<char*> a;
    for (auto& s : alle) a.push_back(s.data());
    a.push_back(nullptr);
    // The argument array is built before fork, so the child only calls execvp; 127 signals a
    // failed exec.
    pid_t k = ::fork();
    if (k == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::execvp(a[0], a.data());
        ::_exit(127);
    }
    kinder_.push_back(k);
}

Geraet::Geraet(const std::string& art, const std::string& adresse, int port)
    : art_(art), adresse_(adresse) {
    hoerer_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int eins = 1;
    ::setsockopt(hoerer_, SOL_SOCKET, SO_REUSEADDR, &eins, sizeof eins);
    // With port 0 the kernel picks a port, and getsockname reads the chosen port back into port_.
    sockaddr_in a = ipv4Punkt(adresse, port);
    socklen_t n = sizeof a;
    if (::bind(hoerer_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(hoerer_, 256) != 0 ||
        ::getsockname(hoerer_, reinterpret_cast<sockaddr*>(&a), &n) != 0)
        throw std::runtime_error("device server on " + adresse);
    port_ = ntohs(a.sin_port);
    // The loop ends when accept fails, which the destructor causes by shutting down the listener.
    annehmen_ = std::thread([this] {
        for (;;) {
            int fd = ::accept4(hoerer_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            ++angenommen_;
            std::lock_guard<std::mutex> l(mu_);
            // offen_ keeps each descriptor so the destructor can unblock and close it.
            offen_.push_back(fd);
            faeden_.emplace_back([this, fd] { bedienen(fd); });
        }
    });
}

Geraet::~Geraet() {
    ::shutdown(hoerer_, SHUT_RDWR);  // wakes accept
    annehmen_.join();
    ::close(hoerer_);
    {
        std::lock_guard<std::mutex> l(mu_);
        // Shutting down each connection makes the blocked recv in bedienen return, so the joins
        // below can finish.
        for (int fd : offen_) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& f : faeden_) f.join();
    for (int fd : offen_) ::close(fd);
}

void Geraet::bedienen(int fd) {
    char b[65536];
    std::size_t gelesen = 0;
    for (ssize_t n; (n = ::recv(fd, b, sizeof b, 0)) > 0;) {
        gelesen += static_cast<std::size_t>(n);
        // In echo mode each chunk is sent back, and reading stops as soon as a send falls short.
        if (art_ == "echo" && ::send(fd, b, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) break;
    }
    // In antwort mode one reply follows the end of input, for example "gelesen 5" after five
    // bytes.
    if (art_ == "antwort") {
        std::string t = "gelesen " + std::to_string(gelesen);
        (void)!::send(fd, t.data(), t.size(), MSG_NOSIGNAL);
    }
    ::shutdown(fd, SHUT_WR);
}

Klient::Klient(const std::string& von, const std::string& adresse, int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Reads block for at most 20 seconds, so lesen returns empty instead of hanging.
    timeval zeit{20, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &zeit, sizeof zeit);
    if (!von.empty()) {
        sockaddr_in v = ipv4Punkt(von, 0);
        // If bind fails, the constructor returns before connect.
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&v), sizeof v) != 0) return;
    }
    sockaddr_in a = ipv4Punkt(adresse, port);
    verbunden_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

Klient::~Klient() { ::close(fd_); }

bool Klient::senden(const std::string& t) {
    std::size_t weg = 0;
    while (weg < t.size()) {
        ssize_t n = ::send(fd_, t.data() + weg, t.size() - weg, MSG_NOSIGNAL);
        if (n <= 0) return false;
        weg += static_cast<std::size_t>(n);
    }
    return true;
}

void Klient::schreibEnde() { ::shutdown(fd_, SHUT_WR); }

std::string Klient::lesen(std::size_t n) {
    std::string b(n, '\0');
    ssize_t r = ::recv(fd_, b.data(), n, 0);
    // An error, a timeout or the end of the stream each give an empty string.
    b.resize(r > 0 ? static_cast<std::size_t>(r) : 0);
    return b;
}

std::string Klient::alles() {
    std::string r;
    for (std::string t; !(t = lesen()).empty();) r += t;
    return r;
}

bool Klient::endeBinnen(std::chrono::milliseconds frist) {
    pollfd p{fd_, POLLIN, 0};
    // Ready within frist plus a peek of zero bytes means the peer closed; data still waiting
    // counts as not ended.
    if (::poll(&p, 1, static_cast<int>(frist.count())) <= 0) return false;
    char c;
    return ::recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
}

bool wartenAufPort(const std::string& adresse, int port, std::chrono::milliseconds frist) {
    // Each try opens a fresh Klient, and the port counts as ready once connect succeeds.
    return warten([&] { return Klient("", adresse, port).verbunden(); }, frist);
}

}  // namespace kvl::test
