// On POSIX the process's own stdout and stdin are the console: there is no
// window to create or show. With a terminal the error pause waits for Enter
// (when stdin is one); without one (started from a desktop menu) the
// message box stands in: the text on stderr and, in a graphical session, a
// dialog or notification of whatever desktop tool is installed.

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <vector>

#include "desktop/konsole.h"
#include "grund/sprache.h"
#include "grund/system.h"
#include "grund/umgebung.h"

extern char** environ;

namespace kvl {

namespace {

std::mutex konsoleMu;

void aufStdout(std::string_view t) {
    std::fwrite(t.data(), 1, t.size(), stdout);
    std::fflush(stdout);
}

// Runs `argv` with no input, output or descriptors of ours and waits for it
// (a dialog ends when the user closes it); true when it ended with status 0.
bool zeigenMit(const std::vector<std::string>& argv) {
    const std::string programm = imPfadFinden(argv[0]);
    if (programm.empty()) return false;
    std::vector<char*> zeiger;
    for (const std::string& a : argv) zeiger.push_back(const_cast<char*>(a.c_str()));
    zeiger.push_back(nullptr);
    posix_spawn_file_actions_t still;
    posix_spawn_file_actions_init(&still);
    posix_spawn_file_actions_addopen(&still, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&still, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&still, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&still, 3);
    pid_t pid;
    int fehler = posix_spawn(&pid, programm.c_str(), &still, nullptr, zeiger.data(), environ);
    posix_spawn_file_actions_destroy(&still);
    if (fehler != 0) return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

Senke fensterVorbereiten(const std::string&) { return konsoleOeffnen(); }

Senke konsoleOeffnen() { return aufStdout; }

void fensterZeigen() { ausSetzen(konsoleOeffnen()); }

bool hatKonsole() { return ::isatty(STDOUT_FILENO) || ::isatty(STDIN_FILENO); }

void meldungZeigen(const std::string& meldung) {
    std::fprintf(stderr, "%s\n", meldung.c_str());
    std::fflush(stderr);
    if (umgebungLesen("DISPLAY").empty() && umgebungLesen("WAYLAND_DISPLAY").empty()) return;
    const std::string titel = text("Korvalo \u2013 Starter", "Korvalo \u2013 launcher");
    std::lock_guard<std::mutex> l(konsoleMu);  // one box at a time
    // A dialog that cannot open (no such desktop) lets the next one try.
    if (!zeigenMit({"zenity", "--error", "--no-markup", "--title=" + titel, "--text=" + meldung}) &&
        !zeigenMit({"kdialog", "--title", titel, "--error", meldung}))
        zeigenMit({"notify-send", "--urgency=critical", titel, meldung});
}

void pauseBeiFehler(const std::string& meldung) {
    if (!umgebungLesen("KVL_KEIN_BROWSER").empty()) return;
    if (!hatKonsole()) return meldungZeigen(meldung);  // nobody would read the console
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
