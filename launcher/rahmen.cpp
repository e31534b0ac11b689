#include "launcher/rahmen.h"

namespace kvl {

namespace http = boost::beast::http;

Rahmen rahmenPruefen(boost::beast::error_code ec, const http::fields& kopf, Antwort& a) {
    if (ec == http::error::header_limit) {
        jsonFehler(a, 431, "Kopfzeilen zu groß");
        return Rahmen::abgewiesen;
    }
    if (ec) {
        // Only a parse error has someone to answer; an early end, a time-out
        // or a reset has not.
        const bool parserFehler =
            ec.category() == make_error_code(http::error::bad_method).category() &&
            ec != http::error::end_of_stream && ec != http::error::partial_message &&
            ec != http::error::short_read;
        if (!parserFehler) return Rahmen::fallenlassen;
        jsonFehler(a, 400, "ungültige Anfrage");
        return Rahmen::abgewiesen;
    }
    // Two of these leave it open which one counts.
    for (const char* name : {"Host", "Origin", "X-Token"})
        if (kopf.count(name) > 1) {
            jsonFehler(a, 400, "ungültige Anfrage");
            return Rahmen::abgewiesen;
        }
    return Rahmen::gut;
}

}  // namespace kvl
