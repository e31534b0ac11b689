// The archive's files on Windows, and the user's Documents folder as the
// shell knows it (it may have been moved, for example into a cloud folder).

#include "grund/windows_win32.h"
// after windows.h, which they need
#include <knownfolders.h>
#include <shlobj.h>

#include "launcher/archiv.h"
#include "launcher/archiv_ablage.h"

namespace kvl {

std::string dokumenteOrdner(const std::string& heim) {
    wchar_t* pfad = nullptr;
    std::string ordner;
    if (::SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &pfad) == S_OK && pfad)
        ordner = schmal(pfad);
    ::CoTaskMemFree(pfad);
    return ordner.empty() ? heim + "\\Documents" : ordner;
}

bool leereDateiSchreiben(const std::string& pfad) {
    auto w = breit(pfad);
    if (!w) return false;
    Griff f(::CreateFileW(w->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
    return f.offen();
}

}  // namespace kvl
