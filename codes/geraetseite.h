#pragma once
// The launcher's side of the device page's HTTP interface: one POST with the
// page's access token, and reading the values of its JSON answers.

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace kvl {

/// Outcome of one request to the device page.
struct GeraetAntwort {
    std::optional<nlohmann::json> antwort;  ///< the answer when it is one JSON object
    int status = 0;                         ///< HTTP status; 0 without an answer
    std::string fehler;                     ///< set only when no HTTP answer arrived
};

/// Answer bodies beyond this many bytes are not read (the answer counts as none).
inline constexpr std::size_t geraetAntwortGrenze = 65536;

/// POSTs `koerper` to `basis` + `pfad` with the headers "X-Token" (`token`)
/// and "Content-Type: application/json" over a fresh connection, never
/// through a proxy. `frist` bounds the whole exchange, reading included.
/// Only plain "http://" bases are spoken; anything else is an error.
/// The status decides nothing here: a 403 with a JSON object is read as well.
GeraetAntwort geraetFragen(const std::string& basis, const std::string& token,
                           const std::string& pfad, const std::string& koerper,
                           std::chrono::milliseconds frist = std::chrono::seconds(30));

/// Text form of one answer value: "" for absent or null, "true"/"false",
/// a string as it is, a number in its shortest decimal form without
/// exponent ("2", "2.5"); lists and objects as compact JSON.
std::string jsonWert(const nlohmann::json* wert);
/// The member `name` of `objekt` as text (see above).
std::string jsonWert(const nlohmann::json& objekt, const std::string& name);

/// Splits a device page address "http://host:port/#token" into its base
/// address and token; false when it does not have that form.
bool seitenAdresseTeilen(const std::string& url, std::string& basis, std::string& token);

}  // namespace kvl
