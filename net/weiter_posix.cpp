// On Linux the relay moves bytes from socket to socket through a pipe
// (splice): the pages change hands in the kernel and are never copied into
// the launcher and back. Elsewhere, and when no pipe can be had, it copies
// through a buffer.

#include "net/weiter_richtung.h"

#ifdef __linux__
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <boost/asio/post.hpp>
#include <cerrno>
#include <memory>
#endif

namespace kvl {

#ifdef __linux__

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

constexpr int rohrGroesse = 256 * 1024;  // asked for; a pipe of the default size works too
constexpr int rundenJeZug = 16;          // then the other connections' handlers get their turn

// A splice into a socket whose peer has gone raises SIGPIPE in the thread
// that called it. Every thread that splices keeps it blocked, from its first
// splice on (the relay's handlers run on any of its threads): it stays
// pending on the thread and is never delivered, the call fails with EPIPE.
bool sigpipeGesperrt() {
    static thread_local const bool gesperrt = [] {
        sigset_t s;
        sigemptyset(&s);
        sigaddset(&s, SIGPIPE);
        return pthread_sigmask(SIG_BLOCK, &s, nullptr) == 0;
    }();
    return gesperrt;
}

struct Rohr : std::enable_shared_from_this<Rohr> {
    Rohr(tcp::socket& von, tcp::socket& nach, std::function<void()> fertig, int lesen,
         int schreiben)
        : von(von), nach(nach), fertig(std::move(fertig)), lesen(lesen), schreiben(schreiben) {}
    ~Rohr() {
        ::close(lesen);
        ::close(schreiben);
    }
    Rohr(const Rohr&) = delete;
    Rohr& operator=(const Rohr&) = delete;

    tcp::socket& von;
    tcp::socket& nach;
    std::function<void()> fertig;
    const int lesen, schreiben;  // the pipe's ends
    std::size_t imRohr = 0;      // bytes taken from `von`, not yet passed to `nach`

    // Fills the empty pipe from `von` and empties it into `nach`, as long as
    // both sides keep up; a side that does not is waited for. The socket
    // handles are read afresh each time: a closed socket gives -1 and the
    // call fails, never another connection's descriptor.
    void weiter() {
        if (!sigpipeGesperrt()) return fertig();
        for (int runde = 0; runde < rundenJeZug; ++runde) {
            if (imRohr == 0) {
                ssize_t n = ::splice(von.native_handle(), nullptr, schreiben, nullptr, rohrGroesse,
                                     SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0 && errno == EAGAIN) return warten(von, tcp::socket::wait_read);
                if (n <= 0) return fertig();  // end of stream, or the source failed
                imRohr = static_cast<std::size_t>(n);
            }
            ssize_t m = ::splice(lesen, nullptr, nach.native_handle(), nullptr, imRohr,
                                 SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
            if (m < 0 && errno == EINTR) continue;
            if (m < 0 && errno == EAGAIN) return warten(nach, tcp::socket::wait_write);
            if (m <= 0) return fertig();
            imRohr -= static_cast<std::size_t>(m);
        }
        asio::post(von.get_executor(), [self = shared_from_this()] { self->weiter(); });
    }

    void warten(tcp::socket& s, tcp::socket::wait_type art) {
        s.async_wait(art, [self = shared_from_this()](boost::system::error_code ec) {
            if (ec) return self->fertig();  // closed: the lifetime ended or the other side failed
            self->weiter();
        });
    }
};

}  // namespace

void richtungKopieren(tcp::socket& von, tcp::socket& nach, std::function<void()> fertig) {
    boost::system::error_code ec;
    von.native_non_blocking(true, ec);
    if (!ec) nach.native_non_blocking(true, ec);
    int rohr[2];
    if (!sigpipeGesperrt() || ec || ::pipe2(rohr, O_NONBLOCK | O_CLOEXEC) != 0)
        return richtungPuffern(von, nach, std::move(fertig));  // out of descriptors, say
    ::fcntl(rohr[1], F_SETPIPE_SZ, rohrGroesse);               // best effort: the system may cap it
    auto r = std::make_shared<Rohr>(von, nach, std::move(fertig), rohr[0], rohr[1]);
    r->weiter();
}

#else

void richtungKopieren(boost::asio::ip::tcp::socket& von, boost::asio::ip::tcp::socket& nach,
                      std::function<void()> fertig) {
    richtungPuffern(von, nach, std::move(fertig));
}

#endif

}  // namespace kvl
