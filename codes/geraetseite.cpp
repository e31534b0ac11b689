/*
 * Sends one POST to the device page over plain HTTP and reads its JSON answer, and turns JSON
 * values and page addresses into plain strings. zielLesen splits the base into host, port and Host
 * header; geraetFragen then chains resolve, connect, write, header read and body read as
 * asynchronous steps on a private io_context, with one timer that cancels whatever is pending.
 * jsonWert flattens single values, and seitenAdresseTeilen splits a page URL with a pattern from
 * muster().
 */
#include "codes/geraetseite.h"

#include <re2/re2.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <charconv>

#include "grund/muster.h"

namespace kvl {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

struct Ziel {
    std::string host;  ///< name or address, IPv6 without brackets
    std::string port;
    std::string kopf;  ///< value of the Host header
};

// "http://" host [":" port]; an IPv6 address stands in brackets.
bool zielLesen(const std::string& basis, Ziel& z) {
    constexpr std::string_view schema = "http://";
    if (basis.rfind(schema, 0) != 0) return false;
    const std::string rest = basis.substr(schema.size());
    std::string portText;
    // Bracketed form: "[fe80::1]:8000" gives host "fe80::1" and port "8000"; after "]" only ":"
    // and a port may follow.
    if (!rest.empty() && rest.front() == '[') {
        const std::size_t zu = rest.find(']');
        if (zu == std::string::npos) return false;
        z.host = rest.substr(1, zu - 1);
        if (zu + 1 < rest.size()) {
            if (rest[zu + 1] != ':') return false;
            portText = rest.substr(zu + 2);
        }
    } else {
        const std::size_t doppel = rest.find(':');
        // At most one colon: "fe80::1:80" is rejected, and without a colon the whole rest is the
        // host.
        if (doppel != rest.rfind(':')) return false;  // an IPv6 address needs brackets
        z.host = rest.substr(0, doppel);
        if (doppel != std::string::npos) portText = rest.substr(doppel + 1);
    }
    if (z.host.empty()) return false;
    if (portText.empty()) portText = "80";
    int port = 0;
    // from_chars must consume the whole text and give 1 to 65535, so "0" and "x" fail.
    auto [ende, f] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (f != std::errc() || ende != portText.data() + portText.size() || port < 1 || port > 65535)
        return false;
    // The port is rewritten from the number, so "0080" becomes "80".
    z.port = std::to_string(port);
    // The Host header keeps the rest exactly as written, brackets and port included.
    z.kopf = rest;
    return true;
}

}  // namespace

GeraetAntwort geraetFragen(const std::string& basis, const std::string& token,
                           const std::string& pfad, const std::string& koerper,
                           std::chrono::milliseconds frist) {
    GeraetAntwort g;
    Ziel z;
    if (!zielLesen(basis, z)) {
        g.fehler = "ungültige Adresse " + basis;
        return g;
    }
    net::io_context ioc;
    tcp::resolver aufloeser(ioc);
    tcp::socket sock(ioc);
    // The timer starts here, so frist covers resolving as well as reading.
    net::steady_timer uhr(ioc, frist);
    http::request<http::string_body> anfrage{http::verb::post, pfad, 11};
    anfrage.set(http::field::host, z.kopf);
    anfrage.set("X-Token", token);
    anfrage.set(http::field::content_type, "application/json");
    anfrage.set(http::field::connection, "close");
    anfrage.body() = koerper;
    anfrage.prepare_payload();
    beast::flat_buffer puffer;
    http::response_parser<http::string_body> leser;
    leser.body_limit(geraetAntwortGrenze);
    beast::error_code ergebnis;
    bool abgelaufen = false;

    // Everything runs on this thread; the timer bounds the whole exchange and
    // cancels whichever step is pending when it fires.
    uhr.async_wait([&](beast::error_code ec) {
        if (ec) return;
        abgelaufen = true;
        aufloeser.cancel();
        beast::error_code egal;
        sock.close(egal);
    });
    // Every step ends here, on error or after the body: it records the result and cancels the
    // timer, so ioc.run has no work left and returns.
    auto fertig = [&](beast::error_code ec) {
        ergebnis = ec;
        uhr.cancel();
        beast::error_code egal;
        sock.shutdown(tcp::socket::shutdown_both, egal);
        sock.close(egal);
    };
    auto lesen = [&](beast::error_code ec, std::size_t) {
        if (ec) return fertig(ec);
        http::async_read_header(sock, puffer, leser, [&](beast::error_code ec2, std::size_t) {
            if (ec2) return fertig(ec2);
            // Boost 1.74 does not hold a declared length against the body limit.
            if (leser.content_length() && *leser.content_length() > geraetAntwortGrenze)
                return fertig(http::error::body_limit);
            http::async_read(sock, puffer, leser,
                             [&](beast::error_code ec3, std::size_t) { fertig(ec3); });
        });
    };
    auto schreiben = [&](beast::error_code ec, const tcp::endpoint&) {
        if (ec) return fertig(ec);
        http::async_write(sock, anfrage, lesen);
    };
    aufloeser.async_resolve(z.host, z.port,
                            [&](beast::error_code ec, const tcp::resolver::results_type& r) {
                                if (ec) return fertig(ec);
                                net::async_connect(sock, r, schreiben);
                            });
    // Blocks until fertig has run, which also happens after the timer fires and the cancelled step
    // reports its error.
    ioc.run();

    if (!leser.is_header_done()) {
        g.fehler = abgelaufen ? "keine Antwort innerhalb der Frist" : ergebnis.message();
        return g;
    }
    g.status = leser.get().result_int();
    // The status stays set when the body was cut off or over the limit, but antwort stays empty.
    if (ergebnis || !leser.is_done()) return g;  // cut off or over the limit: no answer object
    // Parsing without exceptions: invalid JSON yields a discarded value, and arrays and scalars
    // are dropped as well, so only objects count.
    nlohmann::json j = nlohmann::json::parse(leser.get().body(), nullptr, false);
    if (j.is_object()) g.antwort = std::move(j);
    return g;
}

std::string jsonWert(const nlohmann::json* wert) {
    if (!wert || wert->is_null()) return {};
    if (wert->is_boolean()) return wert->get<bool>() ? "true" : "false";
    if (wert->is_string()) return wert->get<std::string>();
    // Signed integers go through int64 and unsigned ones through uint64, so no value is narrowed.
    if (wert->is_number_integer()) return std::to_string(wert->get<std::int64_t>());
    if (wert->is_number_unsigned()) return std::to_string(wert->get<std::uint64_t>());
    if (wert->is_number_float()) {
        char puffer[400];  // the longest fixed form of a double is about 330 digits
        // Fixed format without a precision gives the shortest round-trip digits without exponent:
        // 2.0 gives "2", 1e21 gives "1000000000000000000000".
        auto [ende, f] = std::to_chars(puffer, puffer + sizeof puffer, wert->get<double>(),
                                       std::chars_format::fixed);
        if (f == std::errc()) return std::string(puffer, ende);
    }
    // Lists and objects, and a float whose conversion fails, end as compact JSON.
    return wert->dump();
}

std::string jsonWert(const nlohmann::json& objekt, const std::string& name) {
    if (!objekt.is_object()) return {};
    auto it = objekt.find(name);
    return jsonWert(it == objekt.end() ? nullptr : &*it);
}

bool seitenAdresseTeilen(const std::string& url, std::string& basis, std::string& token) {
    return RE2::FullMatch(url, muster().seitenAdresse, &basis, &token);
}

}  // namespace kvl
