#pragma once
// One direction of a relayed connection: everything one socket delivers goes
// to the other. How the bytes are moved differs by platform.

#include <boost/asio/ip/tcp.hpp>
#include <functional>

namespace kvl {

/// Moves what `von` delivers to `nach` until `von` ends, then calls `fertig`
/// once; also when either side fails or is closed. Runs on the sockets'
/// executor (one strand for both); the caller keeps both sockets alive until
/// `fertig` has run.
void richtungKopieren(boost::asio::ip::tcp::socket& von, boost::asio::ip::tcp::socket& nach,
                      std::function<void()> fertig);

/// The same through a buffer of our own: works on every platform.
void richtungPuffern(boost::asio::ip::tcp::socket& von, boost::asio::ip::tcp::socket& nach,
                     std::function<void()> fertig);

}  // namespace kvl
