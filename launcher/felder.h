#pragma once
// Request fields: the JSON object body of a POST flattened to text fields.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kvl {

/// Member name -> text. An absent field reads as empty (use `feld`).
using Felder = std::map<std::string, std::string>;

/// The field `name`, or the empty text when absent.
inline std::string feld(const Felder& f, const std::string& name) {
    auto it = f.find(name);
    return it == f.end() ? std::string() : it->second;
}

/// Every string member of a JSON object body (null counts as empty text);
/// numbers, booleans, objects and arrays are left out; a later duplicate
/// wins. Anything but a JSON object gives an empty map.
Felder jsonFlach(std::string_view koerper);

/// The member `name` as a list of strings: ok only when it is an array of
/// strings, or null (an empty list).
bool jsonListe(std::string_view koerper, const std::string& name, std::vector<std::string>& liste);

}  // namespace kvl
