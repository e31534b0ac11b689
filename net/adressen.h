#pragma once
// The PC's own addresses and its way to a device.

#include <string>

namespace kvl {

/// The wireless network the PC is in; empty when none or unknown.
std::string wlanName();

struct Weg {
    std::string lokal;    ///< the PC's own address on the way to the device
    bool direkt = false;  ///< the device is in a network attached to that address
    bool bekannt = false;
};
/// The PC's way to `adresse`.
Weg wegZu(const std::string& adresse);

}  // namespace kvl
