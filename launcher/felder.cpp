#include "launcher/felder.h"

#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace kvl {

namespace {

bool zahlZeichen(char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
}

// nlohmann refuses the whole text for one number beyond the range of a
// double. Numbers are never kept, so such a number becomes 0 (a number just
// as valid or invalid as before) and the strings around it survive.
std::string ohneRiesenzahlen(std::string_view t) {
    std::string aus;
    bool imText = false;
    for (std::size_t i = 0; i < t.size();) {
        char c = t[i];
        if (imText) {
            if (c == '\\' && i + 1 < t.size()) {
                aus.append(t.substr(i, 2));
                i += 2;
                continue;
            }
            if (c == '"') imText = false;
            aus += c;
            ++i;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            std::size_t ende = i;
            while (ende < t.size() && zahlZeichen(t[ende])) ++ende;
            std::string zahl(t.substr(i, ende - i));
            const double d = std::strtod(zahl.c_str(), nullptr);
            aus += std::isinf(d) ? std::string("0") : zahl;
            i = ende;
        } else {
            if (c == '"') imText = true;
            aus += c;
            ++i;
        }
    }
    return aus;
}

// nlohmann keeps the last of duplicate members, which is what we want.
nlohmann::json lesen(std::string_view koerper) {
    const std::string text = ohneRiesenzahlen(koerper);
    return nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
}

}  // namespace

Felder jsonFlach(std::string_view koerper) {
    Felder f;
    nlohmann::json j = lesen(koerper);
    if (!j.is_object()) return f;
    for (auto it = j.begin(); it != j.end(); ++it) {
        if (it->is_string())
            f[it.key()] = it->get<std::string>();
        else if (it->is_null())
            f[it.key()] = "";
    }
    return f;
}

bool jsonListe(std::string_view koerper, const std::string& name, std::vector<std::string>& liste) {
    liste.clear();
    nlohmann::json j = lesen(koerper);
    if (!j.is_object()) return false;
    auto it = j.find(name);
    if (it == j.end()) return false;
    if (it->is_null()) return true;
    if (!it->is_array()) return false;
    for (const auto& e : *it) {
        if (!e.is_string()) {
            liste.clear();
            return false;
        }
        liste.push_back(e.get<std::string>());
    }
    return true;
}

}  // namespace kvl
