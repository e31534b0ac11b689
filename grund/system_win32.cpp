#include <lmcons.h>

#include <sstream>

#include "grund/system.h"
#include "grund/umgebung.h"
#include "grund/windows_win32.h"
// after windows.h, which they need
#include <knownfolders.h>
#include <shlobj.h>

namespace kvl {

namespace {

bool istDatei(const std::wstring& pfad) {
    DWORD art = ::GetFileAttributesW(pfad.c_str());
    return art != INVALID_FILE_ATTRIBUTES && !(art & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

const char* plattform() { return "windows"; }

// The shell's known folder: it may have been moved, for example into a cloud folder.
std::string dokumenteOrdner(const std::string& heim) {
    wchar_t* pfad = nullptr;
    std::string ordner;
    if (::SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &pfad) == S_OK && pfad)
        ordner = schmal(pfad);
    ::CoTaskMemFree(pfad);
    return ordner.empty() ? heim + "\\Documents" : ordner;
}

std::string hostName() {
    wchar_t name[256];
    DWORD n = 256;
    if (!::GetComputerNameExW(ComputerNameDnsHostname, name, &n)) return {};
    return schmal(std::wstring_view(name, n));
}

std::string arbeitsordnerAnlegen() {
    wchar_t temp[MAX_PATH + 1];
    DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
    if (n == 0 || n > MAX_PATH) return {};
    // The user's temporary folder is private to the user; the random name
    // keeps two launchers and a left-over folder apart.
    for (int versuch = 0; versuch < 8; ++versuch) {
        std::wstring ordner = std::wstring(temp, n) + L"korvalo-" + breitOderLeer(zufallHex(4));
        if (::CreateDirectoryW(ordner.c_str(), nullptr)) return schmal(ordner);
        if (::GetLastError() != ERROR_ALREADY_EXISTS) return {};
    }
    return {};
}

std::string imPfadFinden(const std::string& programm) {
    // Windows programs carry their extension; "ssh" is found as "ssh.exe".
    std::wstring name = breitOderLeer(programm);
    if (name.empty()) return {};
    if (name.find(L'.') == std::wstring::npos) name += L".exe";
    std::wistringstream pfade(breitOderLeer(umgebungLesen("PATH")));
    std::wstring ordner;
    while (std::getline(pfade, ordner, L';')) {
        if (ordner.size() >= 2 && ordner.front() == L'"' && ordner.back() == L'"')
            ordner = ordner.substr(1, ordner.size() - 2);
        if (ordner.empty()) continue;  // an empty entry would mean the current folder
        if (ordner.back() != L'\\' && ordner.back() != L'/') ordner += L'\\';
        if (istDatei(ordner + name)) return schmal(ordner + name);
    }
    return {};
}

std::string eigenesProgramm() {
    // ssh runs the password helper through a command line of its own: the
    // short form has no spaces that it would have to quote.
    std::wstring lang = modulPfad();
    if (lang.empty()) return {};
    wchar_t kurz[MAX_PATH + 1];
    DWORD n = ::GetShortPathNameW(lang.c_str(), kurz, MAX_PATH + 1);
    return n > 0 && n <= MAX_PATH ? schmal(std::wstring_view(kurz, n)) : schmal(lang);
}

std::string kontoName() {
    wchar_t name[UNLEN + 1];
    DWORD n = UNLEN + 1;
    if (!::GetUserNameW(name, &n) || n == 0) return {};
    return schmal(std::wstring_view(name, n - 1));
}

// Windows has no SIGPIPE (a write on a closed socket fails with an error)
// and no soft descriptor limit to raise.
void prozessEinrichten() {}

// Sockets are kernel handles, limited only by memory (about 16 million per
// process); the same cap as on POSIX keeps the front's sums small.
long deskriptorGrenze() { return 1 << 20; }

}  // namespace kvl
