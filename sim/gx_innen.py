#!/usr/bin/python3
"""The inside of one simulated GX device.

`gx start` runs this as PID 1 of a fresh PID, mount and UTS namespace inside
the device's network namespace. It builds the device's file tree on a tmpfs,
pivots into it, starts the device's services (sshd, optionally a listener on
port 80) and then stays as the reaper of every process in the device.

Signals from `gx` on the host:
  SIGTERM/SIGINT  end every process of the device, then itself (the kernel
                  ends the PID namespace with it)
  SIGUSR1         restart sshd so that it reads a new host key
  SIGHUP          reboot: end every other process, empty /tmp, start the
                  services again (/data, /root and the medium stay)
Signal from inside the device (`reboot`, which the device's PATH finds in
/usr/local/sbin):
  SIGUSR2         reboot as the device asks for it: every other process ends,
                  the network stays up for a moment, then goes down for the
                  pause of the option "neustart_pause", and comes back with
                  the services
After each completed start or restart the generation number in
/run/gx/zustand goes up by one; `gx` waits for that.

Arguments: state folder on the host, descriptor of the hand-shake pipe.
The first line written to the pipe is "ok <host pid>" or "fehler <text>".
"""

import json
import os
import select
import signal
import socket
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # keep the source folder clean
from gx_netz import antwortet, run  # noqa: E402

PY = "/usr/bin/python3"
PFAD = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
GX = "/run/gx"  # our own files inside the device, root only
UMGEBUNG = {"PATH": PFAD, "HOME": "/root", "LANG": "C.UTF-8"}

# Accepts SSH connections and drops them at once: what a device or router
# that cuts the session looks like from the client.
TRENNER = """
import socket
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("0.0.0.0", 22))
s.listen(16)
while True:
    c, _ = s.accept()
    c.close()
"""


def log(text):
    print("gx_innen: " + text, file=sys.stderr, flush=True)


def tmpfs(ziel, optionen):
    run("mount", "-t", "tmpfs", "-o", optionen, "gx", ziel)


def binden(quelle, ziel, nurLesen):
    run("mount", "--bind", quelle, ziel)
    if nurLesen:
        run("mount", "-o", "remount,bind,ro", ziel)


def schreiben(pfad, inhalt, modus):
    fd = os.open(pfad, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, modus)
    with os.fdopen(fd, "w" if isinstance(inhalt, str) else "wb") as f:
        f.write(inhalt)


def geraeteDateien(w):
    """A minimal /dev: the usual character devices, own ptys, own shm."""
    tmpfs(w + "/dev", "mode=0755,size=1m")
    for n in ("null", "zero", "full", "random", "urandom", "tty"):
        schreiben(w + "/dev/" + n, "", 0o666)
        binden("/dev/" + n, w + "/dev/" + n, False)
    os.mkdir(w + "/dev/pts")
    run("mount", "-t", "devpts", "-o", "newinstance,ptmxmode=0666,mode=0620,gid=5",
        "devpts", w + "/dev/pts")
    os.symlink("pts/ptmx", w + "/dev/ptmx")
    os.mkdir(w + "/dev/shm")
    tmpfs(w + "/dev/shm", "mode=1777,size=16m")
    os.symlink("/proc/self/fd", w + "/dev/fd")
    for i, n in enumerate(("stdin", "stdout", "stderr")):
        os.symlink("/proc/self/fd/%d" % i, w + "/dev/" + n)


