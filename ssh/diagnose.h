#pragma once
// Reachability of a device that ssh could not reach.

#include <chrono>
#include <string>

namespace kvl {

/// One TCP connect: "offen" (connected), "abgelehnt" (actively refused) or
/// "still" (no answer within `frist`, or any other failure).
std::string tcpProbe(const std::string& adresse, int port, std::chrono::milliseconds frist);

}  // namespace kvl
