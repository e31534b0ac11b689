// Admission of a raw request: the header parser with the front's limits, its
// framing checks, then host, page, API path, token and origin.

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "grund/muster.h"
#include "grund/umgebung.h"
#include "launcher/einlass.h"
#include "launcher/rahmen.h"

namespace {

using namespace kvl;
namespace beast = boost::beast;
namespace http = beast::http;

// The parsed request with the rest of the input as its body.
class RohAnfrage final : public Anfrage {
  public:
    // Pairs the parsed header with the input bytes the parser did not consume; both are only
    // viewed, so the parser and the input must outlive this object.
    RohAnfrage(const http::request_parser<http::empty_body>& p, std::string_view rest)
        : p_(p), rest_(rest) {}
    std::string_view methode() const override {
        auto m = p_.get().method_string();
        return {m.data(), m.size()};
    }
    std::string_view ziel() const override {
        auto t = p_.get().target();
        return {t.data(), t.size()};
    }
    std::string kopf(std::string_view name) const override {
        auto it = p_.get().find(beast::string_view(name.data(), name.size()));
        return it == p_.get().end() ? std::string() : std::string(it->value());
    }
    std::optional<std::uint64_t> laenge() const override {
        if (p_.chunked() || !p_.content_length()) return std::nullopt;
        return *p_.content_length();
    }
    // Hands out the rest of the input in pieces of at most max bytes, then 0 once it is used up.
    std::size_t lesen(char* ziel, std::size_t max) override {
        std::size_t n = std::min(max, rest_.size());
        std::copy_n(rest_.data(), n, ziel);
        rest_.remove_prefix(n);
        return n;
    }

  private:
    const http::request_parser<http::empty_body>& p_;
    std::string_view rest_;
};

// Built once on first use and never freed, so every run shares one configuration.
Starter& starter() {
    static Starter* s = [] {
        auto* s = new Starter;
        s->port = 8120;
        s->token = zufallHex(16);  // never guessed: commands stay out of reach
        s->heimSetzen("/nonexistent/kvl-fuzz");
        return s;
    }();
    return *s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse) {
    static bool bereit = (muster(), starter(), true);
    (void)bereit;
    std::string_view roh(reinterpret_cast<const char*>(daten), groesse);
    http::request_parser<http::empty_body> p;
    // The header is capped at 32768 bytes and the body limit lifted; eager(false) makes put stop
    // once the header is done.
    p.header_limit(32768);
    p.body_limit(std::numeric_limits<std::uint64_t>::max());
    p.eager(false);
    beast::error_code ec;
    // put returns how many bytes made up the header; the rest is passed on as the body.
    std::size_t gelesen = p.put(boost::asio::buffer(roh.data(), roh.size()), ec);
    // Input that ends inside the header counts as a partial message instead of being admitted.
    if (!ec && !p.is_header_done()) ec = http::error::partial_message;
    Antwort a;
    switch (rahmenPruefen(ec, p.get().base(), a)) {
        case Rahmen::fallenlassen:
            return 0;
        case Rahmen::abgewiesen:
            // A refusal must carry status 400 or 431; any other status aborts, so the fuzzer
            // reports it.
            if (a.status != 400 && a.status != 431) std::abort();
            return 0;
        case Rahmen::gut:
            break;
    }
    RohAnfrage q(p, roh.substr(gelesen));
    serveHttp(starter(), q, a);
    if (!a.geschrieben()) std::abort();  // every admitted request gets exactly one reply
    return 0;
}