def baumBauen(zustand, opt):
    """Builds the device's root on a tmpfs under the state folder."""
    w = os.path.join(zustand, "wurzel")
    os.mkdir(w, 0o755)  # only a mount point on the host: stays empty there
    tmpfs(w, "mode=0755,size=8m")
    # Top-level links of a merged-/usr system (bin -> usr/bin, ...).
    for n in os.listdir("/"):
        if os.path.islink("/" + n):
            os.symlink(os.readlink("/" + n), w + "/" + n)
    # Programs and system configuration come from the host, read-only.
    for n in ("usr", "etc", "opt"):
        if os.path.isdir("/" + n) and not os.path.islink("/" + n):
            os.mkdir(w + "/" + n)
            binden("/" + n, w + "/" + n, True)
    for n, modus in (("dev", 0o755), ("proc", 0o555), ("sys", 0o555), ("root", 0o700),
                     ("tmp", 0o1777), ("data", 0o755), ("run", 0o755), ("var", 0o755),
                     ("home", 0o755), ("mnt", 0o755)):
        os.mkdir(w + "/" + n)
        os.chmod(w + "/" + n, modus)
    geraeteDateien(w)
    run("mount", "-t", "proc", "-o", "nosuid,nodev,noexec", "proc", w + "/proc")
    run("mount", "-t", "sysfs", "-o", "ro,nosuid,nodev,noexec", "sysfs", w + "/sys")
    tmpfs(w + "/root", "mode=0700,size=64m")
    tmpfs(w + "/tmp", "mode=1777,size=256m")
    tmpfs(w + "/data", "mode=0755,size=256m")
    tmpfs(w + "/run", "mode=0755,size=64m")
    tmpfs(w + "/var", "mode=0755,size=16m")
    for n, modus in (("run/sshd", 0o755), ("run/gx", 0o700), ("run/gx/www", 0o755),
                     ("run/media", 0o755), ("run/lock", 0o1777), ("var/tmp", 0o1777),
                     ("var/log", 0o755)):
        os.mkdir(w + "/" + n)
        os.chmod(w + "/" + n, modus)
    os.symlink("../run", w + "/var/run")
    os.symlink("../run/lock", w + "/var/lock")

    medium = opt["medium"]
    if medium != "kein":
        ziel = w + opt["medium_pfad"]
        os.mkdir(ziel)
        # "voll": less free space than the device program asks for (2048 KB).
        groesse = "1m" if medium == "voll" else "%dm" % opt.get("medium_mb", 64)
        tmpfs(ziel, "mode=0755,size=" + groesse)
        if medium == "nur-lesen":
            run("mount", "-o", "remount,ro", ziel)

    # Root's password: a copy of the host's shadow file with our own hash,
    # bound over the read-only /etc. The hash file is removed at once.
    schatten = os.path.join(zustand, "shadow")
    with open(schatten) as f:
        inhalt = f.read()
    os.unlink(schatten)
    schreiben(w + GX + "/shadow", inhalt, 0o600)
    binden(w + GX + "/shadow", w + "/etc/shadow", False)

    # `reboot` inside the device asks this init for a reboot.
    if os.path.isdir(w + "/usr/local/sbin"):
        tmpfs(w + "/usr/local/sbin", "mode=0755,size=1m")
        schreiben(w + "/usr/local/sbin/reboot", "#!/bin/sh\nexec kill -USR2 1\n", 0o755)

    for n in ("sshd_config", "ssh_host_ed25519_key", "ssh_host_ed25519_key.pub"):
        with open(os.path.join(zustand, n), "rb") as f:
            schreiben(w + GX + "/" + n, f.read(), 0o600)
    schreiben(w + GX + "/www/index.html",
              "<!doctype html><title>GX</title><p>GX-Ger\u00e4t " + opt["name"] + "</p>\n", 0o644)
    return w


def wurzelWechseln(w):
    os.chdir(w)
    os.mkdir(".alt")
    run("pivot_root", ".", ".alt")
    os.chdir("/")
    run("umount", "-l", "/.alt")
    os.rmdir("/.alt")


