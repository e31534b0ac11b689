#include "net/hoeren.h"

namespace kvl {

bool hoeren(boost::asio::ip::tcp::acceptor& hoerer, unsigned short port,
            boost::system::error_code& fehler) {
    namespace ip = boost::asio::ip;
    boost::system::error_code egal;
    hoerer.open(ip::tcp::v4(), fehler);
    // SO_REUSEADDR: connections the relay closed first linger in TIME_WAIT
    // on its port, which would otherwise push a switch-on moments after a
    // switch-off to the next port. It never lets two listeners share a port.
    if (!fehler) hoerer.set_option(ip::tcp::acceptor::reuse_address(true), fehler);
    if (!fehler) hoerer.bind({ip::address_v4::any(), port}, fehler);
    if (!fehler) hoerer.listen(boost::asio::socket_base::max_listen_connections, fehler);
    if (fehler) hoerer.close(egal);
    return !fehler;
}

}  // namespace kvl
