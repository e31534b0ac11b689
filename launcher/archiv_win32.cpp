// The archive's files on Windows.

#include "grund/windows_win32.h"

#include "launcher/archiv.h"
#include "launcher/archiv_ablage.h"

namespace kvl {

// CREATE_ALWAYS creates the file or truncates an existing one to zero bytes; the result only tells
// whether the handle opened.
bool leereDateiSchreiben(const std::string& pfad) {
    auto w = breit(pfad);
    if (!w) return false;
    Griff f(::CreateFileW(w->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
    return f.offen();
}

}  // namespace kvl
