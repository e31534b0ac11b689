/*
 * Sorts a failed ssh run into a failure kind with a German sentence, and probes a TCP port with
 * one bounded connect. einordnen matches the ssh output against patterns from muster() in a fixed
 * order. Only when the run looks silent does it call tcpProbe on the device's web port, to tell a
 * device that does not answer at all from one whose SSH is held up. tcpProbe resolves names
 * through nachschlagen on a detached thread, so the lookup and the connect share one deadline.
 * keineVerbindung builds the fallback message from the last line of output that has text.
 */
#include "ssh/diagnose.h"

#include <boost/asio.hpp>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "grund/muster.h"
#include "grund/text.h"

namespace kvl {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

// The addresses of `adresse` for `port`; nothing when the name cannot be
// looked up within `frist`. getaddrinfo cannot be interrupted, so a name is
// looked up on a thread of its own that nobody waits for: a slow resolver
// must not stretch the probe past its limit. The thread ends with the lookup.
std::optional<std::vector<tcp::endpoint>> nachschlagen(const std::string& adresse, int port,
                                                       std::chrono::milliseconds frist) {
    // A literal IP address needs no lookup and yields its single endpoint at once.
    boost::system::error_code ec;
    auto ip = asio::ip::make_address(adresse, ec);
    if (!ec) return std::vector<tcp::endpoint>{{ip, static_cast<unsigned short>(port)}};
    // The promise is shared, so the detached thread still owns it after this function has returned
    // on a timeout.
    auto ergebnis = std::make_shared<std::promise<std::vector<tcp::endpoint>>>();
    auto zukunft = ergebnis->get_future();
    std::thread([ergebnis, adresse, port] {
        asio::io_context ioc;
        tcp::resolver aufloeser(ioc);
        boost::system::error_code fehler;
        std::vector<tcp::endpoint> ziele;
        // A failed lookup leaves ziele empty, which tcpProbe treats like no answer.
        for (const auto& z : aufloeser.resolve(adresse, std::to_string(port), fehler))
            ziele.push_back(z.endpoint());
        ergebnis->set_value(std::move(ziele));
    }).detach();
    // When the lookup finishes too late, the thread later sets a value that nobody reads.
    if (zukunft.wait_for(frist) != std::future_status::ready) return std::nullopt;
    return zukunft.get();
}

// The last line of the output with text in it, trimmed; empty when none.
std::string_view letzteZeile(std::string_view ausgabe) {
    // ende is the last byte not in weissraum, so trailing blank lines are skipped; rfind from
    // there finds the start of that line.
    const std::size_t ende = ausgabe.find_last_not_of(weissraum);
    if (ende == ausgabe.npos) return {};
    std::size_t anfang = ausgabe.rfind('\n', ende);
    // With no line feed before ende, the line starts at the beginning of the output.
    anfang = anfang == ausgabe.npos ? 0 : anfang + 1;
    return getrimmt(ausgabe.substr(anfang, ende - anfang + 1));
}

}  // namespace

std::string tcpProbe(const std::string& adresse, int port, std::chrono::milliseconds frist) {
    // A name is looked up and connected within the same limit; the first
    // address that answers decides.
    const auto ende = std::chrono::steady_clock::now() + frist;
    auto ziele = nachschlagen(adresse, port, frist);
    // A failed, empty or too slow lookup counts as no answer.
    if (!ziele || ziele->empty()) return "still";
    asio::io_context ioc;
    tcp::socket sock(ioc);
    std::string ergebnis = "still";
    // Any error other than connection_refused leaves ergebnis at "still".
    asio::async_connect(sock, *ziele, [&](boost::system::error_code ec, const tcp::endpoint&) {
        if (!ec)
            ergebnis = "offen";
        else if (ec == asio::error::connection_refused)
            ergebnis = "abgelehnt";
    });
    // run_until stops at the shared deadline, so the lookup time is subtracted from the connect
    // time; a connect still pending then leaves "still".
    ioc.run_until(ende);
    boost::system::error_code ignoriert;
    // Close errors are ignored because the result is already decided.
    sock.close(ignoriert);
    return ergebnis;
}

