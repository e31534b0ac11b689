/*
 * Keeps the device page address, its IP and the remembered root passwords under one mutex, and
 * drives the relay from them. Every change of the page address goes through adresseSetzen, which
 * switches the relay off when the address differs. As a result, the relay only ever follows the
 * page. weiterAn reads its target from the stored address while still holding the lock.
 */
#include "launcher/verbindung.h"

#include <re2/re2.h>

#include "grund/muster.h"
#include "net/adressen.h"

namespace kvl {

std::string Verbindung::url() const {
    std::lock_guard<std::mutex> l(mu);
    return vurl;
}

std::string Verbindung::ip() const {
    std::lock_guard<std::mutex> l(mu);
    return vip;
}

std::string Verbindung::urlVon(const std::string& ip) const {
    std::lock_guard<std::mutex> l(mu);
    return ip == vip ? vurl : std::string();
}

// Callers hold mu. Both merken and verbunden go through here, so no update of the address bypasses
// the relay check.
void Verbindung::adresseSetzen(const std::string& url, const std::string& ip) {
    if (url != vurl) weiter.aus();  // a phone must never reach a device the page left
    vurl = url;
    vip = ip;
}

bool Verbindung::merken(const std::string& url, const std::string& ip) {
    std::lock_guard<std::mutex> l(mu);
    if (url != vurl) weiter.aus();
    if (url.empty()) {
        adresseSetzen({}, {});
        return true;
    }
    if (!RE2::FullMatch(url, muster().merkenUrl) || !ipOk(ip)) return false;
    if (!vip.empty() && passwoerter.count(vip) && !passwoerter.count(ip))
        passwoerter[ip] = passwoerter[vip];
    adresseSetzen(url, ip);
    return true;
}

void Verbindung::verbunden(const std::string& ip, const std::string& url,
                           const std::string& passwort) {
    std::lock_guard<std::mutex> l(mu);
    if (!passwort.empty()) passwoerter[ip] = passwort;
    adresseSetzen(url, ip);
}

std::optional<std::string> Verbindung::passwort(const std::string& ip) const {
    std::lock_guard<std::mutex> l(mu);
    auto it = passwoerter.find(ip);
    if (it == passwoerter.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> Verbindung::gemerkt() const {
    std::lock_guard<std::mutex> l(mu);
    std::vector<std::string> liste;
    for (const auto& [adresse, passwort] : passwoerter) liste.push_back(adresse);  // map: sorted
    return liste;
}

void Verbindung::vergessen(const std::string& ip) {
    std::lock_guard<std::mutex> l(mu);
    passwoerter.erase(ip);
}

void Verbindung::alleVergessen() {
    std::lock_guard<std::mutex> l(mu);
    passwoerter.clear();
}

std::optional<std::string> Verbindung::weiterAn() {
    std::lock_guard<std::mutex> l(mu);  // the target cannot change while the relay opens
    std::string ziel;
    // When seiteIpv4 finds no IPv4 in the page address, the weiterKeinGeraet text is returned
    // instead of opening the relay.
    if (!RE2::PartialMatch(vurl, muster().seiteIpv4, &ziel)) return weiterKeinGeraet.satz();
    return weiter.an(ziel);
}

void Verbindung::weiterAus() { weiter.aus(); }

int Verbindung::weiterPort() const { return weiter.port(); }

std::vector<std::string> Verbindung::weiterAdressen() const {
    std::vector<std::string> liste;
    const int port = weiter.port();
    if (port == 0) return liste;
    for (const auto& a : pcAdressen()) liste.push_back(a + ":" + std::to_string(port));
    return liste;
}

}  // namespace kvl
