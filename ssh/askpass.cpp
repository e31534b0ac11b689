#include "ssh/askpass.h"

#include <cstdio>

#include "launcher/system.h"
#include "launcher/umgebung.h"

namespace kvl {

void askpassModus() { std::printf("%s\n", umgebungLesen("KVL_PASSWORT").c_str()); }
std::string askpassPfad(const Starter&) { return eigenesProgramm(); }

}  // namespace kvl
