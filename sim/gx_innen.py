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
                  the services (`firmware-update` and `firmware-umschalten`
                  reboot the same way)
  SIGWINCH        take the network setting of /data/conf/netz.json
                  (`netz-anwenden`): a fixed IPv4 address is added to eth0
                  at once, the old ones go ALT_ADRESSE_SEK later, so that
                  pages open at the old address can still learn the new one
After each completed start or restart the generation number in
/run/gx/zustand goes up by one; `gx` waits for that.

Arguments: state folder on the host, descriptor of the hand-shake pipe.
The first line written to the pipe is "ok <host pid>" or "fehler <text>".
"""

import contextlib
import ipaddress
import json
import os
import select
import shutil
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
# Host key files that gx puts into the state folder (and into /run/gx).
SCHLUESSEL_DATEIEN = ("ssh_host_ed25519_key", "ssh_host_ed25519_key.pub",
                      "dropbear_ed25519_host_key")
UMGEBUNG = {"PATH": PFAD, "HOME": "/root", "LANG": "C.UTF-8"}
NETZ_DATEI = "/data/conf/netz.json"  # the device's network setting, part of its backups
ALT_ADRESSE_SEK = 30

# Device commands in /usr/local/sbin that ask this init for something.
BEFEHLE = {
    "reboot": "#!/bin/sh\nexec kill -USR2 1\n",
    "netz-anwenden": "#!/bin/sh\nexec kill -WINCH 1\n",
    # Installs the image named as argument and starts it: here only a reboot.
    "firmware-update": "#!/bin/sh\n[ -f \"$1\" ] || { echo \"firmware-update: kein Abbild: $1\" >&2; exit 1; }\n"
                       "exec kill -USR2 1\n",
    # Starts the other firmware kept on the device: here only a reboot.
    "firmware-umschalten": "#!/bin/sh\nexec kill -USR2 1\n",
}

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


# Read before the device's root replaces the host's: the delay of --langsam.
with open(os.path.join(os.path.dirname(os.path.realpath(__file__)), "gx_verzug.py")) as _f:
    VERZUG = _f.read()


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

    if opt.get("busybox"):
        busyboxEinsetzen(w)
    if opt.get("dropbear"):
        # Dropbear reads only ~/.ssh/authorized_keys; as on a GX device that
        # is where the keys below /data are.
        os.makedirs(w + "/data/home/root/.ssh", 0o700)
        os.symlink("/data/home/root/.ssh", w + "/root/.ssh")

    # `reboot` and the other device commands ask this init.
    if os.path.isdir(w + "/usr/local/sbin"):
        tmpfs(w + "/usr/local/sbin", "mode=0755,size=1m")
        for name, inhalt in BEFEHLE.items():
            schreiben(w + "/usr/local/sbin/" + name, inhalt, 0o755)

    for n in ("sshd_config",) + SCHLUESSEL_DATEIEN:
        with open(os.path.join(zustand, n), "rb") as f:
            schreiben(w + GX + "/" + n, f.read(), 0o600)
    schreiben(w + GX + "/www/index.html",
              "<!doctype html><title>GX</title><p>GX-Ger\u00e4t " + opt["name"] + "</p>\n", 0o644)
    return w


def busyboxEinsetzen(w):
    """Replaces /usr/bin and /usr/sbin by BusyBox's applets, like the small
    userland of a GX device; python3 and the SSH servers stay. /bin and /sbin
    are links into /usr, so they change with it; /usr/local/bin is empty."""
    bleiben = {"usr/bin": ["python3"], "usr/sbin": ["sshd", "dropbear"]}
    for ordner, programme in bleiben.items():
        tmpfs(w + "/" + ordner, "mode=0755,size=1m")
        for n in programme + (["busybox"] if ordner == "usr/bin" else []):
            quelle = os.path.realpath("/" + ordner + "/" + n)
            if os.path.exists(quelle):
                schreiben(w + "/" + ordner + "/" + n, "", 0o755)
                binden(quelle, w + "/" + ordner + "/" + n, True)
    # Nothing of the host's own additions either (the device has none).
    if os.path.isdir(w + "/usr/local/bin"):
        tmpfs(w + "/usr/local/bin", "mode=0755,size=1m")
    ziele = {"bin": "usr/bin", "usr/bin": "usr/bin", "sbin": "usr/sbin", "usr/sbin": "usr/sbin"}
    for pfad in run("/usr/bin/busybox", "--list-full").split():
        ordner, _, n = pfad.rpartition("/")
        ziel = w + "/" + ziele.get(ordner, "usr/bin") + "/" + n
        if not os.path.lexists(ziel):
            os.symlink("/usr/bin/busybox", ziel)
    # root's login shell is BusyBox's sh (the host's passwd names bash).
    with open("/etc/passwd") as f:
        zeilen = f.read().splitlines()
    for i, z in enumerate(zeilen):
        teile = z.split(":")
        if teile[0] == "root" and len(teile) == 7:
            teile[6] = "/bin/sh"
            zeilen[i] = ":".join(teile)
    schreiben(w + GX + "/passwd", "\n".join(zeilen) + "\n", 0o644)
    binden(w + GX + "/passwd", w + "/etc/passwd", True)


def tmpLeeren():
    """Empties /tmp and /var/tmp as a boot does (also without GNU find)."""
    for ordner in ("/tmp", "/var/tmp"):
        for n in os.listdir(ordner):
            pfad = os.path.join(ordner, n)
            if os.path.isdir(pfad) and not os.path.islink(pfad):
                shutil.rmtree(pfad, ignore_errors=True)
            else:
                with contextlib.suppress(OSError):
                    os.unlink(pfad)


def wurzelWechseln(w):
    os.chdir(w)
    os.mkdir(".alt")
    run("pivot_root", ".", ".alt")
    os.chdir("/")
    run("umount", "-l", "/.alt")
    os.rmdir("/.alt")


def feste_adresse():
    """(address, prefix) of the fixed IPv4 setting, or None (checked: the file
    comes from a backup)."""
    try:
        with open(NETZ_DATEI) as f:
            d = json.load(f)
        adresse = ipaddress.IPv4Address(d["ipv4"])
        praefix = int(d.get("praefix", 24))
    except (OSError, ValueError, KeyError, TypeError, AttributeError):
        return None
    if not 8 <= praefix <= 30 or adresse.is_loopback or adresse.is_multicast or adresse.is_unspecified:
        return None
    return str(adresse), praefix


def adressen():
    """The IPv4 addresses of eth0 as "a.b.c.d/p"."""
    aus = run("ip", "-o", "-4", "addr", "show", "dev", "eth0")
    return [t[t.index("inet") + 1] for t in (z.split() for z in aus.splitlines()) if "inet" in t]


class Geraet:
    def __init__(self, opt):
        self.opt = opt
        self.sshd = None
        self.generation = 0
        self.alte_weg = []  # (when, address) of addresses that a fixed one replaced

    def netzAnwenden(self):
        fest = feste_adresse()
        if fest is None:
            log("keine gültige feste Adresse in " + NETZ_DATEI)
            return
        neu = "%s/%d" % fest
        jetzt = adressen()
        if any(a.split("/")[0] == fest[0] for a in jetzt):
            return
        # Without this the kernel drops the new address with the old primary one.
        schreiben("/proc/sys/net/ipv4/conf/eth0/promote_secondaries", "1\n", 0o644)
        run("ip", "addr", "add", neu, "dev", "eth0")
        log("feste Adresse " + neu)
        bis = time.monotonic() + ALT_ADRESSE_SEK
        self.alte_weg += [(bis, a) for a in jetzt]

    def alteEntfernen(self):
        jetzt = time.monotonic()
        for bis, a in [x for x in self.alte_weg if x[0] <= jetzt]:
            run("ip", "addr", "del", a, "dev", "eth0", pruefen=False)
            log("alte Adresse entfernt " + a)
        self.alte_weg = [x for x in self.alte_weg if x[0] > jetzt]

    def starte(self, args):
        return subprocess.Popen(args, stdin=subprocess.DEVNULL, env=UMGEBUNG, cwd="/")

    def sshStarten(self):
        art = self.opt["ssh"]
        if art == "an" and self.opt.get("dropbear"):
            self.sshd = self.starte(
                ["/usr/sbin/dropbear", "-F", "-E", "-p", "22", "-P", "/run/dropbear.pid",
                 "-r", GX + "/dropbear_ed25519_host_key"]
                + ([] if self.opt.get("passwort_login", True) else ["-s"]))
            if not antwortet("127.0.0.1", 22, True, 15):
                raise RuntimeError("dropbear antwortet nicht")
        elif art == "an":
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
        if self.opt.get("verzug_ms"):
            self.starte([PY, "-c", VERZUG, str(self.opt["verzug_ms"])])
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
            tmpLeeren()
            time.sleep(float(self.opt.get("neustart_pause", 3)))
        finally:
            run("ip", "link", "set", "eth0", "up")
        self.dienste()
        self.fertig()

    def neustart(self):
        log("Neustart")
        self.sshd = None
        alleBeenden()
        tmpLeeren()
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
    for s in (signal.SIGTERM, signal.SIGINT, signal.SIGUSR1, signal.SIGUSR2, signal.SIGHUP, signal.SIGCHLD,
              signal.SIGWINCH):
        signal.signal(s, lambda nr, _rahmen: auftraege.append(nr))
    while True:
        select.select([r], [], [], 1.0)
        try:
            os.read(r, 512)
        except BlockingIOError:
            pass
        ernten(geraet)
        geraet.alteEntfernen()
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
                elif nr == signal.SIGWINCH:
                    geraet.netzAnwenden()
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
