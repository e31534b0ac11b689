#pragma once
// Reply writers: every HTTP reply of the launcher is built here, byte for byte
// the same for the same reply object.

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kvl {

struct Wert;
/// A reply object; std::map keeps the keys in ascending byte order.
using Objekt = std::map<std::string, Wert>;

/// One value of a reply object. Whole numbers are written as JSON strings.
struct Wert {
    std::variant<std::nullptr_t, std::string, bool, std::vector<std::string>, std::vector<Objekt>,
                 long long>
        v;
    Wert() : v(nullptr) {}
    Wert(std::nullptr_t) : v(nullptr) {}
    Wert(std::string s) : v(std::move(s)) {}
    Wert(const char* s) : v(std::string(s)) {}
    Wert(std::string_view s) : v(std::string(s)) {}
    Wert(bool b) : v(b) {}
    Wert(std::vector<std::string> l) : v(std::move(l)) {}
    Wert(std::vector<Objekt> l) : v(std::move(l)) {}
    Wert(int n) : v(static_cast<long long>(n)) {}
    Wert(long n) : v(static_cast<long long>(n)) {}
    Wert(long long n) : v(n) {}
};

/// The JSON string literal for `text` (invalid UTF-8 becomes U+FFFD; control
/// characters, U+2028 and U+2029 as \uXXXX; nothing else escaped).
std::string jsStr(std::string_view text);

/// Compact JSON of a reply object, keys in ascending byte order.
std::string jsonAus(const Objekt& objekt);

/// One complete HTTP reply as the front will write it. Filled by exactly one
/// of the writers below; `danach` runs after the reply was flushed and its
/// connection closed (used by `beenden`, which must answer before it ends).
struct Antwort {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> kopf;  // in write order
    std::string koerper;
    std::function<void()> danach;
    bool geschrieben() const { return status != 0; }
};

/// Sets status, the fixed headers (Content-Type, Content-Length, Cache-Control,
/// Connection, X-Content-Type-Options, Referrer-Policy), then `extra`.
void senden(Antwort& a, int status, std::string_view inhaltsart, std::string koerper,
            const std::vector<std::pair<std::string, std::string>>& extra = {});
void jsonOk(Antwort& a, const Objekt& objekt);
void jsonFehler(Antwort& a, int status, std::string_view text);

}  // namespace kvl
