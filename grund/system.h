#pragma once
// Small questions to the operating system.

#include <string>

namespace kvl {

/// "windows", "linux" or "macos": the platform this launcher runs on.
const char* plattform();
/// The PC's host name as the system reports it; empty when unknown.
std::string hostName();
/// Creates a fresh folder "korvalo-" + random part in the temporary folder,
/// readable only by the user; empty on failure.
std::string arbeitsordnerAnlegen();
/// Full path of `programm` on the search path; empty when not found.
std::string imPfadFinden(const std::string& programm);
/// The path of this executable, for starting it again as password helper.
std::string eigenesProgramm();
/// The user's Documents folder: where the desktop puts it (on Linux the
/// user-dirs configuration, on Windows the shell's known folder, which may
/// have been moved), else "Documents" in `heim`.
std::string dokumenteOrdner(const std::string& heim);
/// The account name of the current user from the user database; empty when unknown.
std::string kontoName();
/// Process-wide settings taken first: a closed pipe or socket fails the write
/// (EPIPE) instead of ending the process, and the descriptor limit is raised
/// from its soft to its hard value.
void prozessEinrichten();
/// The number of descriptors this process may hold (its soft limit).
long deskriptorGrenze();

}  // namespace kvl
