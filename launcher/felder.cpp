#include "launcher/felder.h"

#include <nlohmann/json.hpp>

namespace kvl {

namespace {

// nlohmann keeps the last of duplicate members, which is what we want.
nlohmann::json lesen(std::string_view koerper) {
    return nlohmann::json::parse(koerper.begin(), koerper.end(), nullptr, false);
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
