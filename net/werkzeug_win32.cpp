// A system tool in a job without a console window; its output comes through
// a pipe read on a thread of its own, so the time limit holds even when the
// tool prints nothing.

#include <memory>
#include <mutex>
#include <thread>

#include "grund/prozess_win32.h"
#include "net/werkzeug.h"

namespace kvl {

namespace {

struct Ausgabe {
    std::mutex mu;
    std::string text;
    Griff fertig{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

}  // namespace

std::optional<std::string> werkzeugAusgabe(const std::string& programm,
                                           const std::vector<std::string>& argumente,
                                           std::chrono::milliseconds grenze) {
    const auto frist = std::chrono::steady_clock::now() + grenze;
    auto rest = [&] {
        auto r = std::chrono::duration_cast<std::chrono::milliseconds>(
            frist - std::chrono::steady_clock::now());
        return static_cast<DWORD>(r.count() < 0 ? 0 : r.count());
    };
    HANDLE l = nullptr, s = nullptr;
    if (!::CreatePipe(&l, &s, nullptr, 0)) return std::nullopt;
    Griff lesen(l), schreiben(s);
    Griff nichts = nulGeraet(false), weg = nulGeraet(true);
    std::string fehler;
    auto kind = prozessStarten(
        {programm, argumente, {}, nichts.get(), schreiben.get(), weg.get(), false}, fehler);
    schreiben.schliessen();
    if (!kind) return std::nullopt;
    auto aus = std::make_shared<Ausgabe>();
    if (!aus->fertig.offen()) return std::nullopt;  // the job kills the tool
    std::thread([aus, lesen = std::move(lesen)] {
        char puffer[4096];
        DWORD n = 0;
        while (::ReadFile(lesen.get(), puffer, sizeof puffer, &n, nullptr)) {
            std::lock_guard<std::mutex> g(aus->mu);
            aus->text.append(puffer, n);
        }
        ::SetEvent(aus->fertig.get());
    }).detach();
    HANDLE beide[2] = {kind->prozess.get(), aus->fertig.get()};
    if (::WaitForMultipleObjects(2, beide, TRUE, rest()) != WAIT_OBJECT_0) {
        kind->toeten(1);
        return std::nullopt;
    }
    DWORD code = 1;
    if (!::GetExitCodeProcess(kind->prozess.get(), &code) || code != 0) return std::nullopt;
    std::lock_guard<std::mutex> g(aus->mu);
    return aus->text;
}

}  // namespace kvl
