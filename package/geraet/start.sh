#!/bin/sh
# Korvalo on the GX device.
#
#   sh start.sh --installieren /tmp/korvalo-neu.N
#       check the program that the launcher just sent into that folder, bring
#       it onto the stick or SD card and start it from there
#   sh start.sh
#       start the device page from the folder this script is in
#
# Answers are lines NAME=value on stdout; the launcher reads URL= (the device
# page runs, always the last line), INFO=, FEHLER= and SCHLUESSEL=.
# Only root uses any of this; the one process number ($$) carries the install
# lock from here through installieren.sh to the start on the medium (exec).

if [ "$1" = "--installieren" ]; then
	arbeit=$2
	case "$arbeit" in
	/tmp/korvalo-neu.?*) rest=${arbeit#/tmp/korvalo-neu.} ;;
	*) rest=/ ;;
	esac
	case "$rest" in
	*/* | *..*) rest=/ ;;
	esac
	if [ "$#" -ne 2 ] || [ "$rest" = / ] || [ -L "$arbeit" ] || [ ! -d "$arbeit" ]; then
		echo "FEHLER=Aufruf: --installieren /tmp/korvalo-neu.…"
		exit 2
	fi
	set -- installieren "$arbeit"
else
	hier=$(cd "$(dirname "$0")" && pwd -P)
	set -- starten "$hier"
fi

if ! command -v python3 >/dev/null 2>&1; then
	[ "$1" = installieren ] && rm -rf "$2"
	echo "FEHLER=Auf dem GX-Gerät fehlt python3 – Korvalo braucht eine neuere Firmware"
	exit 1
fi

exec python3 - "$@" <<'PY'
import hashlib
import json
import os
import re
import secrets
import shutil
import signal
import socket
import subprocess
import sys
import time
import zipfile

PRIVAT = "/tmp/korvalo.d"
SPERRE = PRIVAT + "/sperre"
SPERRE_WARTEN_SEK = 90
SEITE = PRIVAT + "/seite.json"
AUFTRAG = PRIVAT + "/auftrag"
PORT_DATEI = "/data/korvalo/port"
PORT = 8099
ABLAUF_DATEI = "/data/korvalo/ablauf-sek"  # idle time of the device page, seconds
ABLAUF_SEK = 30 * 60
HOCHFAHREN_SEK = 20
DATEINAME = re.compile(r"[A-Za-z0-9][A-Za-z0-9._-]*")
NOCHMAL = " – den Starter erneut aufrufen"


def sag(name, text):
    sys.stdout.write("%s=%s\n" % (name, text))
    sys.stdout.flush()


def module_da():
    try:
        import http.server, socketserver, select, tarfile, urllib.request  # noqa: F401
        return True
    except ImportError:
        return False


def privat_ordner():
    """/tmp/korvalo.d: created with 0700; refused when it is a link or not root's."""
    try:
        os.mkdir(PRIVAT, 0o700)
    except FileExistsError:
        pass
    except OSError:
        return False
    try:
        st = os.lstat(PRIVAT)
    except OSError:
        return False
    if os.path.islink(PRIVAT) or not os.path.isdir(PRIVAT) or st.st_uid != os.geteuid():
        return False
    if st.st_mode & 0o777 != 0o700:
        os.chmod(PRIVAT, 0o700)
    return True


def lebt(pid):
    if pid <= 1:
        return False
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        pass
    return True


def lies(pfad):
    try:
        with open(pfad, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return None


def sperren():
    """The install lock: a folder holding the process number. Ours again after
    exec counts as taken; a lock whose process is gone is taken over; gives up
    after 90 seconds."""
    ich = str(os.getpid())
    ende = time.monotonic() + SPERRE_WARTEN_SEK
    while True:
        try:
            os.mkdir(SPERRE, 0o700)
            with open(SPERRE + "/pid.neu", "w") as f:
                f.write(ich)
            os.rename(SPERRE + "/pid.neu", SPERRE + "/pid")
            return True
        except FileExistsError:
            pid = (lies(SPERRE + "/pid") or "").strip()
            if pid == ich:
                return True
            try:
                alter = time.time() - os.stat(SPERRE).st_mtime
            except FileNotFoundError:
                continue
            # Without a pid file the owner is between mkdir and write; only a
            # long-empty folder was left by a crash.
            if (pid.isdigit() and not lebt(int(pid))) or (not pid and alter > 10):
                weg = "%s.alt.%s" % (SPERRE, ich)
                try:
                    os.rename(SPERRE, weg)
                    shutil.rmtree(weg, ignore_errors=True)
                except OSError:
                    pass
                continue
        except OSError:
            return False
        if time.monotonic() >= ende:
            return False
        time.sleep(1)


def entsperren():
    if (lies(SPERRE + "/pid") or "").strip() == str(os.getpid()):
        shutil.rmtree(SPERRE, ignore_errors=True)


def sha256(pfad):
    h = hashlib.sha256()
    with open(pfad, "rb") as f:
        for stueck in iter(lambda: f.read(1 << 16), b""):
            h.update(stueck)
    return h.hexdigest()


def entpacken(paket, ziel, braucht):
    """Checks PAKET/korvalo.zip against VERSION and unpacks it into the fresh
    folder ZIEL, every file against PRUEFSUMMEN.txt. Returns an error text."""
    text = lies(paket + "/VERSION")
    if text is None:
        return "Das Programm ist unvollständig (VERSION fehlt)" + NOCHMAL
    m = re.search(r"^stand=([0-9a-f]{64})$", text, re.M)
    if not m:
        return "Das Programm ist unvollständig (VERSION ohne Stand)" + NOCHMAL
    try:
        if sha256(paket + "/korvalo.zip") != m.group(1):
            return "Das Programm ist beschädigt (Prüfsumme von korvalo.zip)" + NOCHMAL
    except OSError:
        return "Das Programm ist unvollständig (korvalo.zip fehlt)" + NOCHMAL
    shutil.rmtree(ziel, ignore_errors=True)
    try:
        os.mkdir(ziel, 0o700)
    except OSError:
        return "Kein Platz in /tmp auf dem GX-Gerät" + NOCHMAL
    fehler = _auspacken(paket + "/korvalo.zip", ziel, braucht)
    if fehler:
        shutil.rmtree(ziel, ignore_errors=True)
    return fehler


def _auspacken(zip_pfad, ziel, braucht):
    try:
        with zipfile.ZipFile(zip_pfad) as z:
            infos = z.infolist()
            namen = [i.filename for i in infos]
            unsicher = [n for n in namen if not DATEINAME.fullmatch(n)]
            links = [i for i in infos if (i.external_attr >> 16) & 0o170000 not in (0, 0o100000)]
            if unsicher or links or len(set(namen)) != len(namen):
                return "Das Programm enthält unzulässige Dateinamen" + NOCHMAL
            for i in infos:
                fd = os.open(os.path.join(ziel, i.filename), os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
                with z.open(i) as quelle, os.fdopen(fd, "wb") as aus:
                    shutil.copyfileobj(quelle, aus)
    except (OSError, zipfile.BadZipFile, RuntimeError, ValueError, EOFError):
        return "Das Programm ließ sich nicht auspacken (/tmp voll?)" + NOCHMAL
    summen = {}
    for zeile in (lies(ziel + "/PRUEFSUMMEN.txt") or "").splitlines():
        m = re.fullmatch(r"([0-9a-f]{64})  (\S+)", zeile)
        if not m or m.group(2) in summen:
            return "Das Programm ist beschädigt (PRUEFSUMMEN.txt)" + NOCHMAL
        summen[m.group(2)] = m.group(1)
    if set(summen) != set(namen) - {"PRUEFSUMMEN.txt"} or braucht not in summen:
        return "Das Programm ist unvollständig (Dateiliste)" + NOCHMAL
    for name, summe in summen.items():
        if sha256(os.path.join(ziel, name)) != summe:
            return "Das Programm ist beschädigt (Prüfsumme von %s)" % name + NOCHMAL
    return ""


def laufende_seite():
    """The running device page as it registered itself, or None."""
    try:
        d = json.loads(lies(SEITE) or "")
        pid = int(d["pid"])
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            if b"korvalo.py" not in f.read():
                return None
    except (ValueError, KeyError, TypeError, OSError):
        return None
    d["pid"] = pid
    return d


def seite_beenden(seite):
    pid = seite["pid"]
    for sig, frist in ((signal.SIGTERM, 5), (signal.SIGKILL, 2)):
        try:
            os.kill(pid, sig)
        except ProcessLookupError:
            return
        ende = time.monotonic() + frist
        while time.monotonic() < ende and os.path.exists("/proc/%d" % pid):
            time.sleep(0.1)
        if not os.path.exists("/proc/%d" % pid):
            return


def reste_weg(behalten):
    """Removes copies of runs whose process is gone; the run folder of a
    device page goes only when no page is registered (it was just ended)."""
    seite_laeuft = laufende_seite() is not None
    for name in os.listdir(PRIVAT):
        m = re.fullmatch(r"(neu|seite)\.(\d+)", name)
        pfad = os.path.join(PRIVAT, name)
        if not m or pfad == behalten:
            continue
        if m.group(1) == "neu" and lebt(int(m.group(2))):
            continue
        if m.group(1) == "seite" and seite_laeuft:
            continue
        shutil.rmtree(pfad, ignore_errors=True)


def port():
    text = (lies(PORT_DATEI) or "").strip()
    if text.isdigit() and 1024 <= int(text) <= 65535:
        return int(text)
    return PORT


def ablauf_sek():
    text = (lies(ABLAUF_DATEI) or "").strip()
    if text.isdigit() and 5 <= int(text) <= 7 * 86400:
        return int(text)
    return ABLAUF_SEK


def erste_ipv4():
    try:
        aus = subprocess.run(["ip", "-4", "-o", "addr", "show", "scope", "global"],
                             capture_output=True, text=True, timeout=5).stdout
        m = re.search(r"\binet (\d{1,3}(?:\.\d{1,3}){3})/", aus)
        if m:
            return m.group(1)
    except (OSError, subprocess.SubprocessError):
        pass
    return ""


def adresse():
    """Host for the page address: the IPv4 address the SSH session came in on."""
    teile = os.environ.get("SSH_CONNECTION", "").split()
    ip = teile[2] if len(teile) == 4 else ""
    if ip.lower().startswith("::ffff:") and "." in ip:
        ip = ip[7:]
    if re.fullmatch(r"\d{1,3}(\.\d{1,3}){3}", ip):
        return ip
    v4 = erste_ipv4()
    if v4:
        return v4
    if re.fullmatch(r"[0-9A-Fa-f:.]+", ip):
        return "[" + ip + "]"
    name = socket.gethostname()
    return name if re.fullmatch(r"[A-Za-z0-9.-]{1,253}", name) else "localhost"


def antwortet(p, token):
    import urllib.request
    try:
        with urllib.request.urlopen("http://127.0.0.1:%d/api/lebt?t=%s&poll=1" % (p, token), timeout=2) as a:
            return json.loads(a.read().decode()).get("ok") is True
    except (OSError, ValueError):
        return False


def raus(text, *weg):
    sag("FEHLER", text)
    for ordner in weg:
        shutil.rmtree(ordner, ignore_errors=True)
    entsperren()
    sys.exit(1)


def vorbereiten(belegt, *weg):
    """Checks python3 and the private folder and takes the lock; else raus."""
    if not module_da():
        raus("Auf dem GX-Gerät fehlen Teile von python3 – Korvalo braucht eine neuere Firmware", *weg)
    if not privat_ordner():
        raus("Der Ordner /tmp/korvalo.d auf dem GX-Gerät ist nicht sicher (Link oder fremder Besitzer)"
             " – das GX-Gerät neu starten", *weg)
    if not sperren():
        raus(belegt, *weg)


def installieren(arbeit):
    kopie = PRIVAT + "/neu.%d" % os.getpid()
    vorbereiten("Auf dem GX-Gerät installiert gerade ein anderer Starter"
                " – in einer Minute noch einmal verbinden", arbeit, kopie)
    reste_weg(kopie)
    fehler = entpacken(arbeit + "/Korvalo", kopie, "installieren.sh")
    if fehler:
        raus(fehler, arbeit, kopie)
    sys.stdout.flush()
    os.execvp("sh", ["sh", kopie + "/installieren.sh", arbeit])


def starten(hier):
    lauf = PRIVAT + "/seite.%d" % os.getpid()
    vorbereiten("Auf dem GX-Gerät startet gerade ein anderer Starter Korvalo"
                " – in einer Minute noch einmal verbinden", lauf)
    alt = laufende_seite()
    if alt and os.path.exists(AUFTRAG):
        was = " ".join((lies(AUFTRAG) or "").split())[:120] or "ein Auftrag"
        raus("Korvalo auf dem GX-Gerät ist gerade beschäftigt (%s) – danach noch einmal verbinden" % was, lauf)
    fehler = entpacken(hier, lauf, "korvalo.py")
    if fehler:
        raus(fehler, lauf)
    if alt:
        seite_beenden(alt)
    reste_weg(lauf)
    p = port()
    token = secrets.token_hex(16)
    log = os.open(PRIVAT + "/seite.log", os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    try:
        seite = subprocess.Popen(
            [sys.executable, lauf + "/korvalo.py", "--programm", hier, "--lauf", lauf, "--port", str(p),
             "--ablauf-sek", str(ablauf_sek())],
            stdin=subprocess.PIPE, stdout=log, stderr=log, cwd="/", close_fds=True, start_new_session=True)
        # The token goes through a pipe, not the command line, where ps would show it.
        seite.stdin.write((token + "\n").encode())
        seite.stdin.close()
    except OSError:
        raus("Die Seite von Korvalo ließ sich auf dem GX-Gerät nicht starten" + NOCHMAL, lauf)
    finally:
        os.close(log)
    ende = time.monotonic() + HOCHFAHREN_SEK
    while not antwortet(p, token):
        if seite.poll() is not None or time.monotonic() >= ende:
            if seite.poll() is None:
                seite.kill()
                seite.wait()
            raus("Die Seite von Korvalo startete auf dem GX-Gerät nicht (Port %d belegt?)"
                 " – das GX-Gerät neu starten und den Starter erneut aufrufen" % p, lauf)
        time.sleep(0.2)
    entsperren()
    sag("URL", "http://%s:%d/#%s" % (adresse(), p, token))


if sys.argv[1] == "installieren":
    installieren(sys.argv[2])
else:
    starten(sys.argv[2])
PY
