#pragma once

#include <functional>

namespace kvl {

/// From now on Ctrl+C, termination and hang-up run `beim` on a task of its
/// own instead of ending the process.
void signaleAbfangen(std::function<void()> beim);

}  // namespace kvl
