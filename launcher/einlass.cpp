/*
 * Serves the launcher's local HTTP interface. serveHttp accepts only Host headers naming the
 * loopback address with the launcher's port, serves the page at "/" without a token, and needs a
 * constant-time token match and a loopback Origin for API paths. After these checks,
 * archiv-ablegen POSTs go to archivAblegen, GETs run with no fields, and other POSTs have their
 * JSON body flattened into Felder for bediene. Zaehler keeps s.aktiv and s.letzte current, under
 * s.mu, for every request.
 */
#include "launcher/einlass.h"

#include <sodium.h>

#include "grund/muster.h"
#include "grund/text.h"
#include "grund/umgebung.h"
#include "launcher/archiv.h"
#include "launcher/bediene.h"
#include "launcher/felder.h"
#include "page/seite.h"

namespace kvl {

namespace {

// The limit is checked against both the declared length and the bytes actually read; exactly 65536
// bytes pass and 65537 fail.
constexpr std::size_t koerperGrenze = 65536;

const std::vector<std::pair<std::string, std::string>> seitenKopf = {
    {"Content-Security-Policy",
     "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data:; "
     "font-src data:; connect-src 'self' http: https:; frame-src http: https:; base-uri 'none'; "
     "form-action 'none'; frame-ancestors 'none'"},
    {"X-Frame-Options", "DENY"},
};

// Counts the request as running and, once it passed the token and origin
// checks, renews the sign of life again when it ends, whatever path it took.
class Zaehler {
  public:
    // Counts the request on entry, and the destructor undoes it on every return path of serveHttp.
    explicit Zaehler(Starter& s) : s_(s) {
        std::lock_guard<std::mutex> l(s_.mu);
        ++s_.aktiv;
    }
    ~Zaehler() {
        std::lock_guard<std::mutex> l(s_.mu);
        --s_.aktiv;
        // The sign of life is renewed again at the end, so s.letzte counts from when a long
        // command finished, not from when it began.
        if (lebenszeichen_) s_.letzte = jetzt();
    }
    void lebenszeichen() {
        lebenszeichen_ = true;
        std::lock_guard<std::mutex> l(s_.mu);
        s_.letzte = jetzt();
    }
    Zaehler(const Zaehler&) = delete;
    Zaehler& operator=(const Zaehler&) = delete;

  private:
    Starter& s_;
    bool lebenszeichen_ = false;
};

// The URL path of a request target: the part before "?", percent-decoded;
// empty (no page, no command) when an escape is broken.
std::string urlPfad(std::string_view ziel) {
    // For example, "/a%20b?x=1" gives "/a b", while "/%2" or "/%zz" gives "". An escape needs two
    // hex characters after "%".
    const std::string_view roh = ziel.substr(0, ziel.find('?'));
    std::string pfad;
    for (std::size_t i = 0; i < roh.size(); ++i) {
        if (roh[i] != '%') {
            pfad += roh[i];
            continue;
        }
        unsigned char b;
        std::size_t n = 0;
        if (i + 2 >= roh.size() ||
            sodium_hex2bin(&b, 1, roh.data() + i + 1, 2, nullptr, &n, nullptr) != 0 || n != 1)
            return "";
        pfad += static_cast<char>(b);
        // Together with the loop's ++i this skips "%" and both hex characters.
        i += 2;
    }
    return pfad;
}

void postBedienen(Starter& s, Anfrage& q, Antwort& a, const std::string& befehl) {
    // A declared oversize body is refused before anything is read. The Content-Type test is a
    // case-insensitive substring match.
    if (auto n = q.laenge(); n && *n > koerperGrenze) return jsonFehler(a, 413, "Anfrage zu gross");
    if (klein(q.kopf("Content-Type")).find("application/json") == std::string::npos)
        return jsonFehler(a, 400, "JSON erwartet");
    std::string koerper;
    char puffer[16384];
    // Reading stops after the first chunk that pushes the body past the limit, so a body without a
    // declared length is caught by the check below.
    while (koerper.size() <= koerperGrenze) {
        std::size_t n = q.lesen(puffer, sizeof puffer);
        if (n == 0) break;
        koerper.append(puffer, n);
    }
    if (koerper.size() > koerperGrenze) return jsonFehler(a, 413, "Anfrage zu gross");
    Felder f = jsonFlach(koerper);
    std::vector<std::string> ips;
    // A JSON "ips" list is joined into one newline-separated field, replacing any flat "ips"
    // value; freigabe-mehrere reads it one address per line.
    if (jsonListe(koerper, "ips", ips)) {
        std::string verbunden;
        for (std::size_t i = 0; i < ips.size(); ++i) verbunden += (i ? "\n" : "") + ips[i];
        f["ips"] = verbunden;
    }
    bediene(s, a, befehl, f);
}

}  // namespace

bool gleichKonstant(std::string_view a, std::string_view b) {
    // Different lengths return at once. sodium_memcmp compares equal-length inputs in time that
    // does not depend on where they differ.
    if (a.size() != b.size()) return false;
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

void serveHttp(Starter& s, Anfrage& q, Antwort& a) {
    Zaehler zaehler(s);
    const std::string port = std::to_string(s.port);
    const std::string host = q.kopf("Host");
    // Exact match only: another port, a missing Host or a different name is refused.
    if (host != "127.0.0.1:" + port && host != "localhost:" + port)
        return jsonFehler(a, 403, "falscher Host");

    const std::string pfad = urlPfad(q.ziel());
    // The page itself needs no token and goes out with the CSP and frame headers above.
    if (q.methode() == "GET" && (pfad == "/" || pfad == "/index.html"))
        return senden(a, 200, "text/html; charset=utf-8", std::string(seite()), seitenKopf);

    std::string befehl;
    if (!RE2::FullMatch(pfad, muster().apiPfad, &befehl))
        return jsonFehler(a, 404, "nicht gefunden");
    // The token is checked only for API paths; anything else has already returned 404.
    if (!gleichKonstant(q.kopf("X-Token"), s.token)) return jsonFehler(a, 403, "Zugang fehlt");
    std::string herkunft = q.kopf("Origin");
    // A request without Origin is accepted; one that carries it must name the same loopback port.
    if (!herkunft.empty() && herkunft != "http://127.0.0.1:" + port &&
        herkunft != "http://localhost:" + port)
        return jsonFehler(a, 403, "fremde Seite");
    // Only requests that passed all checks count as a sign of life.
    zaehler.lebenszeichen();

    // archiv-ablegen is handed the request before postBedienen, so its body skips the JSON check
    // and the 64 KiB limit here.
    if (q.methode() == "POST" && befehl == "archiv-ablegen") return archivAblegen(s, q, a);
    // GET commands receive no fields at all.
    if (q.methode() == "GET") return bediene(s, a, befehl, {});
    if (q.methode() == "POST") return postBedienen(s, q, a, befehl);
    jsonFehler(a, 405, "nicht erlaubt");
}

}  // namespace kvl
