#include "grund/sprache.h"
#include "grund/windows_win32.h"

namespace kvl {

// The display language the user chose in Windows, not the regional format.
std::string systemSprache() {
    return PRIMARYLANGID(::GetUserDefaultUILanguage()) == LANG_GERMAN ? "de" : "en";
}

}  // namespace kvl
