// A test tool that runs under Wine beside the launcher and drives its tray
// window the way Windows and the user do:
//
//   fenster.exe PORT schliessen   WM_CLOSE, as taskkill sends it
//   fenster.exe PORT beenden      right click on the icon, then "Beenden"
//   fenster.exe PORT klick        left click on the icon
//   fenster.exe PORT doppelklick  two left clicks at once
//
// PORT picks the launcher that listens on 127.0.0.1:PORT, so several may run.
// Exit code 0 when the messages went out, 2 when no such window was found.

#include <winsock2.h>
// winsock2.h first: windows.h would bring the old winsock.h
#include <windows.h>
// after both, whose types it uses
#include <iphlpapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

DWORD prozessAmPort(unsigned port) {
    ULONG groesse = 0;
    GetExtendedTcpTable(nullptr, &groesse, FALSE, AF_INET, TCP_TABLE_OWNER_PID_LISTENER, 0);
    std::vector<char> puffer(groesse + 4096);
    groesse = static_cast<ULONG>(puffer.size());
    if (GetExtendedTcpTable(puffer.data(), &groesse, FALSE, AF_INET, TCP_TABLE_OWNER_PID_LISTENER,
                            0) != NO_ERROR)
        return 0;
    auto* t = reinterpret_cast<MIB_TCPTABLE_OWNER_PID*>(puffer.data());
    for (DWORD i = 0; i < t->dwNumEntries; ++i)
        if (ntohs(static_cast<u_short>(t->table[i].dwLocalPort)) == port)
            return t->table[i].dwOwningPid;
    return 0;
}

// The launcher's window; without the owner of the port (Wine's table may
// not name it) the one launcher window there is.
struct Suche {
    DWORD pid;
    HWND gefunden;
    int anzahl;
};

BOOL CALLBACK pruefen(HWND f, LPARAM l) {
    auto* s = reinterpret_cast<Suche*>(l);
    wchar_t klasse[64];
    DWORD pid = 0;
    GetWindowThreadProcessId(f, &pid);
    if (GetClassNameW(f, klasse, 64) && wcscmp(klasse, L"KorvaloStarterSymbol") == 0 &&
        (pid == s->pid || s->pid == 0)) {
        s->gefunden = f;
        ++s->anzahl;
    }
    return TRUE;
}

HWND menueFenster(DWORD faden) {
    for (int i = 0; i < 100; ++i) {
        HWND m = FindWindowW(L"#32768", nullptr);
        if (m && IsWindowVisible(m) && GetWindowThreadProcessId(m, nullptr) == faden) return m;
        Sleep(50);
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 1;
    DWORD pid = prozessAmPort(std::atoi(argv[1]));
    Suche s{pid, nullptr, 0};
    for (int i = 0; i < 100 && s.anzahl != 1; ++i, Sleep(100)) {
        // Wine's table may name another process than the window's owner:
        // after a few tries any single launcher window counts.
        s = {i < 20 ? pid : 0, nullptr, 0};
        EnumWindows(pruefen, reinterpret_cast<LPARAM>(&s));
    }
    if (s.anzahl != 1) {
        std::fprintf(stderr, "no tray window for port %s (process %lu)\n", argv[1], pid);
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
    } else if (std::strcmp(argv[2], "beenden") == 0) {
        PostMessageW(s.gefunden, symbolNachricht, 1, WM_RBUTTONUP);
        HWND m = menueFenster(GetWindowThreadProcessId(s.gefunden, nullptr));
        if (!m) {
            std::fprintf(stderr, "the menu did not open\n");
            return 3;
        }
        // Up from nothing selected wraps to the last entry, "Beenden".
        PostMessageW(m, WM_KEYDOWN, VK_UP, 0);
        PostMessageW(m, WM_KEYDOWN, VK_RETURN, 0);
    } else {
        return 1;
    }
    return 0;
}
