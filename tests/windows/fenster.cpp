// A test tool that runs under Wine beside the launcher and drives its tray
// window the way Windows and the user do:
//
//   fenster.exe PROZESS schliessen   WM_CLOSE, as taskkill sends it
//   fenster.exe PROZESS menue        right click on the icon; ends once the menu shows
//   fenster.exe PROZESS beenden      "Beenden" in the menu (opened first if not open)
//   fenster.exe PROZESS klick        left click on the icon
//   fenster.exe PROZESS doppelklick  two left clicks at once
//
// PROZESS is the launcher's Windows process id, so several may run.
// Exit code 0 when the messages went out, 2 when no such window was found.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The launcher's tray window: the one of its class that the process owns.
struct Suche {
    DWORD pid;
    HWND gefunden;
};

BOOL CALLBACK pruefen(HWND f, LPARAM l) {
    auto* s = reinterpret_cast<Suche*>(l);
    wchar_t klasse[64];
    DWORD pid = 0;
    GetWindowThreadProcessId(f, &pid);
    if (pid == s->pid && GetClassNameW(f, klasse, 64) &&
        wcscmp(klasse, L"KorvaloStarterSymbol") == 0)
        s->gefunden = f;
    return TRUE;
}

HWND menueFenster(DWORD faden, int versuche) {
    for (int i = 0; i < versuche; ++i) {
        HWND m = FindWindowW(L"#32768", nullptr);
        if (m && IsWindowVisible(m) && GetWindowThreadProcessId(m, nullptr) == faden) return m;
        Sleep(50);
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 1;
    Suche s{static_cast<DWORD>(std::strtoul(argv[1], nullptr, 10)), nullptr};
    // The tray thread makes its window soon after the start (a busy machine:
    // up to half a minute).
    for (int i = 0; i < 300 && s.pid && !s.gefunden; ++i) {
        EnumWindows(pruefen, reinterpret_cast<LPARAM>(&s));
        if (!s.gefunden) Sleep(100);
    }
    if (!s.gefunden) {
        std::fprintf(stderr, "no tray window of process '%s'\n", argv[1]);
        return 2;
    }
    const UINT symbolNachricht = WM_APP + 1;
    if (std::strcmp(argv[2], "schliessen") == 0) {
        PostMessageW(s.gefunden, WM_CLOSE, 0, 0);
    } else if (std::strcmp(argv[2], "klick") == 0) {
        PostMessageW(s.gefunden, symbolNachricht, 1, WM_LBUTTONUP);
    } else if (std::strcmp(argv[2], "doppelklick") == 0) {
        PostMessageW(s.gefunden, symbolNachricht, 1, WM_LBUTTONUP);
        PostMessageW(s.gefunden, symbolNachricht, 1, WM_LBUTTONUP);
    } else if (std::strcmp(argv[2], "menue") == 0 || std::strcmp(argv[2], "beenden") == 0) {
        const DWORD faden = GetWindowThreadProcessId(s.gefunden, nullptr);
        HWND m = menueFenster(faden, 1);
        if (!m) {
            PostMessageW(s.gefunden, symbolNachricht, 1, WM_RBUTTONUP);
            m = menueFenster(faden, 100);
        }
        if (!m) {
            std::fprintf(stderr, "the menu did not open\n");
            return 3;
        }
        if (std::strcmp(argv[2], "beenden") == 0) {
            // Up from nothing selected wraps to the last entry, "Beenden".
            PostMessageW(m, WM_KEYDOWN, VK_UP, 0);
            PostMessageW(m, WM_KEYDOWN, VK_RETURN, 0);
        }
    } else {
        return 1;
    }
    return 0;
}
