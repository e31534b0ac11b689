// On POSIX the process's own stdout and stdin are the console: there is no
// window to create or show, and the error pause waits for Enter only when
// stdin is a terminal.

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "desktop/konsole.h"
#include "grund/sprache.h"
#include "grund/umgebung.h"

namespace kvl {

namespace {

std::mutex konsoleMu;
bool geoeffnet = false;

void aufStdout(std::string_view t) {
    std::fwrite(t.data(), 1, t.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

Senke fensterVorbereiten(const std::string&) { return konsoleOeffnen(); }

Senke konsoleOeffnen() {
    std::lock_guard<std::mutex> l(konsoleMu);
    geoeffnet = true;
    return aufStdout;
}

void fensterZeigen() { ausSetzen(konsoleOeffnen()); }

bool hatKonsole() { return ::isatty(STDOUT_FILENO) || ::isatty(STDIN_FILENO); }

void meldungZeigen(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

void pauseBeiFehler(const std::string& meldung) {
    if (!umgebungLesen("KVL_KEIN_BROWSER").empty()) return;
    {
        std::lock_guard<std::mutex> l(konsoleMu);
        if (!geoeffnet) return meldungZeigen(meldung);
    }
    fensterZeigen();
    if (!::isatty(STDIN_FILENO)) return;
    zeile(text(" (Enter schliesst dieses Fenster)", " (Enter closes this window)"));
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (::poll(&p, 1, 120 * 1000) > 0) {
        char c;
        (void)!::read(STDIN_FILENO, &c, 1);
    }
}

}  // namespace kvl
