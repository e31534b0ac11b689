// The handler only writes to a pipe; a task reads it and does the real work
// outside signal context.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "launcher/signale.h"

namespace kvl {

namespace {

int rohr[2] = {-1, -1};

void fangen(int) {
    int alt = errno;
    char b = 1;
    (void)!::write(rohr[1], &b, 1);
    errno = alt;
}

}  // namespace

void signaleAbfangen(std::function<void()> beim) {
    if (::pipe2(rohr, O_CLOEXEC | O_NONBLOCK) != 0) return;
    int lesen = rohr[0];
    ::fcntl(lesen, F_SETFL, 0);  // the reading end blocks
    struct sigaction sa {};
    sa.sa_handler = fangen;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int s : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(s, &sa, nullptr);
    std::thread([lesen, beim = std::move(beim)] {
        char b;
        while (::read(lesen, &b, 1) < 0 && errno == EINTR) {
        }
        beim();
    }).detach();
}

}  // namespace kvl
