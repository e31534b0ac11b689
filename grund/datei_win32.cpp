// Files on Windows through the wide-character API, so that paths with
// umlauts work whatever the active code page.

#include "grund/datei.h"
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

struct TeilDatei::Innen {
    std::wstring pfad;  ///< empty until created
    Griff datei;
    bool abgelegt = false;  ///< put in place: no longer ours to delete
};

TeilDatei::TeilDatei() : innen_(std::make_unique<Innen>()) {}

TeilDatei::~TeilDatei() {
    if (!innen_) return;  // moved from
    innen_->datei.schliessen();
    if (!innen_->pfad.empty() && !innen_->abgelegt) ::DeleteFileW(innen_->pfad.c_str());
}

TeilDatei::TeilDatei(TeilDatei&& andere) noexcept = default;

bool TeilDatei::anlegen(const std::filesystem::path& pfad, std::optional<unsigned>) {
    if (!innen_ || !innen_->pfad.empty()) return false;
    // CREATE_NEW fails on anything of that name, a link included. The mode
    // has no meaning here: the user's folders carry a private access list.
    Griff f(::CreateFileW(pfad.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f.offen()) return false;  // not ours: never removed here
    innen_->pfad = pfad.wstring();
    innen_->datei = std::move(f);
    return true;
}

bool TeilDatei::schreiben(const char* daten, std::size_t n) {
    if (!innen_ || !innen_->datei.offen()) return false;
    while (n > 0) {
        DWORD geschrieben = 0;
        DWORD stueck = static_cast<DWORD>(std::min<std::size_t>(n, 1 << 20));
        if (!::WriteFile(innen_->datei.get(), daten, stueck, &geschrieben, nullptr) ||
            geschrieben == 0)
            return false;
        daten += geschrieben;
        n -= geschrieben;
    }
    return true;
}

bool TeilDatei::abschliessen() {
    if (!innen_ || !innen_->datei.offen()) return false;
    bool gut = ::FlushFileBuffers(innen_->datei.get()) != 0;
    gut = ::CloseHandle(innen_->datei.loslassen()) != 0 && gut;
    return gut;
}

bool TeilDatei::umbenennen(const std::filesystem::path& ziel) {
    if (!innen_ || innen_->datei.offen() || innen_->pfad.empty() || innen_->abgelegt) return false;
    // Write-through: the new name is on the disk when the call returns.
    if (!::MoveFileExW(innen_->pfad.c_str(), ziel.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return false;
    innen_->abgelegt = true;
    return true;
}

bool TeilDatei::behalten() {
    if (!innen_ || innen_->datei.offen() || innen_->pfad.empty()) return false;
    innen_->abgelegt = true;
    return true;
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
