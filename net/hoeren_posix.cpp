#include "net/hoeren.h"

namespace kvl {

void portOptionSetzen(boost::asio::ip::tcp::acceptor& hoerer, boost::system::error_code& fehler) {
    // SO_REUSEADDR: connections the relay closed first linger in TIME_WAIT
    // on its port, which would otherwise push a switch-on moments after a
    // switch-off to the next port. It never lets two listeners share a port.
    hoerer.set_option(boost::asio::ip::tcp::acceptor::reuse_address(true), fehler);
}

}  // namespace kvl