namespace {

// clang-format off
constexpr Meldung mName{"name", "Den Namen „{}“ findet dieser Rechner nicht – besser die IP-Adresse eingeben (am GX-Gerät: Einstellungen → Ethernet bzw. WLAN)", "venus.local"};
constexpr Meldung mSshAus{"ssh-aus", "Das GX-Gerät unter {} antwortet, lässt aber kein SSH zu – am Gerät einschalten: Einstellungen → Allgemein → Zugang und Sicherheit → „SSH im LAN“ (Zugriffsebene „Superuser“, Root-Passwort gesetzt)", "10.231.0.2"};
constexpr Meldung mGetrennt{"getrennt", "Das GX-Gerät unter {} (oder ein Router dazwischen) hat die SSH-Verbindung gleich wieder getrennt – kurz warten und noch einmal versuchen", "10.231.0.2"};
constexpr Meldung mNetz{"netz", "Das GX-Gerät unter {} ist von diesem Rechner aus gerade nicht erreichbar – keine Antwort, weder über SSH noch von seiner Webseite. Ist dieser Rechner im richtigen Netz (WLAN) bzw. das VPN/Tailscale verbunden, und stimmt die IP? Dass das Gerät im VRM erscheint, heißt nur, dass es selbst Internet hat", "10.231.0.2"};
constexpr Meldung mGefiltert{"ssh-gefiltert", "Das GX-Gerät unter {} antwortet (seine Webseite ist erreichbar), aber SSH (Port 22) kommt nicht durch – eine Firewall oder der Router dazwischen hält es auf. Kurz warten und noch einmal versuchen, sonst Firewall bzw. Router prüfen", "10.231.0.2"};
// Its sentence has two placeholders, filled from adresse and the reason in keineVerbindung.
constexpr Meldung mKeineVerbindung{"fehler", "Keine Verbindung zu {}: {}", "10.231.0.2|ssh beendet (255)"};
// Not in tabelle: it only builds the reason text inside keineVerbindung when no output line has
// text.
constexpr Meldung mSshBeendet{"fehler", "ssh beendet ({})", "255"};
// clang-format on
constexpr Meldung tabelle[] = {mName, mSshAus, mGetrennt, mNetz, mGefiltert, mKeineVerbindung};

// Fills the single placeholder of m with wert and pairs the result with m's kind.
Diagnose diagnose(const Meldung& m, std::string_view wert) {
    return {std::string(m.art), m.mit({wert})};
}

}  // namespace

// The table holds every kind that einordnen and keineVerbindung can return.
Meldungen diagnoseMeldungen() { return tabelle; }

Diagnose einordnen(const Einstellungen& s, const std::string& adresse, const std::string& ausgabe,
                   int code) {
    const Muster& m = muster();
    // A name-lookup failure is checked first and wins over every other hint, even a later
    // "Connection refused".
    if (RE2::PartialMatch(ausgabe, m.sshName)) return diagnose(mName, adresse);
    bool abgelehnt = RE2::PartialMatch(ausgabe, m.sshAbgelehnt);
    bool getrennt = RE2::PartialMatch(ausgabe, m.sshGetrennt);
    // Exit code 124 alone counts as silent, even with empty output.
    bool still = code == 124 || RE2::PartialMatch(ausgabe, m.sshStill);
    // The order is refused, then cut off, then silent; for example, refused text with code 124
    // gives ssh-aus.
    if (abgelehnt) return diagnose(mSshAus, adresse);
    if (getrennt) return diagnose(mGetrennt, adresse);
    // No pattern matched and the code is not 124: an empty Diagnose.
    if (!still) return {};
    // Only "still" means the device did not answer; a refused web port is an answer too and gives
    // ssh-gefiltert.
    if (tcpProbe(adresse, s.web, 3s) == "still") return diagnose(mNetz, adresse);
    return diagnose(mGefiltert, adresse);
}

// For example, a last line "Connection timed out" gives "Keine Verbindung zu <adresse>: Connection
// timed out"; empty output with code 255 gives the reason "ssh beendet (255)".
Diagnose keineVerbindung(const std::string& adresse, std::string_view ausgabe, int code) {
    const std::string_view letzte = letzteZeile(ausgabe);
    const std::string grund =
        letzte.empty() ? mSshBeendet.mit({std::to_string(code)}) : std::string(letzte);
    return {std::string(mKeineVerbindung.art), mKeineVerbindung.mit({adresse, grund})};
}

}  // namespace kvl
