#pragma once

#include "launcher/starter.h"

namespace kvl {

/// Removes one-time key files left over from an interrupted redemption.
void freigabeReste(const Starter& s);

}  // namespace kvl
