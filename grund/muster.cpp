/*
 * One shared Muster, compiled on the first call; C++ initialises the local static once.
 */
#include "grund/muster.h"

namespace kvl {

const Muster& muster() {
    static const Muster m;
    return m;
}

}  // namespace kvl
