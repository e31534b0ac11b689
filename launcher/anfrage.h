#pragma once
// One HTTP request as the admission code sees it. The front implements it on
// a live connection; the body is read on demand so that an upload can stream
// straight into a file.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kvl {

class Anfrage {
  public:
    virtual ~Anfrage() = default;
    /// The method token as sent ("GET", "POST", or any other token).
    virtual std::string_view methode() const = 0;
    /// The request target (path and query) as sent.
    virtual std::string_view ziel() const = 0;
    /// The value of header `name` (case-insensitive name); empty when absent.
    virtual std::string kopf(std::string_view name) const = 0;
    /// The declared Content-Length; none when not declared.
    virtual std::optional<std::uint64_t> laenge() const = 0;
    /// Reads up to `max` further body bytes into `ziel`. Returns 0 at the end
    /// of the body and when the connection broke or stalled.
    virtual std::size_t lesen(char* ziel, std::size_t max) = 0;
};

}  // namespace kvl
