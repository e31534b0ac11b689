#include "ssh/askpass.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "grund/system.h"
#include "grund/umgebung.h"

namespace kvl {

void askpassModus() {
    // A marker that cannot be written only costs the launcher the knowledge
    // that ssh asked; ssh gets the password all the same.
    if (std::string marke = umgebungLesen("KVL_MARKE"); !marke.empty()) {
        { std::ofstream leer(marke, std::ios::binary | std::ios::trunc); }
        std::error_code ec;
        std::filesystem::permissions(
            marke, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
    }
    const std::string zeile = umgebungLesen("KVL_PASSWORT") + "\n";
    std::fwrite(zeile.data(), 1, zeile.size(), stdout);
    std::fflush(stdout);
}

std::string askpassPfad(const Einstellungen&) { return eigenesProgramm(); }

}  // namespace kvl
