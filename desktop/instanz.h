#pragma once
// One launcher per version and user session: a second start hands over to
// the first, which opens its page again.

#include <functional>

namespace kvl {

/// True when this is the first launcher of this version; otherwise the
/// running one has been asked to open its page.
bool ersteInstanz();
/// Runs `oeffnen` on a background task each time a second start arrives.
void instanzWarten(std::function<void()> oeffnen);
/// Gives the hand-over channel back at exit (Windows does that by itself).
void instanzFreigeben();

}  // namespace kvl
