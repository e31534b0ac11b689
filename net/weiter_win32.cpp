/*
 * On this platform richtungKopieren hands every relayed direction to the buffered copy.
 */
#include "net/weiter_richtung.h"

namespace kvl {

void richtungKopieren(boost::asio::ip::tcp::socket& von, boost::asio::ip::tcp::socket& nach,
                      std::function<void()> fertig) {
    richtungPuffern(von, nach, std::move(fertig));
}

}  // namespace kvl
