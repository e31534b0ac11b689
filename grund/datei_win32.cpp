// Files on Windows through the wide-character API, so that paths with
// umlauts work whatever the active code page. The mode argument has no
// meaning here: files in the user's profile inherit its private access list.

#include "grund/datei.h"
#include "grund/umgebung.h"
#include "grund/windows_win32.h"

namespace kvl {

bool dateiLesen(const std::string& pfad, std::string& inhalt) {
    auto w = breit(pfad);
    if (!w) return false;
    Griff f(::CreateFileW(w->c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f.offen()) return false;  // a folder cannot be opened this way either
    std::string gelesen;
    char puffer[65536];
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(f.get(), puffer, sizeof puffer, &n, nullptr)) return false;
        if (n == 0) break;
        gelesen.append(puffer, n);
    }
    inhalt = std::move(gelesen);
    return true;
}

bool dateiNeu(const std::string& pfad, std::string_view inhalt, unsigned) {
    auto w = breit(pfad);
    if (!w) return false;
    // CREATE_NEW fails on anything of that name, a link included.
    Griff f(::CreateFileW(w->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                          nullptr));
    if (!f.offen()) return false;  // not ours: never removed here
    bool gut = true;
    for (std::size_t fertig = 0; gut && fertig < inhalt.size();) {
        DWORD n = 0;
        DWORD stueck = static_cast<DWORD>(std::min<std::size_t>(inhalt.size() - fertig, 1 << 20));
        gut = ::WriteFile(f.get(), inhalt.data() + fertig, stueck, &n, nullptr) && n > 0;
        fertig += n;
    }
    gut = gut && ::FlushFileBuffers(f.get());
    f.schliessen();
    if (!gut) ::DeleteFileW(w->c_str());
    return gut;
}

bool dateiErsetzen(const std::string& pfad, const std::string& inhalt, unsigned modus) {
    const std::string teil = pfad + ".neu-" + zufallHex(6);
    if (!dateiNeu(teil, inhalt, modus)) return false;
    auto von = breit(teil), nach = breit(pfad);
    if (nach && ::MoveFileExW(von->c_str(), nach->c_str(),
                              MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    ::DeleteFileW(von->c_str());
    return false;
}

bool ordnerAnlegen(const std::string& pfad, unsigned modus) {
    auto w = breit(pfad);
    if (!w || w->empty()) return false;
    DWORD art = ::GetFileAttributesW(w->c_str());
    if (art != INVALID_FILE_ATTRIBUTES) return (art & FILE_ATTRIBUTE_DIRECTORY) != 0;
    auto ende = pfad.find_last_of("\\/");
    if (ende != std::string::npos && ende > 0 && pfad[ende - 1] != ':')
        ordnerAnlegen(pfad.substr(0, ende), modus);
    if (::CreateDirectoryW(w->c_str(), nullptr)) return true;
    art = ::GetFileAttributesW(w->c_str());
    return art != INVALID_FILE_ATTRIBUTES && (art & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace kvl
