// The archive's files on Windows, and the user's Documents folder as the
// shell knows it (it may have been moved, for example into a cloud folder).

#include "grund/windows_win32.h"
// after windows.h, which they need
#include <knownfolders.h>
#include <shlobj.h>

#include "launcher/archiv.h"
#include "launcher/archiv_ablage.h"

namespace kvl {

const char pfadTrenner = '\\';

std::string dokumenteOrdner(const std::string& heim) {
    wchar_t* pfad = nullptr;
    std::string ordner;
    if (::SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &pfad) == S_OK && pfad)
        ordner = schmal(pfad);
    ::CoTaskMemFree(pfad);
    return ordner.empty() ? heim + "\\Documents" : ordner;
}

struct TeilDatei::Innen {
    std::wstring pfad;
    Griff datei;
    bool abgelegt = false;
};

TeilDatei::TeilDatei() : innen_(std::make_unique<Innen>()) {}

TeilDatei::~TeilDatei() {
    innen_->datei.schliessen();
    if (!innen_->pfad.empty() && !innen_->abgelegt) ::DeleteFileW(innen_->pfad.c_str());
}

bool TeilDatei::anlegen(const std::string& pfad) {
    auto w = breit(pfad);
    if (!w) return false;
    Griff f(::CreateFileW(w->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                          nullptr));
    if (!f.offen()) return false;
    innen_->pfad = *w;
    innen_->datei = std::move(f);
    return true;
}

bool TeilDatei::schreiben(const char* daten, std::size_t n) {
    if (!innen_->datei.offen()) return false;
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
    if (!innen_->datei.offen()) return false;
    bool gut = ::FlushFileBuffers(innen_->datei.get()) != 0;
    gut = ::CloseHandle(innen_->datei.loslassen()) != 0 && gut;
    return gut;
}

bool TeilDatei::umbenennen(const std::string& ziel) {
    auto w = breit(ziel);
    if (!w || innen_->datei.offen() || innen_->pfad.empty()) return false;
    // Write-through: the new name is on the disk when the call returns.
    if (!::MoveFileExW(innen_->pfad.c_str(), w->c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return false;
    innen_->abgelegt = true;
    return true;
}

bool leereDateiSchreiben(const std::string& pfad) {
    auto w = breit(pfad);
    if (!w) return false;
    Griff f(::CreateFileW(w->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
    return f.offen();
}

}  // namespace kvl
