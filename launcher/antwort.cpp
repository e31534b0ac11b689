/*
 * Turns reply objects into compact JSON and fills an Antwort with status, fixed headers and body.
 * jsonAus walks the map through objektAus and wertAus, which call each other for lists of objects,
 * and every string and key goes through jsStr, which walks the UTF-8 with utf8Zerlegen. jsonOk and
 * jsonFehler both end in senden, so each JSON reply carries the same header set.
 */
#include "launcher/antwort.h"

#include <cstdint>

#include "grund/utf8.h"

namespace kvl {

std::string jsStr(std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    std::string aus;
    aus.reserve(text.size() + 2);
    aus += '"';
    // Invalid bytes arrive here as U+FFFD together with its three bytes, so the last branch copies
    // the replacement character rather than the bad input.
    utf8Zerlegen(text, [&](char32_t c, std::string_view roh) {
        if (c == U'"' || c == U'\\') {
            aus += '\\';
            aus += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x2028 || c == 0x2029) {
            aus += "\\u";
            // Four hex digits from bit 12 down: U+2028 gives 2,0,2,8 and 0x1F gives 0,0,1,f. Only
            // code points below 0x10000 take this branch, so four digits always suffice.
            for (int s = 12; s >= 0; s -= 4) aus += hex[(c >> s) & 0xF];
        } else {
            aus += roh;
        }
    });
    aus += '"';
    return aus;
}

namespace {

void wertAus(std::string& aus, const Wert& w);

void objektAus(std::string& aus, const Objekt& o) {
    aus += '{';
    bool erstes = true;
    for (const auto& [schluessel, wert] : o) {
        if (!erstes) aus += ',';
        erstes = false;
        aus += jsStr(schluessel);
        aus += ':';
        wertAus(aus, wert);
    }
    aus += '}';
}

void wertAus(std::string& aus, const Wert& w) {
    struct Schreiber {
        std::string& aus;
        void operator()(std::nullptr_t) { aus += "null"; }
        void operator()(const std::string& s) { aus += jsStr(s); }
        void operator()(bool b) { aus += b ? "true" : "false"; }
        // Numbers are written as JSON strings, so -12 comes out as "-12" and 0 as "0".
        void operator()(long long n) { aus += jsStr(std::to_string(n)); }
        void operator()(const std::vector<std::string>& l) {
            aus += '[';
            for (std::size_t i = 0; i < l.size(); ++i) {
                if (i) aus += ',';
                aus += jsStr(l[i]);
            }
            aus += ']';
        }
        void operator()(const std::vector<Objekt>& l) {
            aus += '[';
            for (std::size_t i = 0; i < l.size(); ++i) {
                if (i) aus += ',';
                objektAus(aus, l[i]);
            }
            aus += ']';
        }
    };
    std::visit(Schreiber{aus}, w.v);
}

}  // namespace

std::string jsonAus(const Objekt& objekt) {
    std::string aus;
    objektAus(aus, objekt);
    return aus;
}

void senden(Antwort& a, int status, std::string_view inhaltsart, std::string koerper,
            const std::vector<std::pair<std::string, std::string>>& extra) {
    a.status = status;
    a.kopf = {
        {"Content-Type", std::string(inhaltsart)},
        {"Content-Length", std::to_string(koerper.size())},
        {"Cache-Control", "no-store"},
        {"Connection", "close"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
    };
    // An extra header whose name equals a fixed one overwrites that value in place and keeps the
    // write order; the comparison is case-sensitive, so "content-type" would be appended as a
    // second header, and a repeated extra name leaves its last value.
    for (const auto& [name, wert] : extra) {
        bool ersetzt = false;
        for (auto& k : a.kopf)
            if (k.first == name) k.second = wert, ersetzt = true;
        if (!ersetzt) a.kopf.emplace_back(name, wert);
    }
    a.koerper = std::move(koerper);
}

void jsonOk(Antwort& a, const Objekt& objekt) {
    senden(a, 200, "application/json; charset=utf-8", jsonAus(objekt));
}

void jsonFehler(Antwort& a, int status, std::string_view text) {
    senden(a, status, "application/json; charset=utf-8",
           jsonAus({{"ok", false}, {"meldung", std::string(text)}}));
}

}  // namespace kvl
