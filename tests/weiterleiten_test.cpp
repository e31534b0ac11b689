// The relay through the launcher's API, against the real binary: two
// simulated devices with a web page each, a phone in the PC's network and
// one from a public address, each in a network namespace of its own.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/laufender_starter.h"
#include "tests/netzraum.h"

namespace kvl::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

const std::string marke = "0123456789abcdef0123456789abcdef";

// A device namespace with a plain web server on port 8080 whose page names it.
struct Seite {
    Netzraum raum;
    TempOrdner ordner;
    std::string ip;
    Seite(const std::string& name, const std::string& link, const std::string& netz) {
        ip = netz + ".2";
        raum.verbinden(link, netz + ".1/24", ip + "/24");
        std::ofstream(ordner.pfad() + "/index.html") << "<title>" << name << "</title>\n";
        raum.starten({"/usr/bin/python3", "-m", "http.server", "8080", "--bind", ip, "--directory",
                      ordner.pfad()});
        if (!wartenAufPort(ip, 8080, 20s)) throw std::runtime_error("web server of " + name);
    }
    std::string url() const { return "http://" + ip + ":8080/#" + marke; }
};

json body(const HttpAntwort& a) { return json::parse(a.koerper, nullptr, false); }

class Weiterleiten : public ::testing::Test {
  protected:
    void SetUp() override {
        telefon.verbinden("ph0", "10.77.0.1/24", "10.77.0.2/24");
        fremd.verbinden("ph1", "198.51.100.1/24", "198.51.100.7/24");
        ASSERT_TRUE(s.laeuft()) << s.ausgabe();
    }
    // The page as a phone gets it through the relay; empty when it gets nothing.
    std::string holen(const Netzraum& von, const std::string& pcAdresse, int port) {
        return shAusgabe(
            von.in("curl -s --max-time 15 http://" + pcAdresse + ":" + std::to_string(port) + "/"));
    }
    HttpAntwort merken(const std::string& url, const std::string& ip) {
        return s.api("merken", json{{"url", url}, {"ip", ip}}.dump());
    }
    HttpAntwort weiterleiten(const std::string& an) {
        return s.api("weiterleiten", json{{"an", an}}.dump());
    }

    Seite a{"Geraet A", "gx0", "10.231.0"}, b{"Geraet B", "gx1", "10.232.0"};
    Netzraum telefon, fremd;
    LaufenderStarter s;
};

