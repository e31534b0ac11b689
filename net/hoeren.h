#pragma once
// Opening the relay's listening socket, which differs by platform in how a
// port held by old connections may be taken again.

#include <boost/asio/ip/tcp.hpp>

namespace kvl {

/// Opens `hoerer` (closed before) for TCP IPv4 on all addresses and `port`
/// (0: the system picks) and listens; false with `fehler` set, `hoerer`
/// closed again.
bool hoeren(boost::asio::ip::tcp::acceptor& hoerer, unsigned short port,
            boost::system::error_code& fehler);

/// The platform's option on the opened, not yet bound `hoerer` that decides
/// how a port held by old connections may be taken again.
void portOptionSetzen(boost::asio::ip::tcp::acceptor& hoerer, boost::system::error_code& fehler);

}  // namespace kvl
