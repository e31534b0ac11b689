// One launcher per version and Windows session: a named event in the
// session's namespace ("Local\"). A second start signals it and ends; the
// first waits on it and opens its page once per signal (automatic reset).

#include <thread>

#include "desktop/instanz.h"
#include "grund/version.h"
#include "grund/windows_win32.h"

namespace kvl {

namespace {

HANDLE ereignis = nullptr;  // kept for the life of the first instance

}  // namespace

bool ersteInstanz() {
    auto name = breit(std::string("Local\\Korvalo-Starter-") + version);
    if (!name) return true;
    HANDLE h = ::CreateEventW(nullptr, FALSE, FALSE, name->c_str());
    if (!h) return true;  // runs without single-instance protection
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::SetEvent(h);
        ::CloseHandle(h);
        return false;
    }
    ereignis = h;
    return true;
}

void instanzWarten(std::function<void()> oeffnen) {
    if (!ereignis) return;
    std::thread([oeffnen = std::move(oeffnen)] {
        while (::WaitForSingleObject(ereignis, INFINITE) == WAIT_OBJECT_0) oeffnen();
    }).detach();
}

void instanzFreigeben() {}

}  // namespace kvl
