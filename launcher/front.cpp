#include "launcher/front.h"

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <limits>
#include <map>
#include <system_error>
#include <thread>

#include "grund/system.h"
#include "launcher/einlass.h"
#include "launcher/rahmen.h"

namespace kvl {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t kopfGrenze = 32768;
constexpr auto kopfFrist = 15s;
constexpr auto leseFrist = 60s;  // an upload that stalls this long counts as broken
constexpr auto schreibFrist = 30s;
// Connections beyond this many at once are closed on arrival, so that
// descriptors always remain for the page, the ssh pipes and the files; a
// connection costs one descriptor (its socket).
int verbindungsGrenze() {
    return static_cast<int>(std::clamp<long>(deskriptorGrenze() - 64, 16, 4096));
}
// After a failed accept (no descriptors left, say), the next try waits this long.
constexpr auto annahmePause = 100ms;

// Starts one asynchronous operation on the shared io_context and waits on the
// calling connection thread for its end: synchronous code with the time-outs
// of tcp_stream, and no descriptors of a connection's own beside its socket.
template <typename Start>
beast::error_code ausfuehren(Start&& start) {
    struct Warten {
        std::mutex mu;
        std::condition_variable cv;
        bool fertig = false;
        beast::error_code ec;
    };
    auto w = std::make_shared<Warten>();
    start([w](beast::error_code ec, std::size_t) {
        std::lock_guard<std::mutex> l(w->mu);
        w->ec = ec;
        w->fertig = true;
        w->cv.notify_one();
    });
    std::unique_lock<std::mutex> l(w->mu);
    w->cv.wait(l, [&] { return w->fertig; });
    return w->ec;
}

// A request on a live connection; the body is read on demand.
class Verbindungsanfrage final : public Anfrage {
  public:
    Verbindungsanfrage(beast::tcp_stream& strom, beast::flat_buffer& puffer,
                       http::request_parser<http::buffer_body>& parser)
        : strom_(strom), puffer_(puffer), parser_(parser) {
        // Beast reads from the socket only as much as the buffer has room for
        // (512 bytes after a small header); room for 64 KiB lets an upload
        // stream in large pieces instead of two million small ones per GiB.
        puffer_.reserve(65536);
    }

    std::string_view methode() const override {
        auto m = parser_.get().method_string();
        return {m.data(), m.size()};
    }
    std::string_view ziel() const override {
        auto t = parser_.get().target();
        return {t.data(), t.size()};
    }
    std::string kopf(std::string_view name) const override {
        auto it = parser_.get().find(beast::string_view(name.data(), name.size()));
        if (it == parser_.get().end()) return {};
        return std::string(it->value());
    }
    std::optional<std::uint64_t> laenge() const override {
        if (parser_.chunked() || !parser_.content_length()) return std::nullopt;
        return *parser_.content_length();
    }
    std::size_t lesen(char* ziel, std::size_t max) override {
        if (laenge()) return direktLesen(ziel, max);
        while (!kaputt_ && !parser_.is_done() && max > 0) {
            parser_.get().body().data = ziel;
            parser_.get().body().size = max;
            strom_.expires_after(leseFrist);
            auto ec = ausfuehren([&](auto fertig) {
                http::async_read_some(strom_, puffer_, parser_, std::move(fertig));
            });
            if (ec == http::error::need_buffer) ec = {};
            std::size_t n = max - parser_.get().body().size;
            if (ec) kaputt_ = true;
            if (n > 0) return n;
        }
        return 0;
    }

  private:
    // A body of declared length bypasses the parser: first the body bytes
    // that came in with the header, then straight from the socket into
    // `ziel`, as much as the socket holds. The parser reads at most 64 KiB
    // at a time and copies every byte once more.
    std::size_t direktLesen(char* ziel, std::size_t max) {
        if (!rest_) rest_ = *laenge();
        max = static_cast<std::size_t>(std::min<std::uint64_t>(max, *rest_));
        if (kaputt_ || max == 0) return 0;
        std::size_t n = asio::buffer_copy(asio::buffer(ziel, max), puffer_.data());
        puffer_.consume(n);
        if (n == 0) {
            // Bytes that already wait are taken at once; only an empty socket
            // costs a round through the io_context and its time limit.
            beast::error_code ec;
            if (!strom_.socket().non_blocking()) strom_.socket().non_blocking(true, ec);
            if (!ec) n = strom_.socket().read_some(asio::buffer(ziel, max), ec);
            if (ec == asio::error::would_block) {
                strom_.expires_after(leseFrist);
                ec = ausfuehren([&](auto fertig) {
                    strom_.async_read_some(
                        asio::buffer(ziel, max),
                        [&n, fertig = std::move(fertig)](auto ec, std::size_t m) {
                            n = m;
                            fertig(ec, m);
                        });
                });
            }
            if (ec) kaputt_ = true;
        }
        *rest_ -= n;
        return n;
    }

