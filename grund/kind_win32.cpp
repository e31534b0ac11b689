// Child processes on Windows: CreateProcessW with an argument vector, pipes
// for the three standard streams served by threads of their own (anonymous
// pipes know no waiting on several at once), and a job object, so that a
// time-out kills ssh together with the helpers it started. Outside console
// mode the child gets no console window (CREATE_NO_WINDOW): ssh then has no
// console to prompt on and uses the password helper.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "grund/kind.h"
#include "grund/prozess_win32.h"

namespace kvl {

namespace {

using Uhr = std::chrono::steady_clock;
using namespace std::chrono_literals;

// What the stream threads share with the runner. The runner may give up on
// a stream that a grandchild still holds open; the thread then finishes on
// its own, so everything it touches lives in this shared record.
struct Stroeme {
    std::mutex mu;
    std::condition_variable cv;
    std::string aus, err;
    int offen = 0;  // reader threads still running
    bool ioFehler = false;
};

void leser(std::shared_ptr<Stroeme> s, Griff rohr, std::string Stroeme::*ziel) {
    char puffer[65536];
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(rohr.get(), puffer, sizeof puffer, &n, nullptr)) {
            DWORD e = ::GetLastError();
            if (e != ERROR_BROKEN_PIPE && e != ERROR_OPERATION_ABORTED) {
                std::lock_guard<std::mutex> l(s->mu);
                s->ioFehler = true;
            }
            break;
        }
        if (n == 0) continue;
        std::lock_guard<std::mutex> l(s->mu);
        (s.get()->*ziel).append(puffer, n);
    }
    std::lock_guard<std::mutex> l(s->mu);
    --s->offen;
    s->cv.notify_all();
}

// Writes the whole stdin block, then closes the pipe; a child that stops
// reading breaks the pipe, which is not an error of the run.
void schreiber(std::shared_ptr<const std::string> daten, Griff rohr) {
    std::size_t fertig = 0;
    while (fertig < daten->size()) {
        DWORD n = 0;
        DWORD stueck = static_cast<DWORD>(std::min<std::size_t>(daten->size() - fertig, 1 << 20));
        if (!::WriteFile(rohr.get(), daten->data() + fertig, stueck, &n, nullptr)) break;
        fertig += n;
    }
}

bool rohr(Griff& lesen, Griff& schreiben) {
    HANDLE l = nullptr, s = nullptr;
    if (!::CreatePipe(&l, &s, nullptr, 0)) return false;
    lesen = Griff(l);
    schreiben = Griff(s);
    return true;
}

KindErgebnis nichtGestartet(std::string warum) {
    KindErgebnis e;
    e.code = 127;
    e.gestartet = false;
    e.err = std::move(warum);
    return e;
}

}  // namespace

Umgebung eigeneUmgebung() {
    Umgebung u;
    wchar_t* block = ::GetEnvironmentStringsW();
    if (!block) return u;
    for (const wchar_t* e = block; *e; e += std::wcslen(e) + 1) u.push_back(schmal(e));
    ::FreeEnvironmentStringsW(block);
    return u;
}

KindErgebnis kindLaufen(const KindAuftrag& a) {
    const auto start = Uhr::now();
    Griff einL, einS, ausL, ausS, errL, errS;
    bool gut = rohr(ausL, ausS) && rohr(errL, errS);
    if (gut && a.eingabe)
        gut = rohr(einL, einS);
    else if (gut)
        gut = (einL = nulGeraet(false)).offen();
    if (!gut) return nichtGestartet(a.programm + ": " + systemFehler(::GetLastError()));

    Startauftrag auftrag{a.programm, a.argumente, a.umgebung, einL.get(),
                         ausS.get(), errS.get(),  a.konsole};
    std::string fehler;
    std::optional<Kindprozess> kind = prozessStarten(auftrag, fehler);
    einL.schliessen();
    ausS.schliessen();
    errS.schliessen();
    if (!kind) return nichtGestartet(fehler);

    auto stroeme = std::make_shared<Stroeme>();
    stroeme->offen = 2;
    try {
        std::thread(leser, stroeme, std::move(ausL), &Stroeme::aus).detach();
        std::thread(leser, stroeme, std::move(errL), &Stroeme::err).detach();
        if (a.eingabe)
            std::thread(schreiber, std::make_shared<const std::string>(*a.eingabe), std::move(einS))
                .detach();
    } catch (...) {
        kind->toeten(127);
        return nichtGestartet(a.programm + ": kein Thread");
    }

    auto rest = std::chrono::ceil<std::chrono::milliseconds>(start + a.frist - Uhr::now());
    DWORD warten =
        rest.count() <= 0 ? 0 : static_cast<DWORD>(std::min<long long>(rest.count(), 0x7FFFFFFF));
    DWORD w = ::WaitForSingleObject(kind->prozess.get(), warten);
    bool getoetet = false;
    WarteErgebnis ende;
    if (w == WAIT_TIMEOUT) {
        kind->toeten(124);
        getoetet = true;
        ::WaitForSingleObject(kind->prozess.get(), 5000);
    } else if (w == WAIT_OBJECT_0) {
        DWORD code = 0;
        ende.beendet = ::GetExitCodeProcess(kind->prozess.get(), &code) != 0;
        ende.code = static_cast<int>(code > 0x7FFFFFFF ? -1 : code);
    } else {
        kind->toeten(255);
    }

    // A process the child started may hold the pipes open: at most 2 s more,
    // then the job ends it too, which closes them.
    std::unique_lock<std::mutex> l(stroeme->mu);
    if (!stroeme->cv.wait_for(l, 2s, [&] { return stroeme->offen == 0; })) {
        l.unlock();
        kind->toeten(getoetet ? 124 : 0);
        l.lock();
        stroeme->cv.wait_for(l, 2s, [&] { return stroeme->offen == 0; });
    }
    ende.ioFehler = stroeme->ioFehler;
    KindErgebnis erg;
    erg.code = getoetet ? 124 : rueckgabe(ende);
    erg.aus = stroeme->aus;
    erg.err = stroeme->err;
    return erg;
}

}  // namespace kvl
