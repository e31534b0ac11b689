#pragma once
// A stand-in device page for tests: a real HTTP server on a loopback port
// that records every request and answers from a list, one per request (the
// last answer repeats). The real device page needs the simulated GX device;
// this one lets the request and answer handling be tested byte for byte.

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "grund/text.h"

namespace kvl {

class TestSeite {
  public:
    struct Antwort {
        int status = 200;  ///< 0: take the request and never answer
        std::string koerper;
        bool ohneLaenge = false;  ///< no Content-Length: the body ends with the connection
    };
    struct Anfrage {
        std::string methode, pfad, koerper;
        std::map<std::string, std::string> kopf;  ///< names in lower case
    };

    explicit TestSeite(std::vector<Antwort> antworten)
        : antworten_(std::move(antworten)),
          annehmer_(ioc_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
        annehmen();
        faden_ = std::thread([this] { ioc_.run(); });
    }
    ~TestSeite() {
        ioc_.stop();
        faden_.join();
    }
    TestSeite(const TestSeite&) = delete;
    TestSeite& operator=(const TestSeite&) = delete;

    int port() const { return annehmer_.local_endpoint().port(); }
    std::string basis() const { return "http://127.0.0.1:" + std::to_string(port()); }
    std::vector<Anfrage> anfragen() const {
        std::lock_guard<std::mutex> l(mu_);
        return anfragen_;
    }

  private:
    struct Verbindung {
        boost::asio::ip::tcp::socket sock;
        boost::beast::flat_buffer puffer;
        boost::beast::http::request<boost::beast::http::string_body> anfrage;
        std::string raus;
    };

    void annehmen() {
        annehmer_.async_accept([this](boost::system::error_code ec,
                                      boost::asio::ip::tcp::socket sock) {
            if (ec) return;
            auto v = std::make_shared<Verbindung>(Verbindung{std::move(sock), {}, {}, {}});
            boost::beast::http::async_read(v->sock, v->puffer, v->anfrage,
                                           [this, v](boost::system::error_code ec2, std::size_t) {
                                               if (!ec2) beantworten(v);
                                           });
            annehmen();
        });
    }

    void beantworten(const std::shared_ptr<Verbindung>& v) {
        Antwort a;
        {
            std::lock_guard<std::mutex> l(mu_);
            Anfrage r{std::string(v->anfrage.method_string()),
                      std::string(v->anfrage.target()),
                      v->anfrage.body(),
                      {}};
            for (const auto& feld : v->anfrage) {
                r.kopf[klein(std::string(feld.name_string()))] = std::string(feld.value());
            }
            a = antworten_[std::min(anfragen_.size(), antworten_.size() - 1)];
            anfragen_.push_back(std::move(r));
        }
        if (a.status == 0) {
            stumm_.push_back(v);  // stays open until the server ends
            return;
        }
        v->raus =
            "HTTP/1.1 " + std::to_string(a.status) + " X\r\nContent-Type: application/json\r\n";
        if (!a.ohneLaenge)
            v->raus += "Content-Length: " + std::to_string(a.koerper.size()) + "\r\n";
        v->raus += "Connection: close\r\n\r\n" + a.koerper;
        boost::asio::async_write(
            v->sock, boost::asio::buffer(v->raus), [v](boost::system::error_code, std::size_t) {
                boost::system::error_code egal;
                v->sock.shutdown(boost::asio::ip::tcp::socket::shutdown_both, egal);
                v->sock.close(egal);
            });
    }

    std::vector<Antwort> antworten_;
    boost::asio::io_context ioc_;
    boost::asio::ip::tcp::acceptor annehmer_;
    std::thread faden_;
    mutable std::mutex mu_;
    std::vector<Anfrage> anfragen_;
    std::vector<std::shared_ptr<Verbindung>> stumm_;
};

}  // namespace kvl
