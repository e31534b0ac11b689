#include "net/weiter.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <thread>

#include "grund/muster.h"
#include "net/adressen.h"
#include "net/hoeren.h"

namespace kvl {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Fehler = boost::system::error_code;

constexpr unsigned short erster = 8099, letzter = 8109;  // then any port the system picks
constexpr std::size_t puffer = 256 * 1024;  // per direction and connection
constexpr int ioFaeden = 2;  // copying is cheap; two cover a second core

// "a.b.c.d:port" as an endpoint; nothing for an address or port out of range.
std::optional<tcp::endpoint> zielPunkt(const std::string& ziel) {
    auto doppelpunkt = ziel.rfind(':');
    if (doppelpunkt == std::string::npos) return std::nullopt;
    Fehler ec;
    auto adresse = asio::ip::make_address_v4(ziel.substr(0, doppelpunkt), ec);
    const std::string p = ziel.substr(doppelpunkt + 1);
    if (ec || p.empty() || p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    int port = std::stoi(p);
    if (port < 1 || port > 65535) return std::nullopt;
    return tcp::endpoint(adresse, static_cast<unsigned short>(port));
}

constexpr Meldung mNichtMoeglich{"", "Durchreichen nicht möglich: {}", "address already in use"};
constexpr Meldung tabelle[] = {weiterKeinGeraet, mNichtMoeglich};

}  // namespace

Meldungen weiterMeldungen() { return tabelle; }

struct Weiterleitung::Innen {
    explicit Innen(WeiterGrenzen g) : grenzen(g) {}

    const WeiterGrenzen grenzen;
    mutable std::mutex mu;  ///< the relay mutex: hoerer, ziel, port, aktiv, faeden
    asio::io_context io;
    std::shared_ptr<tcp::acceptor> hoerer;  ///< every use of it happens under mu
    std::string ziel;
    int port = 0;
    int aktiv = 0;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> arbeit;
    std::vector<std::thread> faeden;

    void hoererSchliessen() {  // under mu
        Fehler egal;
        if (hoerer) hoerer->close(egal);
        hoerer.reset();
        ziel.clear();
        port = 0;
    }

    void faedenStarten() {  // under mu
        if (!faeden.empty()) return;
        arbeit.emplace(io.get_executor());
        for (int n = 0; n < ioFaeden; ++n) faeden.emplace_back([this] { io.run(); });
    }
};

namespace {

using Innen = Weiterleitung::Innen;

// One relayed client. Its sockets and timers share one strand, so its
// handlers never run at the same time.
struct Verbindung : std::enable_shared_from_this<Verbindung> {
    Verbindung(Innen& w, tcp::socket c)
        : w(w),
          client(std::move(c)),
          geraet(client.get_executor()),
          verbindFrist(client.get_executor()),
          lebensFrist(client.get_executor()),
          hin(puffer),
          her(puffer) {}

    Innen& w;
    tcp::socket client, geraet;
    asio::steady_timer verbindFrist, lebensFrist;
    std::vector<char> hin, her;  // client to device, device to client
    bool verbunden = false;
    int offen = 2;  // copy directions still running

    void verbinden(const tcp::endpoint& ziel) {
        auto self = shared_from_this();
        verbindFrist.expires_after(w.grenzen.verbindenZeit);
        verbindFrist.async_wait([self](Fehler ec) {
            if (!ec && !self->verbunden) self->geraet.close(ec);  // the connect gives up
        });
        geraet.async_connect(ziel, [self](Fehler ec) {
            self->verbindFrist.cancel();
            if (ec) return self->ende();
            self->verbunden = true;
            // An absolute deadline, not an idle time-out: even a connection
            // that keeps talking is cut when its time is up.
            self->lebensFrist.expires_after(self->w.grenzen.lebensdauer);
            self->lebensFrist.async_wait([self](Fehler ec) {
                if (ec) return;
                self->client.close(ec);
                self->geraet.close(ec);
            });
            kopieren(self, self->client, self->geraet, self->hin);
            kopieren(self, self->geraet, self->client, self->her);
        });
    }

    static void kopieren(const std::shared_ptr<Verbindung>& v, tcp::socket& von, tcp::socket& nach,
                         std::vector<char>& puf) {
        von.async_read_some(asio::buffer(puf), [v, &von, &nach, &puf](Fehler ec, std::size_t n) {
            if (ec) return v->richtungFertig(nach);
            asio::async_write(nach, asio::buffer(puf.data(), n),
                              [v, &von, &nach, &puf](Fehler ec, std::size_t) {
                                  if (ec) return v->richtungFertig(nach);
                                  kopieren(v, von, nach, puf);
                              });
        });
    }