    beast::tcp_stream& strom_;
    beast::flat_buffer& puffer_;
    http::request_parser<http::buffer_body>& parser_;
    bool kaputt_ = false;
    std::optional<std::uint64_t> rest_;  // body bytes still to come, once reading began
};

}  // namespace

struct Front::Innen : std::enable_shared_from_this<Front::Innen> {
    explicit Innen(Starter& s) : s(s) {}

    Starter& s;
    // One io_context for the acceptor and every connection's socket and
    // timers, run by the accept thread; connection threads wait on it.
    asio::io_context ioc;
    asio::executor_work_guard<asio::io_context::executor_type> halten{ioc.get_executor()};
    tcp::acceptor annehmer{ioc};
    asio::steady_timer pause{ioc};
    std::atomic<int> laufend{0};  // connection threads that have not ended yet
    const int grenze = verbindungsGrenze();

    // Open connections, by number: their stream (to post a close) and whether
    // they still wait for their headers.
    struct Offen {
        beast::tcp_stream* strom;
        bool wartetAufKopf;
    };
    std::mutex verbMu;
    std::condition_variable verbCv;
    std::map<std::uint64_t, Offen> offen;
    std::uint64_t naechste = 0;
    bool gestoppt = false;

    void annehmen() {
        annehmer.async_accept([self = shared_from_this()](beast::error_code ec, tcp::socket sock) {
            if (!self->annehmer.is_open()) return;  // closed at shutdown
            if (ec) {
                // Out of descriptors or a connection gone before it was
                // taken: try again shortly, the page must come back.
                self->pause.expires_after(annahmePause);
                self->pause.async_wait([self](beast::error_code) {
                    if (self->annehmer.is_open()) self->annehmen();
                });
                return;
            }
            self->uebergeben(std::move(sock));
            self->annehmen();
        });
    }

    // Hands a new connection to a thread of its own; when there are too many
    // or no thread can be made, the connection is closed and the rest go on.
    void uebergeben(tcp::socket sock) {
        beast::error_code egal;
        if (laufend.fetch_add(1) >= grenze) {
            --laufend;
            sock.close(egal);
            return;
        }
        auto faden = std::make_shared<tcp::socket>(std::move(sock));
        try {
            std::thread([self = shared_from_this(), faden] {
                self->bedienen(std::move(*faden));
                --self->laufend;
            }).detach();
        } catch (const std::system_error&) {
            --laufend;
            faden->close(egal);
        }
    }

    void bedienen(tcp::socket sock) {
        beast::tcp_stream strom(std::move(sock));
        std::uint64_t nr;
        {
            std::lock_guard<std::mutex> l(verbMu);
            if (gestoppt) return;
            nr = naechste++;
            offen[nr] = {&strom, true};
        }
        try {
            antworten(strom, nr);
        } catch (const std::exception&) {
            // Nothing left even for the reply: the connection is dropped,
            // the launcher goes on.
            beast::error_code egal;
            strom.socket().close(egal);
        }
        std::lock_guard<std::mutex> l(verbMu);
        offen.erase(nr);
        verbCv.notify_all();
    }

