// The reachability probe against a name server that never answers: it must
// give up within its own limit instead of waiting out the resolver.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "ssh/diagnose.h"
#include "tests/laufender_starter.h"

namespace kvl::test {
namespace {

using namespace std::chrono_literals;

// In a child process with a mount namespace of its own: /etc/resolv.conf
// points at a UDP socket on the loopback of the test's network namespace
// that reads and stays silent for 30 s. Writes "result seconds queried" to
// `aus`; a line starting with "fehler" when the set-up fails.
[[noreturn]] void probeHinterStummemDns(int aus) {
    auto fehler = [aus](const char* was) {
        dprintf(aus, "fehler %s", was);
        _exit(1);
    };
    char conf[] = "/tmp/kvl-resolv-XXXXXX";
    int fd = mkstemp(conf);
    if (fd < 0) fehler("mkstemp");
    dprintf(fd, "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n");
    close(fd);
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(conf, "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0)
        fehler("mount namespace");
    unlink(conf);  // the bind mount keeps it
    int dns = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = ipv4Punkt("127.0.0.1", 53);
    if (bind(dns, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) fehler("bind :53");

    auto anfang = std::chrono::steady_clock::now();
    std::string r = tcpProbe("geraet.example", 80, 1s);
    std::chrono::duration<double> dauer = std::chrono::steady_clock::now() - anfang;
    char anfrage[512];
    bool gefragt = recv(dns, anfrage, sizeof anfrage, MSG_DONTWAIT) > 0;
    dprintf(aus, "%s %.1f %d", r.c_str(), dauer.count(), gefragt ? 1 : 0);
    _exit(0);
}

TEST(Probe, StummerNamensdienstHaeltDieFristEin) {
    int rohr[2];
    ASSERT_EQ(pipe(rohr), 0);
    pid_t kind = fork();
    ASSERT_GE(kind, 0);
    if (kind == 0) {
        close(rohr[0]);
        probeHinterStummemDns(rohr[1]);
    }
    close(rohr[1]);
    std::string text;
    char puffer[256];
    for (ssize_t n; (n = read(rohr[0], puffer, sizeof puffer)) > 0;) text.append(puffer, n);
    close(rohr[0]);
    int status = 0;
    waitpid(kind, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;

    char ergebnis[32] = "";
    double sekunden = -1;
    int gefragt = 0;
    ASSERT_EQ(std::sscanf(text.c_str(), "%31s %lf %d", ergebnis, &sekunden, &gefragt), 3) << text;
    EXPECT_EQ(gefragt, 1) << "the lookup never reached the silent name server";
    EXPECT_STREQ(ergebnis, "still");
    // The resolver would wait 30 s; the probe's own limit is 1 s.
    EXPECT_LT(sekunden, 10) << text;
}

}  // namespace
}  // namespace kvl::test