    // The source ended or failed: pass the end on as a half-close, so the
    // other side sees end of stream while the opposite direction can still
    // deliver its answer.
    void richtungFertig(tcp::socket& nach) {
        Fehler egal;
        nach.shutdown(tcp::socket::shutdown_send, egal);
        if (--offen == 0) ende();
    }

    void ende() {
        Fehler egal;
        lebensFrist.cancel();
        geraet.close(egal);
        {
            std::lock_guard<std::mutex> l(w.mu);
            --w.aktiv;
        }
        client.close(egal);
    }
};

// Connection task: one accepted client from an allowed address.
void weiterReichen(Innen& w, tcp::socket client, const tcp::endpoint& ziel) {
    {
        std::lock_guard<std::mutex> l(w.mu);
        if (w.aktiv >= w.grenzen.hoechstens) return;  // closed without a word
        ++w.aktiv;
    }
    auto v = std::make_shared<Verbindung>(w, std::move(client));
    asio::dispatch(v->client.get_executor(), [v, ziel] { v->verbinden(ziel); });
}

// Accept task of one listener; ends when the listener is closed. Called
// with the relay mutex held, as every use of the listener is.
void weiterAnnehmen(Innen& w, const std::shared_ptr<tcp::acceptor>& h, const tcp::endpoint& ziel) {
    h->async_accept(asio::make_strand(w.io), [&w, h, ziel](Fehler ec, tcp::socket client) {
        if (!ec) {
            Fehler e;
            auto gegenueber = client.remote_endpoint(e);
            if (!e && privatIP(gegenueber.address())) weiterReichen(w, std::move(client), ziel);
            // any other client is closed here, before a byte was read or sent
        }
        std::lock_guard<std::mutex> l(w.mu);
        if (!h->is_open()) return;  // switched off or moved to another device
        if (!ec) return weiterAnnehmen(w, h, ziel);
        // Out of descriptors or memory: the listener stays; try again shortly
        // instead of spinning or giving up for good.
        auto pause = std::make_shared<asio::steady_timer>(w.io, std::chrono::milliseconds(100));
        pause->async_wait([&w, h, ziel, pause](Fehler) {
            std::lock_guard<std::mutex> l(w.mu);
            if (h->is_open()) weiterAnnehmen(w, h, ziel);
        });
    });
}

}  // namespace

Weiterleitung::Weiterleitung(WeiterGrenzen grenzen) : innen(std::make_unique<Innen>(grenzen)) {}

Weiterleitung::~Weiterleitung() {
    {
        std::lock_guard<std::mutex> l(innen->mu);
        Fehler egal;
        if (innen->hoerer) innen->hoerer->close(egal);
        innen->arbeit.reset();
    }
    innen->io.stop();
    for (auto& f : innen->faeden) f.join();
}

std::optional<std::string> Weiterleitung::an(const std::string& ziel) {
    auto punkt = zielPunkt(ziel);
    if (!punkt) return weiterKeinGeraet.satz();
    std::lock_guard<std::mutex> l(innen->mu);
    if (innen->hoerer && innen->ziel == ziel) return std::nullopt;
    innen->hoererSchliessen();
    innen->faedenStarten();
    auto h = std::make_shared<tcp::acceptor>(innen->io);
    Fehler fehler;
    bool offen = false;
    for (unsigned short p = erster; p <= letzter && !offen; ++p) offen = hoeren(*h, p, fehler);
    if (!offen && !hoeren(*h, 0, fehler)) return mNichtMoeglich.mit({fehler.message()});
    innen->hoerer = h;
    innen->ziel = ziel;
    innen->port = h->local_endpoint(fehler).port();
    weiterAnnehmen(*innen, h, *punkt);
    return std::nullopt;
}

void Weiterleitung::aus() {
    std::lock_guard<std::mutex> l(innen->mu);
    innen->hoererSchliessen();
}

int Weiterleitung::port() const {
    std::lock_guard<std::mutex> l(innen->mu);
    return innen->port;
}

int Weiterleitung::aktiv() const {
    std::lock_guard<std::mutex> l(innen->mu);
    return innen->aktiv;
}

}  // namespace kvl
