// The launcher is a graphical-subsystem program: it has no console until
// one is needed. konsoleOeffnen attaches or allocates it, writes go to
// "CONOUT$" (UTF-8 text turned into UTF-16, so umlauts of paths survive),
// and the error pause reads one key from "CONIN$".

#include <memory>
#include <mutex>
#include <thread>

#include "desktop/konsole.h"
#include "grund/sprache.h"
#include "grund/umgebung.h"
#include "grund/windows_win32.h"

namespace kvl {

namespace {

std::mutex konsoleMu;
std::string titel;
HANDLE ausgabe = INVALID_HANDLE_VALUE;  // kept open for the life of the process
HANDLE eingabe = INVALID_HANDLE_VALUE;  // likewise
bool geoeffnet = false;

void verwerfen(std::string_view) {}

void aufKonsole(std::string_view t) {
    std::wstring w = breitOderLeer(t);
    DWORD n = 0;
    if (!w.empty()) ::WriteConsoleW(ausgabe, w.data(), static_cast<DWORD>(w.size()), &n, nullptr);
}

// A graphical program has no standard output unless whoever started it
// handed one over (a script or a test redirecting it into a file or pipe).
void aufStandardausgabe(std::string_view t) {
    DWORD n = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), t.data(), static_cast<DWORD>(t.size()), &n,
                nullptr);
}

bool ausgabeUmgeleitet() {
    HANDLE h = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (!h || h == INVALID_HANDLE_VALUE) return false;
    DWORD art = ::GetFileType(h);
    return art == FILE_TYPE_DISK || art == FILE_TYPE_PIPE;
}

}  // namespace

Senke fensterVorbereiten(const std::string& t) {
    {
        std::lock_guard<std::mutex> l(konsoleMu);
        titel = t;
    }
    if (::GetConsoleWindow()) return konsoleOeffnen();
    // Lines go where the caller redirected them; otherwise nowhere until a
    // console is needed.
    return ausgabeUmgeleitet() ? Senke(aufStandardausgabe) : Senke(verwerfen);
}

Senke konsoleOeffnen() {
    std::lock_guard<std::mutex> l(konsoleMu);
    if (ausgabe != INVALID_HANDLE_VALUE) return aufKonsole;
    if (!::GetConsoleWindow()) ::AllocConsole();
    geoeffnet = true;
    if (auto w = breit(titel)) ::SetConsoleTitleW(w->c_str());
    HANDLE aus = ::CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
    if (aus == INVALID_HANDLE_VALUE) return verwerfen;  // a later call tries again
    ausgabe = aus;
    if (eingabe == INVALID_HANDLE_VALUE) {
        eingabe =
            ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        DWORD modus = 0;
        // Quick edit freezes every write while the user selects text with the
        // mouse; a stray click must not stall the launcher.
        if (eingabe != INVALID_HANDLE_VALUE && ::GetConsoleMode(eingabe, &modus))
            ::SetConsoleMode(eingabe, (modus | ENABLE_EXTENDED_FLAGS) & ~ENABLE_QUICK_EDIT_MODE);
    }
    return aufKonsole;
}

void fensterZeigen() {
    ausSetzen(konsoleOeffnen());
    if (HWND f = ::GetConsoleWindow()) {
        ::ShowWindow(f, SW_RESTORE);
        ::SetForegroundWindow(f);
    }
}

bool hatKonsole() { return ::GetConsoleWindow() != nullptr; }

void meldungZeigen(const std::string& t) {
    auto w = breit(t);
    auto titelW = breit(text("Korvalo – Starter", "Korvalo – launcher"));
    if (!w || !titelW) return;
    ::MessageBoxW(nullptr, w->c_str(), titelW->c_str(),
                  MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_TOPMOST);
}

void pauseBeiFehler(const std::string& meldung) {
    if (!umgebungLesen("KVL_KEIN_BROWSER").empty()) return;
    {
        std::lock_guard<std::mutex> l(konsoleMu);
        if (!geoeffnet) return meldungZeigen(meldung);
    }
    fensterZeigen();
    HANDLE ein;
    {
        std::lock_guard<std::mutex> l(konsoleMu);
        ein = eingabe;
    }
    if (ein == INVALID_HANDLE_VALUE) return;
    zeile(text(" (Enter schliesst dieses Fenster)", " (Enter closes this window)"));
    // The reader is abandoned after the wait: the process ends right after.
    auto fertig = std::make_shared<Griff>(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!fertig->offen()) return;
    std::thread([ein, fertig] {
        char c;
        DWORD n = 0;
        ::ReadFile(ein, &c, 1, &n, nullptr);
        ::SetEvent(fertig->get());
    }).detach();
    ::WaitForSingleObject(fertig->get(), 120 * 1000);
}

}  // namespace kvl
