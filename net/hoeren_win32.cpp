#include "net/hoeren.h"

namespace kvl {

bool hoeren(boost::asio::ip::tcp::acceptor& hoerer, unsigned short port,
            boost::system::error_code& fehler) {
    namespace ip = boost::asio::ip;
    boost::system::error_code egal;
    hoerer.open(ip::tcp::v4(), fehler);
    // On Windows SO_REUSEADDR would let another program bind the same port
    // and take the relay's connections; exclusive use forbids that. Ports in
    // TIME_WAIT can be bound again here without it.
    using exklusiv = boost::asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
    if (!fehler) hoerer.set_option(exklusiv(true), fehler);
    if (!fehler) hoerer.bind({ip::address_v4::any(), port}, fehler);
    if (!fehler) hoerer.listen(boost::asio::socket_base::max_listen_connections, fehler);
    if (fehler) hoerer.close(egal);
    return !fehler;
}

}  // namespace kvl
