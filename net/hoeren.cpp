/*
 * Opens, configures, binds and listens in order, each step running only while no earlier step
 * failed.
 */
#include "net/hoeren.h"

namespace kvl {

bool hoeren(boost::asio::ip::tcp::acceptor& hoerer, unsigned short port,
            boost::system::error_code& fehler) {
    namespace ip = boost::asio::ip;
    // The close reports into egal so `fehler` keeps the first failure's cause.
    boost::system::error_code egal;
    hoerer.open(ip::tcp::v4(), fehler);
    if (!fehler) portOptionSetzen(hoerer, fehler);
    if (!fehler) hoerer.bind({ip::address_v4::any(), port}, fehler);
    if (!fehler) hoerer.listen(boost::asio::socket_base::max_listen_connections, fehler);
    if (fehler) hoerer.close(egal);
    return !fehler;
}

}  // namespace kvl
