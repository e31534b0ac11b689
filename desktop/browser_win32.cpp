#include "grund/windows_win32.h"
// after windows.h, which it needs
#include <shellapi.h>

#include "desktop/browser.h"

namespace kvl {

std::string browserOeffnen(const std::string& url) {
    auto w = breit(url);
    if (!w) return "URL ist kein gültiger Text";
    auto r = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", w->c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return r > 32 ? "" : "ShellExecute";
}

}  // namespace kvl
