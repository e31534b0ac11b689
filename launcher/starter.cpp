/*
 * The first beenden stores its code under endeMu and wakes every aufEndeWarten waiter; later calls
 * change nothing.
 */
#include "launcher/starter.h"

namespace kvl {

void Starter::beenden(int code) {
    {
        std::lock_guard<std::mutex> l(endeMu);
        if (ende) return;
        ende = code;
    }
    endeCv.notify_all();
}

int Starter::aufEndeWarten() {
    std::unique_lock<std::mutex> l(endeMu);
    endeCv.wait(l, [&] { return ende.has_value(); });
    return *ende;
}

}  // namespace kvl
