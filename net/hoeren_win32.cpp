#include "net/hoeren.h"

namespace kvl {

void portOptionSetzen(boost::asio::ip::tcp::acceptor& hoerer, boost::system::error_code& fehler) {
    // On Windows SO_REUSEADDR would let another program bind the same port
    // and take the relay's connections; exclusive use forbids that. Ports in
    // TIME_WAIT can be bound again here without it.
    using exklusiv = boost::asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
    hoerer.set_option(exklusiv(true), fehler);
}

}  // namespace kvl
