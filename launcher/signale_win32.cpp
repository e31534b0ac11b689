// Ctrl+C, Ctrl+Break, closing the console window, logging off and shutting
// down arrive as console control notifications on a thread Windows starts.
// The handler only signals an event; a task of ours does the real work.

#include <thread>

#include "grund/windows_win32.h"
#include "launcher/signale.h"

namespace kvl {

namespace {

HANDLE ereignis = nullptr;

BOOL WINAPI fangen(DWORD art) {
    ::SetEvent(ereignis);
    // Windows ends the process once the handler of a close, log-off or
    // shutdown returns: the launcher gets a moment to clean up first (it ends
    // itself within that time, and Windows allows at most 5 s).
    if (art == CTRL_CLOSE_EVENT || art == CTRL_LOGOFF_EVENT || art == CTRL_SHUTDOWN_EVENT)
        ::Sleep(4000);
    return TRUE;
}

}  // namespace

void signaleAbfangen(std::function<void()> beim) {
    ereignis = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!ereignis) return;
    ::SetConsoleCtrlHandler(fangen, TRUE);
    std::thread([beim = std::move(beim)] {
        ::WaitForSingleObject(ereignis, INFINITE);
        beim();
    }).detach();
}

}  // namespace kvl
