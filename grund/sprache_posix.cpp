#include <cstdlib>
#include <string>

#include "grund/sprache.h"

namespace kvl {

// The POSIX locale variables stand in for the desktop UI language:
// LC_ALL overrides LC_MESSAGES, which overrides LANG.
std::string systemSprache() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* w = std::getenv(name);
        if (w && *w) return std::string(w).rfind("de", 0) == 0 ? "de" : "en";
    }
    return "en";
}

}  // namespace kvl