    void antworten(beast::tcp_stream& strom, std::uint64_t nr) {
        beast::flat_buffer puffer;
        http::request_parser<http::buffer_body> parser;
        parser.header_limit(kopfGrenze);
        parser.body_limit(std::numeric_limits<std::uint64_t>::max());
        strom.expires_after(kopfFrist);  // absolute: the whole header within 15 s
        auto ec = ausfuehren([&](auto fertig) {
            http::async_read_header(strom, puffer, parser, std::move(fertig));
        });
        {
            std::lock_guard<std::mutex> l(verbMu);
            if (gestoppt) return;
            offen[nr].wartetAufKopf = false;
        }
        Antwort a;
        switch (rahmenPruefen(ec, parser.get().base(), a)) {
            case Rahmen::fallenlassen:
                return;
            case Rahmen::abgewiesen:
                schreiben(strom, a, false);
                return;
            case Rahmen::gut:
                break;
        }

        Verbindungsanfrage anfrage(strom, puffer, parser);
        try {
            serveHttp(s, anfrage, a);
        } catch (const std::exception&) {
            // No thread (or memory) left for the command: refuse it, go on.
            a = Antwort{};
            jsonFehler(a, 503, "Starter ausgelastet");
        }
        if (!a.geschrieben()) return;  // an aborted operation drops the connection
        schreiben(strom, a, anfrage.methode() == "HEAD");
        if (a.danach) a.danach();
    }

    // Writes the reply (only its header for HEAD) and closes the connection.
    void schreiben(beast::tcp_stream& strom, Antwort& a, bool nurKopf) {
        http::response<http::string_body> res{static_cast<http::status>(a.status), 11};
        for (const auto& [name, wert] : a.kopf) res.set(name, wert);
        if (!nurKopf) res.body() = std::move(a.koerper);
        http::response_serializer<http::string_body> ser(res);
        if (nurKopf) ser.split(true);
        strom.expires_after(schreibFrist);
        ausfuehren([&](auto fertig) {
            if (nurKopf)
                http::async_write_header(strom, ser, std::move(fertig));
            else
                http::async_write(strom, ser, std::move(fertig));
        });
        sanftSchliessen(strom);
    }

    // Half-closes and reads what the client still sends for a moment, so that
    // unread request bytes do not turn the close into a reset that would
    // destroy the reply before the client read it.
    static void sanftSchliessen(beast::tcp_stream& strom) {
        beast::error_code ec;
        strom.socket().shutdown(tcp::socket::shutdown_send, ec);
        auto ende = std::chrono::steady_clock::now() + 2s;
        char rest[16384];
        while (!ec && std::chrono::steady_clock::now() < ende) {
            strom.expires_at(ende);
            ec = ausfuehren(
                [&](auto fertig) { strom.async_read_some(asio::buffer(rest), std::move(fertig)); });
        }
        strom.socket().close(ec);
    }
};

Front::Front(Starter& s) : innen_(std::make_shared<Innen>(s)) {}
Front::~Front() = default;

int Front::binden(int start) {
    auto versuchen = [&](int p) {
        beast::error_code ec;
        tcp::acceptor a(innen_->ioc);
        tcp::endpoint ort(asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(p));
        a.open(ort.protocol(), ec);
        if (!ec) a.bind(ort, ec);
        if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
        if (ec) return false;
        innen_->annehmer = std::move(a);
        return true;
    };
    for (int p = start; p < start + 20; ++p)  // port 0: the system picks one
        if (p >= 0 && p < 65536 && versuchen(p)) return innen_->annehmer.local_endpoint().port();
    if (versuchen(0)) return innen_->annehmer.local_endpoint().port();
    return 0;
}

void Front::starten() {
    innen_->annehmen();
    std::thread([innen = innen_] { innen->ioc.run(); }).detach();
}

void Front::stoppen(std::chrono::milliseconds frist) {
    auto& in = *innen_;
    asio::post(in.ioc, [innen = innen_] {
        beast::error_code ec;
        innen->annehmer.close(ec);
        innen->pause.cancel();
    });
    std::unique_lock<std::mutex> l(in.verbMu);
    in.gestoppt = true;
    for (auto& [nr, v] : in.offen)
        if (v.wartetAufKopf)
            // The stream is looked up again when the close runs: by then its
            // thread may have left it.
            asio::post(in.ioc, [innen = innen_, nr = nr] {
                std::lock_guard<std::mutex> l(innen->verbMu);
                auto it = innen->offen.find(nr);
                if (it != innen->offen.end() && it->second.wartetAufKopf) it->second.strom->close();
            });
    in.verbCv.wait_for(l, frist, [&] { return in.offen.empty(); });
}

}  // namespace kvl
