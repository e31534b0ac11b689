#include "ssh/diagnose.h"

namespace kvl {

std::string tcpProbe(const std::string&, int, std::chrono::milliseconds) { return "still"; }

}  // namespace kvl