class Geraet:
    def __init__(self, opt):
        self.opt = opt
        self.sshd = None
        self.generation = 0

    def starte(self, args):
        return subprocess.Popen(args, stdin=subprocess.DEVNULL, env=UMGEBUNG, cwd="/")

    def sshStarten(self):
        art = self.opt["ssh"]
        if art == "an":
            self.sshd = self.starte(["/usr/sbin/sshd", "-D", "-e", "-f", GX + "/sshd_config"])
            if not antwortet("127.0.0.1", 22, True, 15):
                raise RuntimeError("sshd antwortet nicht")
        elif art == "trennt":
            self.sshd = self.starte([PY, "-c", TRENNER])
            if not antwortet("127.0.0.1", 22, False, 15):
                raise RuntimeError("Trenner an Port 22 startet nicht")

    def sshBeenden(self):
        if self.sshd is not None:
            # Only the listener ends; running sessions have their own session
            # and survive, as with a real sshd restart.
            self.sshd.terminate()
            try:
                self.sshd.wait(5)
            except subprocess.TimeoutExpired:
                self.sshd.kill()
                self.sshd.wait()
            self.sshd = None

    def dienste(self):
        self.sshStarten()
        if self.opt["web80"]:
            self.starte([PY, "-m", "http.server", "80", "-d", GX + "/www"])
            if not antwortet("127.0.0.1", 80, False, 15):
                raise RuntimeError("Webserver an Port 80 startet nicht")

    def fertig(self):
        self.generation += 1
        schreiben(GX + "/zustand.neu", "%d\n" % self.generation, 0o600)
        os.replace(GX + "/zustand.neu", GX + "/zustand")

    def neustartVonInnen(self):
        log("Neustart auf Wunsch des Geräts")
        self.sshd = None
        alleBeenden()
        time.sleep(1)  # shutting down: the address still answers, nothing listens
        run("ip", "link", "set", "eth0", "down")
        try:
            for ordner in ("/tmp", "/var/tmp"):
                subprocess.run(["find", ordner, "-mindepth", "1", "-delete"])
            time.sleep(float(self.opt.get("neustart_pause", 3)))
        finally:
            run("ip", "link", "set", "eth0", "up")
        self.dienste()
        self.fertig()

    def neustart(self):
        log("Neustart")
        self.sshd = None
        alleBeenden()
        for ordner in ("/tmp", "/var/tmp"):
            subprocess.run(["find", ordner, "-mindepth", "1", "-delete"])
        self.dienste()
        self.fertig()


def alleBeenden():
    """Kills every process of the PID namespace except this one and reaps."""
    try:
        os.kill(-1, signal.SIGKILL)
    except ProcessLookupError:
        pass
    ende = time.monotonic() + 5
    while time.monotonic() < ende:
        try:
            os.waitpid(-1, 0)
        except ChildProcessError:
            return


def ernten(geraet):
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return
        if geraet.sshd is not None and pid == geraet.sshd.pid:
            log("Dienst an Port 22 hat sich beendet")
            geraet.sshd.returncode = -1  # reaped here; Popen must not signal the number again
            geraet.sshd = None


def schleife(geraet):
    r, w = os.pipe2(os.O_NONBLOCK | os.O_CLOEXEC)
    signal.set_wakeup_fd(w)
    auftraege = []
    for s in (signal.SIGTERM, signal.SIGINT, signal.SIGUSR1, signal.SIGUSR2, signal.SIGHUP, signal.SIGCHLD):
        signal.signal(s, lambda nr, _rahmen: auftraege.append(nr))
    while True:
        select.select([r], [], [], 1.0)
        try:
            os.read(r, 512)
        except BlockingIOError:
            pass
        ernten(geraet)
        while auftraege:
            nr = auftraege.pop(0)
            if nr in (signal.SIGTERM, signal.SIGINT):
                alleBeenden()
                sys.exit(0)
            try:
                if nr == signal.SIGUSR1:
                    log("sshd mit neuem Schluessel")
                    geraet.sshBeenden()
                    geraet.sshStarten()
                    geraet.fertig()
                elif nr == signal.SIGHUP:
                    geraet.neustart()
                elif nr == signal.SIGUSR2:
                    geraet.neustartVonInnen()
            except Exception as e:  # keep the device up; gx sees no new generation
                log("Fehler: %s" % e)


def main():
    zustand, fd = sys.argv[1], int(sys.argv[2])
    meldung = os.fdopen(fd, "w")
    try:
        with open(os.path.join(zustand, "optionen.json")) as f:
            opt = json.load(f)
        # Still the host's /proc: this is our PID as seen from the host.
        hostPid = int(os.readlink("/proc/self"))
        socket.sethostname(opt["hostname"])
        w = baumBauen(zustand, opt)
        wurzelWechseln(w)
        os.environ.clear()
        os.environ.update(UMGEBUNG)
        geraet = Geraet(opt)
        geraet.dienste()
        geraet.fertig()
    except Exception as e:
        meldung.write("fehler %s\n" % str(e).replace("\n", " "))
        meldung.close()
        alleBeenden()
        sys.exit(1)
    meldung.write("ok %d\n" % hostPid)
    meldung.close()
    schleife(geraet)


if __name__ == "__main__":
    main()
