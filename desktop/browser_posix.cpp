// xdg-open (open on macOS), started detached in its own session so that it
// outlives nothing of ours and inherits no descriptors but the standard ones.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "desktop/browser.h"
#include "grund/system.h"

extern char** environ;

namespace kvl {

std::string browserOeffnen(const std::string& url) {
#if defined(__APPLE__)
    const std::string programm = imPfadFinden("open");
#else
    const std::string programm = imPfadFinden("xdg-open");
#endif
    if (programm.empty()) return "kein Programm zum Öffnen";
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The launcher ignores SIGPIPE; the browser gets the default back.
    sigset_t standard;
    sigemptyset(&standard);
    sigaddset(&standard, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &standard);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF);
    // Its complaints ("no method available") would only clutter the console,
    // which prints the address itself when the browser does not open.
    posix_spawn_file_actions_t still;
    posix_spawn_file_actions_init(&still);
    posix_spawn_file_actions_addopen(&still, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&still, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&still, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&still,
                                             3);  // no socket of ours outlives us in a browser
    char* argv[] = {const_cast<char*>(programm.c_str()), const_cast<char*>(url.c_str()), nullptr};
    pid_t pid;
    int fehler = posix_spawn(&pid, programm.c_str(), &still, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&still);
    posix_spawnattr_destroy(&attr);
    if (fehler != 0) return "Browser nicht startbar";
    // xdg-open hands the URL on and ends; one that keeps running (a browser
    // in the foreground) counts as success after 5 s and is left alone.
    int status = 0;
    for (int i = 0; i < 100; ++i) {
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "" : "Browser nicht startbar";
        if (r < 0) return "";
        ::usleep(50 * 1000);
    }
    return "";
}

}  // namespace kvl