TEST_F(Weiterleiten, TelefonErreichtDieGeraeteseiteUeberDenPc) {
    HttpAntwort r = s.api("pc-netz");
    ASSERT_EQ(r.status, 200);
    json j = body(r);
    EXPECT_EQ(j["ok"], true);
    EXPECT_EQ(j["weiter"], true);
    EXPECT_EQ(j["an"], json::array());
    EXPECT_EQ(j["port"], "0");
    EXPECT_TRUE(j["wlan"].is_string());
    EXPECT_FALSE(j.contains("lokal"));  // no device yet
    EXPECT_FALSE(j.contains("direkt"));

    ASSERT_EQ(merken(a.url(), a.ip).status, 200);
    r = weiterleiten("1");
    ASSERT_EQ(r.status, 200) << r.koerper;
    // every LAN address of the PC in interface order; the public one is left out
    EXPECT_EQ(r.koerper,
              R"({"an":["10.231.0.1:8099","10.232.0.1:8099","10.77.0.1:8099"],"ok":true,)"
              R"("port":"8099"})");
    EXPECT_NE(holen(telefon, "10.77.0.1", 8099).find("<title>Geraet A</title>"), std::string::npos);
    EXPECT_EQ(holen(fremd, "198.51.100.1", 8099), "");

    j = body(s.api("pc-netz"));
    EXPECT_EQ(j["port"], "8099");
    EXPECT_EQ(j["an"], json({"10.231.0.1:8099", "10.232.0.1:8099", "10.77.0.1:8099"}));
    EXPECT_EQ(j["lokal"], "10.231.0.1");
    EXPECT_EQ(j["direkt"], true);

    // an open connection (request not yet sent) survives a second switch-on
    // and a move to another device, and still reaches the first device
    Klient offen("10.77.0.1", "10.77.0.1", 8099);
    ASSERT_TRUE(offen.verbunden());
    // Only a connection the relay has taken survives its listener; one still
    // in the kernel's queue goes with it. Wait until device A sees it.
    ASSERT_TRUE(warten(
        [&] { return shAusgabe(a.raum.in("ss -Htn state established '( sport = :8080 )'")) != ""; },
        20s));
    EXPECT_EQ(weiterleiten("1").koerper, r.koerper);

    ASSERT_EQ(merken(a.url(), a.ip).status, 200);  // the same page: the relay stays
    EXPECT_EQ(body(s.api("pc-netz"))["port"], "8099");

    ASSERT_EQ(merken(b.url(), b.ip).status, 200);  // another device: the relay is off
    j = body(s.api("pc-netz"));
    EXPECT_EQ(j["port"], "0");
    EXPECT_EQ(j["an"], json::array());
    EXPECT_EQ(j["lokal"], "10.232.0.1");
    EXPECT_EQ(holen(telefon, "10.77.0.1", 8099), "");

    r = weiterleiten("1");
    ASSERT_EQ(r.status, 200) << r.koerper;
    EXPECT_EQ(body(r)["port"], "8099");
    EXPECT_NE(holen(telefon, "10.77.0.1", 8099).find("<title>Geraet B</title>"), std::string::npos);
    offen.senden("GET / HTTP/1.0\r\n\r\n");
    EXPECT_NE(offen.alles().find("<title>Geraet A</title>"), std::string::npos);

    r = weiterleiten("true");  // anything but "1" switches off
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.koerper, R"({"an":[],"ok":true,"port":"0"})");
    EXPECT_EQ(holen(telefon, "10.77.0.1", 8099), "");
}

TEST_F(Weiterleiten, OhneGeraeteseiteMitIpUndPortKeinDurchreichen) {
    const std::string kein = R"({"meldung":"Kein GX-Gerät verbunden","ok":false})";
    HttpAntwort r = weiterleiten("1");  // nothing connected
    EXPECT_EQ(r.status, 409);
    EXPECT_EQ(r.koerper, kein);
    struct Fall {
        std::string url, ip;
    } faelle[] = {
        {"http://venus.local:8080/#" + marke, "venus.local"},
        {"http://10.231.0.2/#" + marke, "10.231.0.2"},
        {"http://[fe80::1]:8080/#" + marke, "fe80::1"},
    };
    for (const auto& f : faelle) {
        ASSERT_EQ(merken(f.url, f.ip).status, 200) << f.url;
        r = weiterleiten("1");
        EXPECT_EQ(r.status, 409) << f.url;
        EXPECT_EQ(r.koerper, kein) << f.url;
        EXPECT_EQ(body(s.api("pc-netz"))["port"], "0");
    }
    // with a device page the relay goes on; an empty page address turns it off
    ASSERT_EQ(merken(a.url(), a.ip).status, 200);
    ASSERT_EQ(weiterleiten("1").status, 200);
    ASSERT_EQ(merken("", "").status, 200);
    EXPECT_EQ(body(s.api("pc-netz"))["port"], "0");
    EXPECT_EQ(weiterleiten("1").status, 409);
}

TEST_F(Weiterleiten, FirewallFreigabeGibtEsNurUnterWindows) {
    HttpAntwort r = s.api("windows-freigabe", "{}");
    EXPECT_EQ(r.status, 409);
    EXPECT_EQ(r.koerper, R"({"meldung":"Freigabe nicht möglich","ok":false})");
}

}  // namespace
}  // namespace kvl::test
