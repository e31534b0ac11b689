#pragma once

namespace kvl {

/// The whole life of the launcher process: modes, start-up, serving,
/// shutdown. Returns the exit code.
int starten();

}  // namespace kvl
