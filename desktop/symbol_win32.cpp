// The tray icon. Its notifications need a window, so a thread of its own
// runs a hidden tool window with a message loop for the launcher's whole
// life; the window and the loop belong to that thread. The actions run on
// tasks of their own, so a slow browser or the shutdown never blocks it.

#include "grund/windows_win32.h"
// after windows.h, which it needs
#include <shellapi.h>

#include <chrono>
#include <cwchar>
#include <future>
#include <mutex>
#include <thread>

#include "desktop/symbol.h"
#include "grund/sprache.h"

namespace kvl {

namespace {

using Uhr = std::chrono::steady_clock;

constexpr UINT symbolNachricht = WM_APP + 1;
constexpr UINT entfernenNachricht = WM_APP + 2;  // our own end of the window
constexpr UINT befehlOeffnen = 1;
constexpr UINT befehlBeenden = 2;
constexpr auto oeffnenAbstand = std::chrono::milliseconds(1500);  // a double click opens once

std::mutex symbolMu;  // guards everything below but `taskbarNeu`
NOTIFYICONDATAW daten{};
HWND fenster = nullptr;
bool eingetragen = false;
bool eigenesBild = false;
std::function<void()> beimOeffnen, beimBeenden;
Uhr::time_point letztesOeffnen{};
UINT taskbarNeu = 0;  // written before the loop, read only on the tray thread

// A busy or just starting Explorer lets the call time out; a few more tries
// within about two seconds. An icon the timed-out call did add is updated.
bool symbolEintragen() {
    for (int versuch = 0;; ++versuch) {
        {
            std::lock_guard<std::mutex> l(symbolMu);
            eingetragen = ::Shell_NotifyIconW(NIM_ADD, &daten) != FALSE ||
                          (versuch > 0 && ::Shell_NotifyIconW(NIM_MODIFY, &daten) != FALSE);
            if (eingetragen || versuch == 4) return eingetragen;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
}

void aufTask(std::function<void()> f) {
    if (f) std::thread(std::move(f)).detach();
}

void symbolOeffnen() {
    std::function<void()> f;
    {
        std::lock_guard<std::mutex> l(symbolMu);
        const auto nun = Uhr::now();
        if (letztesOeffnen != Uhr::time_point{} && nun - letztesOeffnen < oeffnenAbstand) return;
        letztesOeffnen = nun;
        f = beimOeffnen;
    }
    aufTask(std::move(f));
}

void symbolMenue(HWND f) {
    HMENU menue = ::CreatePopupMenu();
    if (!menue) return;
    ::AppendMenuW(menue, MF_STRING, befehlOeffnen,
                  breitOderLeer(text("Korvalo öffnen", "Open Korvalo")).c_str());
    ::AppendMenuW(menue, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(menue, MF_STRING, befehlBeenden, breitOderLeer(text("Beenden", "Quit")).c_str());
    ::SetMenuDefaultItem(menue, befehlOeffnen, FALSE);
    POINT p{};
    ::GetCursorPos(&p);
    // In the foreground the menu closes when the user clicks elsewhere.
    ::SetForegroundWindow(f);
    UINT wahl = static_cast<UINT>(::TrackPopupMenu(
        menue, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, p.x, p.y, 0, f, nullptr));
    ::PostMessageW(f, WM_NULL, 0, 0);  // a second right click works at once
    ::DestroyMenu(menue);
    if (wahl == befehlOeffnen) {
        symbolOeffnen();
    } else if (wahl == befehlBeenden) {
        std::function<void()> b;
        {
            std::lock_guard<std::mutex> l(symbolMu);
            b = beimBeenden;
        }
        aufTask(std::move(b));
    }
}

LRESULT CALLBACK symbolFenster(HWND f, UINT nachricht, WPARAM w, LPARAM l) {
    if (nachricht == symbolNachricht) {
        switch (static_cast<UINT>(l & 0xFFFFFFFF)) {
            case WM_LBUTTONUP:
                symbolOeffnen();
                break;
            case WM_RBUTTONUP:
            case WM_CONTEXTMENU:
                symbolMenue(f);
                break;
        }
        return 0;
    }
    if (taskbarNeu != 0 && nachricht == taskbarNeu) {
        symbolEintragen();  // Explorer restarted: the icon must be added again
        return 0;
    }
    if (nachricht == WM_CLOSE || (nachricht == WM_ENDSESSION && w)) {
        // Asked from outside (taskkill, the end of the Windows session): the
        // launcher ends as through the menu, and removes the window itself.
        std::function<void()> b;
        {
            std::lock_guard<std::mutex> g(symbolMu);
            b = beimBeenden;
        }
        aufTask(std::move(b));
        if (nachricht == WM_ENDSESSION) ::Sleep(3000);  // Windows ends us once this returns
        return 0;
    }
    if (nachricht == entfernenNachricht) {
        ::DestroyWindow(f);
        return 0;
    }
    if (nachricht == WM_DESTROY) {
        ::PostQuitMessage(0);
        return 0;
    }
    return ::DefWindowProcW(f, nachricht, w, l);
}

void symbolFaden(std::promise<bool> bericht) {
    HINSTANCE modul = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW klasse{};
    klasse.cbSize = sizeof klasse;
    klasse.lpfnWndProc = symbolFenster;
    klasse.hInstance = modul;
    klasse.lpszClassName = L"KorvaloStarterSymbol";
    ::RegisterClassExW(&klasse);  // a class left over is fine
    HWND f = ::CreateWindowExW(WS_EX_TOOLWINDOW, L"KorvaloStarterSymbol", L"Korvalo", 0, 0, 0, 0, 0,
                               nullptr, nullptr, modul, nullptr);
    if (!f) {
        bericht.set_value(false);
        return;
    }
    taskbarNeu = ::RegisterWindowMessageW(L"TaskbarCreated");
    int b = ::GetSystemMetrics(SM_CXSMICON), h = ::GetSystemMetrics(SM_CYSMICON);
    auto bild = static_cast<HICON>(::LoadImageW(modul, MAKEINTRESOURCEW(1), IMAGE_ICON, b, h, 0));
    {
        std::lock_guard<std::mutex> l(symbolMu);
        fenster = f;
        eigenesBild = bild != nullptr;
        if (!bild) bild = ::LoadIconW(nullptr, MAKEINTRESOURCEW(32512));  // IDI_APPLICATION
        daten.cbSize = sizeof daten;
        daten.hWnd = f;
        daten.uID = 1;
        daten.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
        daten.uCallbackMessage = symbolNachricht;
        daten.hIcon = bild;
        std::wstring tipp =
            breitOderLeer(text("Korvalo – Starter\nKlick: Seite öffnen · Rechtsklick: Beenden",
                               "Korvalo – launcher\nClick: open the page · Right-click: quit"));
        const std::size_t platz = sizeof daten.szTip / sizeof daten.szTip[0] - 1;
        std::wmemcpy(daten.szTip, tipp.data(), std::min(tipp.size(), platz));
    }
    bericht.set_value(symbolEintragen());
    MSG m;
    while (::GetMessageW(&m, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&m);
        ::DispatchMessageW(&m);
    }
}

}  // namespace

bool symbolZeigen(std::function<void()> oeffnen, std::function<void()> beenden) {
    {
        std::lock_guard<std::mutex> l(symbolMu);
        beimOeffnen = std::move(oeffnen);
        beimBeenden = std::move(beenden);
    }
    std::promise<bool> bericht;
    std::future<bool> ergebnis = bericht.get_future();
    try {
        std::thread(symbolFaden, std::move(bericht)).detach();
    } catch (...) {
        return false;
    }
    // A slow shell may still get the icon later; the launcher does not wait.
    if (ergebnis.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return false;
    return ergebnis.get();
}

std::string symbolBild() {
    std::lock_guard<std::mutex> l(symbolMu);
    return eigenesBild ? "eigen" : "standard";
}

void symbolEntfernen() {
    std::lock_guard<std::mutex> l(symbolMu);
    if (eingetragen) {
        ::Shell_NotifyIconW(NIM_DELETE, &daten);
        eingetragen = false;
    }
    if (fenster) ::PostMessageW(fenster, entfernenNachricht, 0, 0);
}

}  // namespace kvl
