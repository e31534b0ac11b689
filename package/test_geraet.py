#!/usr/bin/env python3
"""Tests of the device program. Run through test_geraet.sh, which puts this
process into its own mount and network namespace with empty /run, /data,
/root and /tmp; here the install stream goes into `sh -c FERN` as sshd would
run it, and through a real sshd where the login itself matters."""

import base64
import hashlib
import io
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tarfile
import time
import traceback
import urllib.error
import urllib.request
import zipfile

HIER = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HIER)
import bauen  # noqa: E402

BAU = "/tmp/bau"
MEDIEN = "/run/media"
PRIVAT = "/tmp/korvalo.d"
KEYS = "/data/home/root/.ssh/authorized_keys"
SSH_VERB = "10.9.8.7 40000 127.0.0.1 22"
SCHNELL = os.environ.get("KORVALO_TEST_SCHNELL") == "1"
FEHLER_ASCII = "FEHLER=Das Programm kam nicht vollstaendig auf dem GX-Geraet an - Starter erneut aufrufen"
URL_MUSTER = re.compile(r"^http://127\.0\.0\.1:8099/#([0-9a-f]{32})$")

ergebnis = {"ok": 0, "fehl": 0}


def pruefe(name, bedingung, detail=""):
    if bedingung:
        ergebnis["ok"] += 1
    else:
        ergebnis["fehl"] += 1
        print("FAIL %s %s" % (name, detail if isinstance(detail, str) else repr(detail)))


def fall(fn):
    """One group of checks; an exception counts as one failure."""
    def lauf():
        aufraeumen()
        try:
            fn()
        except Exception:
            ergebnis["fehl"] += 1
            print("FAIL %s raised:\n%s" % (fn.__name__, traceback.format_exc()))
    lauf.__name__ = fn.__name__
    return lauf


# ---------------------------------------------------------------- helpers

def sh(befehl, **kw):
    return subprocess.run(befehl, shell=True, capture_output=True, text=True, **kw)


def stick(name, groesse="16m", nur_lesen=False):
    ort = os.path.join(MEDIEN, name)
    os.makedirs(ort, exist_ok=True)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=" + groesse, "tmpfs", ort], check=True)
    if nur_lesen:
        subprocess.run(["mount", "-o", "remount,ro", ort], check=True)
    return ort


def seite_beenden():
    try:
        pid = json.load(open(PRIVAT + "/seite.json"))["pid"]
        os.kill(pid, signal.SIGKILL)
        for _ in range(50):
            if not os.path.exists("/proc/%d" % pid):
                break
            time.sleep(0.1)
    except (OSError, ValueError, KeyError):
        pass


def aufraeumen():
    seite_beenden()
    for z in reversed(open("/proc/self/mounts").read().splitlines()):
        ort = z.split()[1]
        if ort.startswith(MEDIEN + "/"):
            subprocess.run(["umount", "-l", ort])
    shutil.rmtree(MEDIEN, ignore_errors=True)
    os.makedirs(MEDIEN)
    for n in os.listdir("/tmp"):
        if n.startswith("korvalo"):
            p = os.path.join("/tmp", n)
            if os.path.islink(p) or not os.path.isdir(p):
                os.unlink(p)
            else:
                shutil.rmtree(p)
    for n in os.listdir("/data"):
        shutil.rmtree(os.path.join("/data", n), ignore_errors=True)


PAKET = None
FERN = None


def bauen_lesen(ordner):
    return open(ordner + "/paket.txt").read(), open(ordner + "/fern.txt").read().rstrip("\r\n")


def strom(paket=None, key=None, crlf=False, vorne=""):
    text = paket if paket is not None else PAKET
    if vorne:
        text = "".join(vorne + z + "\n" for z in text.splitlines())
    if key:
        text += "::KEY:" + key + "\n"
    if crlf:
        text = text.replace("\n", "\r\n")
    return text.encode()


def installieren(daten=None, env=None, timeout=150):
    """Runs the remote command as sshd would; returns the parsed answer."""
    umgebung = dict(os.environ, SSH_CONNECTION=SSH_VERB)
    umgebung.update(env or {})
    p = subprocess.run(["sh", "-c", FERN], input=daten if daten is not None else strom(),
                       capture_output=True, env=umgebung, timeout=timeout, cwd="/")
    return antwort(p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace"))


class Antwort:
    pass


def antwort(aus, err=""):
    """Reads the answer lines the way the launcher does."""
    a = Antwort()
    a.aus, a.err = aus, err
    a.zeilen = [z.rstrip(" \t\r") for z in aus.split("\n") if z.rstrip(" \t\r")]
    a.url = next((z[4:] for z in a.zeilen if re.fullmatch(r"URL=(\S+)", z)), "")
    a.infos = [z[5:] for z in a.zeilen if z.startswith("INFO=")]
    a.fehler = next((z[7:] for z in a.zeilen if z.startswith("FEHLER=") and z[7:]), "")
    s = [z[11:] for z in a.zeilen if re.fullmatch(r"SCHLUESSEL=(ok|fehler)", z)]
    a.schluessel = s[-1] if s else ""
    a.token = (URL_MUSTER.match(a.url) or [None, ""])[1]
    return a


def http(pfad, token=None, koerper=None, kopf=None, port=8099):
    url = "http://127.0.0.1:%d%s" % (port, pfad)
    daten = None if koerper is None else (koerper if isinstance(koerper, bytes) else json.dumps(koerper).encode())
    anfrage = urllib.request.Request(url, data=daten, method="POST" if daten is not None else "GET")
    if token:
        anfrage.add_header("X-Token", token)
    if daten is not None:
        anfrage.add_header("Content-Type", "application/json")
    for k, v in (kopf or {}).items():
        anfrage.add_header(k, v)
    try:
        with urllib.request.urlopen(anfrage, timeout=10) as r:
            roh, status, header = r.read(), r.status, r.headers
    except urllib.error.HTTPError as f:
        roh, status, header = f.read(), f.code, f.headers
    try:
        obj = json.loads(roh.decode())
    except ValueError:
        obj = None
    return status, obj, header, roh


def lebt(token, port=8099):
    return http("/api/lebt?t=%s&poll=1" % token, port=port)


def warte_bis(bedingung, sek):
    ende = time.monotonic() + sek
    while time.monotonic() < ende:
        if bedingung():
            return True
        time.sleep(0.2)
    return bedingung()


def prozess_weg(pid):
    return not os.path.exists("/proc/%d" % pid)


def seite_pid():
    return json.load(open(PRIVAT + "/seite.json"))["pid"]


def keine_reste(name):
    reste = [n for n in os.listdir("/tmp") if n.startswith("korvalo-neu.")]
    reste += [n for n in os.listdir(PRIVAT) if n.startswith("neu.")] if os.path.isdir(PRIVAT) else []
    pruefe(name + ": work folder and copy removed", not reste, reste)
    pruefe(name + ": lock released", not os.path.exists(PRIVAT + "/sperre"))


def schluessel_paar(name):
    pfad = "/tmp/schl-%s" % name
    for p in (pfad, pfad + ".pub"):
        if os.path.exists(p):
            os.unlink(p)
    subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", name, "-f", pfad], check=True)
    return pfad, open(pfad + ".pub").read().strip()


def keys_zeilen():
    try:
        return [z for z in open(KEYS).read().splitlines() if z.strip()]
    except FileNotFoundError:
        return []


def paket_mit(version=None, start_sh=None, zip_daten=None, stand=None):
    """A package with parts replaced; stand defaults to the true checksum."""
    dateien = bauen.programm_dateien()
    zip_daten = zip_daten if zip_daten is not None else bauen.zip_bauen(dateien)
    start_sh = start_sh if start_sh is not None else open(bauen.GERAET + "/start.sh", "rb").read()
    text = bauen.paket_bauen(version or bauen.version_lesen(), start_sh, zip_daten)
    if stand:
        roh = paket_entpacken(text)
        roh["Korvalo/VERSION"] = ("%s\nstand=%s\n" % (version or bauen.version_lesen(), stand)).encode()
        text = paket_aus(roh)
    return text


def paket_entpacken(text):
    b64 = "".join(z[6:] for z in text.splitlines())
    with tarfile.open(fileobj=io.BytesIO(base64.b64decode(b64)), mode="r:gz") as t:
        return {m.name: (t.extractfile(m).read() if m.isfile() else None) for m in t.getmembers()}


def paket_aus(roh):
    puffer = io.BytesIO()
    with tarfile.open(fileobj=puffer, mode="w:gz") as t:
        for name, daten in roh.items():
            info = tarfile.TarInfo(name)
            if daten is None:
                info.type, info.mode = tarfile.DIRTYPE, 0o755
                t.addfile(info)
            else:
                info.size, info.mode = len(daten), 0o755 if name.endswith(".sh") else 0o644
                t.addfile(info, io.BytesIO(daten))
    b64 = base64.b64encode(puffer.getvalue()).decode()
    return "".join("::B64:%s\n" % b64[i:i + 76] for i in range(0, len(b64), 76))


def zip_aus(dateien, summen=None):
    """A ZIP of DATEIEN (name -> bytes) with PRUEFSUMMEN.txt (or the given one)."""
    puffer = io.BytesIO()
    with zipfile.ZipFile(puffer, "w") as z:
        for n, d in dateien.items():
            z.writestr(n, d)
        if summen is None:
            summen = "".join("%s  %s\n" % (hashlib.sha256(d).hexdigest(), n) for n, d in dateien.items())
        z.writestr("PRUEFSUMMEN.txt", summen)
    return puffer.getvalue()


def programm_auf_stick(ort, version):
    """Puts the current program with another version line onto a stick, as an
    earlier or later install would have left it."""
    roh = paket_entpacken(PAKET)
    prog = os.path.join(ort, "Korvalo")
    os.makedirs(prog)
    zip_daten = roh["Korvalo/korvalo.zip"]
    open(prog + "/korvalo.zip", "wb").write(zip_daten)
    open(prog + "/start.sh", "wb").write(roh["Korvalo/start.sh"])
    open(prog + "/VERSION", "w").write("%s\nstand=%s\n" % (version, hashlib.sha256(zip_daten).hexdigest()))
    return prog


# ---------------------------------------------------------------- build

@fall
def test_bau_gleich():
    global PAKET, FERN
    for d in ("/tmp/bau2",):
        r = subprocess.run([sys.executable, os.path.join(HIER, "bauen.py"), d], capture_output=True, text=True)
        pruefe("second build runs", r.returncode == 0, r.stderr)
    a, b = [open(d + "/paket.txt", "rb").read() for d in (BAU, "/tmp/bau2")]
    pruefe("two builds give the same paket bytes", a == b)
    pruefe("two builds give the same fern bytes",
           open(BAU + "/fern.txt", "rb").read() == open("/tmp/bau2/fern.txt", "rb").read())
    PAKET, FERN = bauen_lesen(BAU)
    zeilen = PAKET.split("\n")
    pruefe("paket: ::B64: lines of at most 76 characters, LF only",
           zeilen[-1] == "" and all(re.fullmatch(r"::B64:[A-Za-z0-9+/=]{1,76}", z) for z in zeilen[:-1])
           and "\r" not in PAKET)
    pruefe("paket: only the last line is shorter", all(len(z) == 82 for z in zeilen[:-2]))
    pruefe("fern is one line", "\n" not in FERN and FERN.startswith("d=/tmp/korvalo-neu.$$"))
    b64 = "".join(z[6:] for z in zeilen[:-1])
    roh = base64.b64decode(b64)
    pruefe("gzip without name and time", roh[:4] == b"\x1f\x8b\x08\x00" and roh[4:8] == b"\0\0\0\0", roh[:10])
    with tarfile.open(fileobj=io.BytesIO(roh), mode="r:gz") as t:
        m = {x.name: x for x in t.getmembers()}
        pruefe("tar holds exactly the folder and three files",
               sorted(m) == ["Korvalo", "Korvalo/VERSION", "Korvalo/korvalo.zip", "Korvalo/start.sh"], sorted(m))
        pruefe("tar: owner root, one time stamp",
               all(x.uid == 0 and x.gid == 0 and x.uname == "root" and x.mtime == m["Korvalo"].mtime
                   for x in m.values()))
        pruefe("tar: modes", [m[n].mode for n in sorted(m)] == [0o755, 0o644, 0o644, 0o755],
               [oct(m[n].mode) for n in sorted(m)])
        version = t.extractfile("Korvalo/VERSION").read().decode()
        zip_daten = t.extractfile("Korvalo/korvalo.zip").read()
    pruefe("VERSION: version line and stand of the zip",
           version == "%s\nstand=%s\n" % (bauen.version_lesen(), hashlib.sha256(zip_daten).hexdigest()), version)
    with zipfile.ZipFile(io.BytesIO(zip_daten)) as z:
        namen = z.namelist()
        summen = dict(reversed(l.split("  ")) for l in z.read("PRUEFSUMMEN.txt").decode().splitlines())
        pruefe("zip: flat safe names, installieren.sh inside",
               all(re.fullmatch(r"[A-Za-z0-9][A-Za-z0-9._-]*", n) for n in namen) and "installieren.sh" in namen)
        pruefe("zip: PRUEFSUMMEN.txt lists every other file with its checksum",
               set(summen) == set(namen) - {"PRUEFSUMMEN.txt"}
               and all(hashlib.sha256(z.read(n)).hexdigest() == s for n, s in summen.items()))


# ---------------------------------------------------------------- install

@fall
def test_erste_installation():
    ort = stick("sda1")
    a = installieren()
    pruefe("fresh install: URL", URL_MUSTER.match(a.url), a.aus + a.err)
    pruefe("fresh install: URL is the last line", a.zeilen and a.zeilen[-1].startswith("URL="), a.zeilen)
    pruefe("fresh install: INFO copied", any("auf den Stick kopiert" in i for i in a.infos), a.infos)
    pruefe("fresh install: no key, no SCHLUESSEL line", a.schluessel == "" and not os.path.exists(KEYS))
    roh = paket_entpacken(PAKET)
    for n in ("VERSION", "start.sh", "korvalo.zip"):
        pruefe("fresh install: %s on the stick" % n,
               open(os.path.join(ort, "Korvalo", n), "rb").read() == roh["Korvalo/" + n])
    keine_reste("fresh install")
    st = os.lstat(PRIVAT)
    pruefe("private folder 0700", st.st_mode & 0o777 == 0o700 and not os.path.islink(PRIVAT), oct(st.st_mode))
    status, obj, kopf, _ = lebt(a.token)
    pruefe("lebt with token", status == 200 and obj["ok"] is True and obj["NAME"] and obj["ID"], obj)
    server = obj["server"]
    pruefe("lebt: server fields",
           set(server) >= {"instanz", "endet", "beschaeftigt", "ablaufMin", "ruheSek"} and server["endet"] == ""
           and server["beschaeftigt"] is False and server["ablaufMin"] == 30 and isinstance(server["ruheSek"], int),
           server)
    for pfad in ("/api/lebt?poll=1", "/api/lebt?t=%s&poll=1" % ("0" * 32)):
        status, obj, _, _ = http(pfad)
        pruefe("lebt without the right token: 403 JSON", status == 403 and obj and obj["ok"] is False
               and obj.get("meldung"), (status, obj))
    status, obj, kopf, _ = http("/api/lebt?t=%s&poll=1" % a.token, kopf={"Origin": "http://127.0.0.1:8123"})
    pruefe("lebt answers the launcher page's origin", kopf.get("Access-Control-Allow-Origin") == "http://127.0.0.1:8123")
    status, obj, kopf, _ = http("/api/lebt?t=%s&poll=1" % a.token, kopf={"Origin": "http://boese.example"})
    pruefe("lebt does not open itself to other origins", "Access-Control-Allow-Origin" not in kopf)
    status, _, kopf, roh = http("/")
    pruefe("page at /", status == 200 and b"<html" in roh and "frame-ancestors" in kopf.get("Content-Security-Policy", ""))
    log = open(PRIVAT + "/seite.log").read()
    pruefe("token is in no log", a.token not in log)
    instanz = lebt(a.token)[1]["server"]["instanz"]
    alt_pid = seite_pid()

    b = installieren()
    pruefe("second install: new token", b.token and b.token != a.token, b.aus)
    pruefe("second install: unchanged program gives no copy INFO", not b.infos, b.infos)
    pruefe("second install: old token refused", lebt(a.token)[0] == 403)
    pruefe("second install: new instance", lebt(b.token)[1]["server"]["instanz"] != instanz)
    pruefe("second install: the old page process ended", prozess_weg(alt_pid))


@fall
def test_strom_varianten():
    stick("sda1")
    a = installieren(strom(crlf=True))
    pruefe("CR LF stream works the same", a.token, a.aus + a.err)
    a = installieren(strom(vorne="Last login: irgendwas "))
    pruefe("text in front of the markers does not disturb", a.token, a.aus + a.err)
    zeilen = PAKET.splitlines(True)
    for name, daten in (("cut short", "".join(zeilen[: len(zeilen) // 2]).encode()),
                        ("empty", b""),
                        ("broken base64", strom().replace(b"::B64:H4sI", b"::B64:#!!!"))):
        a = installieren(daten)
        pruefe("stream %s: the ASCII FEHLER line, no URL" % name, a.fehler and not a.url and
               FEHLER_ASCII in a.zeilen, a.aus + a.err)
        pruefe("stream %s: work folder removed" % name,
               not [n for n in os.listdir("/tmp") if n.startswith("korvalo-neu.")])


@fall
def test_medien():
    a = installieren()
    pruefe("no medium: FEHLER, no URL", "kein USB-Stick" in a.fehler and not a.url, a.aus + a.err)
    keine_reste("no medium")
    stick("sda1", nur_lesen=True)
    a = installieren()
    pruefe("read-only medium: FEHLER", "schreibgeschützt" in a.fehler and not a.url, a.aus + a.err)
    keine_reste("read-only medium")
    aufraeumen()
    stick("sda1", groesse="1m")
    a = installieren()
    pruefe("too little space: FEHLER", "weniger als 2 MB" in a.fehler and not a.url, a.aus + a.err)
    aufraeumen()
    klein, gross = stick("sda1", "4m"), stick("mmcblk0p1", "24m")
    a = installieren()
    pruefe("most free space wins", a.token and os.path.isdir(gross + "/Korvalo") and not os.path.exists(klein + "/Korvalo"),
           a.aus + a.err)
    aufraeumen()
    klein, gross = stick("sda1", "4m"), stick("mmcblk0p1", "24m")
    tief = os.path.join(klein, "ordner", "Korvalo")
    os.makedirs(os.path.dirname(tief))
    programm_auf_stick(os.path.dirname(tief), bauen.version_lesen())
    a = installieren()
    pruefe("an existing program folder (two levels down) is used", a.token and not a.infos
           and not os.path.exists(gross + "/Korvalo"), a.aus + a.err)
    aufraeumen()
    stick("sda1")
    ro = stick("sdb1", nur_lesen=False)
    programm_auf_stick(ro, bauen.version_lesen())
    subprocess.run(["mount", "-o", "remount,ro", ro], check=True)
    a = installieren()
    pruefe("program folder on a read-only medium: FEHLER", "schreibgeschützt" in a.fehler and not a.url, a.aus)


@fall
def test_erneuern():
    ort = stick("sda1")
    prog = programm_auf_stick(ort, "0.80")
    os.makedirs(prog + "/sicherungen/gx")
    open(prog + "/sicherungen/gx/gx_2025-01-01_1200.tgz", "wb").write(b"alt")
    a = installieren()
    pruefe("older program: updated", a.token and any("von 0.80 auf" in i for i in a.infos), a.aus + a.err)
    pruefe("older program: backups kept", open(prog + "/sicherungen/gx/gx_2025-01-01_1200.tgz", "rb").read() == b"alt")
    pruefe("older program: new version on the stick",
           open(prog + "/VERSION").read().startswith(bauen.version_lesen() + "\n"))
    pruefe("no swap folders left", not [n for n in os.listdir(ort) if n.startswith(".Korvalo")], os.listdir(ort))

    with open(prog + "/korvalo.zip", "r+b") as f:
        f.seek(100)
        f.write(b"X")
    a = installieren()
    pruefe("altered program: replaced", a.token and any("verändert" in i for i in a.infos), a.aus + a.err)
    roh = paket_entpacken(PAKET)
    pruefe("altered program: zip restored", open(prog + "/korvalo.zip", "rb").read() == roh["Korvalo/korvalo.zip"])

    neu = paket_mit(stand=hashlib.sha256(roh["Korvalo/korvalo.zip"]).hexdigest())
    open(prog + "/VERSION", "w").write("%s\nstand=%s\n" % (bauen.version_lesen(), "0" * 64))
    a = installieren()
    pruefe("another build of the same version: replaced", any("anderer Stand" in i for i in a.infos), a.infos)

    shutil.rmtree(prog)
    prog = programm_auf_stick(ort, "9.9")
    a = installieren()
    pruefe("newer program: kept and started", a.token and any("neuer als dieser Starter" in i for i in a.infos)
           and open(prog + "/VERSION").read().startswith("9.9\n"), a.aus + a.err)
    pruefe("newer program: page reports its version", lebt(a.token)[1].get("version") == "9.9")
    del neu


@fall
def test_tausch_fehler_und_reste():
    ort = stick("sda1")
    prog = programm_auf_stick(ort, "0.80")
    open(os.path.join(ort, ".Korvalo-neu"), "w").write("steht im Weg")
    a = installieren()
    pruefe("failed copy: FEHLER, no URL", "ließ sich nicht auf den Stick kopieren" in a.fehler and not a.url,
           a.aus + a.err)
    pruefe("failed copy: old program in place", open(prog + "/VERSION").read().startswith("0.80\n"))
    keine_reste("failed copy")
    os.unlink(os.path.join(ort, ".Korvalo-neu"))

    # A swap cut off after the old folder was moved aside and the backups
    # moved over: the next install puts everything together again.
    os.rename(prog, os.path.join(ort, ".Korvalo-alt"))
    neu = os.path.join(ort, ".Korvalo-neu")
    os.makedirs(neu + "/sicherungen/gx")
    open(neu + "/sicherungen/gx/gx_2025-01-01_1200.tgz", "wb").write(b"alt")
    open(neu + "/VERSION", "w").write("halb")
    a = installieren()
    pruefe("cut-off swap: repaired and updated", a.token and any("von 0.80 auf" in i for i in a.infos), a.aus + a.err)
    pruefe("cut-off swap: backups kept",
           open(prog + "/sicherungen/gx/gx_2025-01-01_1200.tgz", "rb").read() == b"alt")
    pruefe("cut-off swap: no swap folders left", not [n for n in os.listdir(ort) if n.startswith(".Korvalo")])


@fall
def test_beschaeftigt():
    ort = stick("sda1")
    a = installieren()
    open(ort + "/Korvalo/VERSION", "w").write("0.80\nstand=%s\n" % ("0" * 64))
    open(PRIVAT + "/auftrag", "w").write("Sicherung auf den Stick")
    pruefe("busy: lebt says so", lebt(a.token)[1]["server"]["beschaeftigt"] is True)
    status, obj, _, _ = http("/api/beenden", a.token, {})
    pruefe("busy: beenden 409", status == 409 and obj["ok"] is False, (status, obj))
    b = installieren()
    pruefe("busy: the program on the stick is not swapped", open(ort + "/Korvalo/VERSION").read().startswith("0.80"))
    pruefe("busy: INFO and FEHLER saying what it is busy with, no URL",
           any("erst erneuert" in i for i in b.infos) and "beschäftigt (Sicherung auf den Stick)" in b.fehler
           and not b.url, b.aus + b.err)
    pruefe("busy: the running page stays, files and all", lebt(a.token)[0] == 200 and http("/")[0] == 200)
    keine_reste("busy")
    os.unlink(PRIVAT + "/auftrag")
    pid = seite_pid()
    status, obj, _, _ = http("/api/beenden", a.token, {})
    pruefe("beenden: ok", status == 200 and obj == {"ok": True}, (status, obj))
    pruefe("beenden: the program ends", warte_bis(lambda: prozess_weg(pid), 5))
    pruefe("beenden: run folder and registration removed",
           not os.path.exists(PRIVAT + "/seite.json")
           and not [n for n in os.listdir(PRIVAT) if re.fullmatch(r"seite\.\d+", n)], os.listdir(PRIVAT))


@fall
def test_sperre():
    stick("sda1")
    os.makedirs(PRIVAT, 0o700)
    os.mkdir(PRIVAT + "/sperre")
    tot = subprocess.Popen(["true"])
    tot.wait()
    open(PRIVAT + "/sperre/pid", "w").write(str(tot.pid))
    a = installieren()
    pruefe("lock of a gone process is taken over", a.token, a.aus + a.err)
    keine_reste("lock taken over")
    if SCHNELL:
        return
    wach = subprocess.Popen(["sleep", "300"])
    try:
        os.mkdir(PRIVAT + "/sperre")
        open(PRIVAT + "/sperre/pid", "w").write(str(wach.pid))
        start = time.monotonic()
        a = installieren()
        dauer = time.monotonic() - start
    finally:
        wach.kill()
    pruefe("held lock: FEHLER after waiting about 90 s", "installiert gerade ein anderer Starter" in a.fehler
           and not a.url and 85 <= dauer <= 120, (dauer, a.aus))
    pruefe("held lock: work folder removed", not [n for n in os.listdir("/tmp") if n.startswith("korvalo-neu.")])


@fall
def test_aufruf_und_ordner():
    stick("sda1")
    start_sh = paket_entpacken(PAKET)["Korvalo/start.sh"]
    open("/tmp/start.sh", "wb").write(start_sh)
    for arg in ("/tmp/x", "/tmp/korvalo-neu.", "/tmp/korvalo-neu.1/..", "/tmp/korvalo-neu.a/b", "/tmp/korvalo-neu...",
                "tmp/korvalo-neu.1"):
        if arg.startswith("/tmp/korvalo-neu.") and "/" not in arg[len("/tmp/korvalo-neu."):]:
            os.makedirs(arg, exist_ok=True)
        r = sh("sh /tmp/start.sh --installieren '%s'" % arg)
        pruefe("folder check refuses %s" % arg, r.stdout == "FEHLER=Aufruf: --installieren /tmp/korvalo-neu.…\n",
               r.stdout + r.stderr)
    pruefe("folder check deletes nothing", os.path.isdir("/tmp/korvalo-neu...") and os.path.isdir("/tmp/korvalo-neu."))
    shutil.rmtree("/tmp/korvalo-neu...")
    shutil.rmtree("/tmp/korvalo-neu.")
    os.unlink("/tmp/start.sh")

    os.makedirs("/tmp/woanders", 0o700)
    os.symlink("/tmp/woanders", PRIVAT)
    a = installieren()
    pruefe("private folder as a link: FEHLER", "nicht sicher" in a.fehler and not a.url, a.aus + a.err)
    pruefe("private folder as a link: work folder removed, link target untouched",
           not [n for n in os.listdir("/tmp") if n.startswith("korvalo-neu.")] and os.listdir("/tmp/woanders") == [],
           (os.listdir("/tmp"), os.listdir("/tmp/woanders")))
    os.unlink(PRIVAT)
    shutil.rmtree("/tmp/woanders")
    os.makedirs(PRIVAT, 0o755)
    os.chmod(PRIVAT, 0o755)
    a = installieren()
    pruefe("private folder with open mode is made 0700", a.token and os.stat(PRIVAT).st_mode & 0o777 == 0o700)

    # A shell without python3 on the path, as on a device with old firmware.
    os.makedirs("/tmp/ohnepy")
    for t in ("sh", "rm", "mkdir", "tr", "sed", "base64", "tar", "gzip", "test", "cat", "dirname"):
        os.symlink(shutil.which(t), "/tmp/ohnepy/" + t)
    a = installieren(env={"PATH": "/tmp/ohnepy"})
    pruefe("without python3: FEHLER", "python3" in a.fehler and not a.url, a.aus + a.err)
    pruefe("without python3: work folder removed", not [n for n in os.listdir("/tmp") if n.startswith("korvalo-neu.")])
    shutil.rmtree("/tmp/ohnepy")


@fall
def test_paket_pruefungen():
    stick("sda1")
    roh = paket_entpacken(PAKET)
    zip_daten = roh["Korvalo/korvalo.zip"]
    with zipfile.ZipFile(io.BytesIO(zip_daten)) as z:
        dateien = {n: z.read(n) for n in z.namelist() if n != "PRUEFSUMMEN.txt"}
    kaputt = bytearray(zip_daten)
    kaputt[200] ^= 1
    falsche_summe = "".join("%s  %s\n" % ("0" * 64 if n == "korvalo.py" else hashlib.sha256(d).hexdigest(), n)
                            for n, d in dateien.items())
    faelle = [
        ("zip altered on the way", paket_mit(zip_daten=bytes(kaputt),
                                             stand=hashlib.sha256(zip_daten).hexdigest()), "Prüfsumme von korvalo.zip"),
        ("unsafe name", paket_mit(zip_daten=zip_aus(dict(dateien, **{"../boese": b"x"}))), "unzulässige Dateinamen"),
        ("name in a folder", paket_mit(zip_daten=zip_aus(dict(dateien, **{"a/b": b"x"}))), "unzulässige Dateinamen"),
        ("hidden name", paket_mit(zip_daten=zip_aus(dict(dateien, **{".x": b"x"}))), "unzulässige Dateinamen"),
        ("file with a wrong checksum", paket_mit(zip_daten=zip_aus(dateien, falsche_summe)), "Prüfsumme von korvalo.py"),
        ("file missing from the list", paket_mit(zip_daten=zip_aus(dict(dateien, extra=b"x"),
                                                                   falsche_summe.replace("0" * 64, hashlib.sha256(dateien["korvalo.py"]).hexdigest()))),
         "Dateiliste"),
        ("no installieren.sh", paket_mit(zip_daten=zip_aus({n: d for n, d in dateien.items() if n != "installieren.sh"})),
         "Dateiliste"),
    ]
    for name, paket, text in faelle:
        a = installieren(strom(paket))
        pruefe("%s: FEHLER" % name, text in a.fehler and not a.url, a.aus + a.err)
        pruefe("%s: nothing on the stick" % name, not os.path.exists(MEDIEN + "/sda1/Korvalo"))
        keine_reste(name)


@fall
def test_adresse():
    stick("sda1")
    faelle = [
        ("IPv4 session", "10.1.1.1 5000 192.168.5.9 22", "192.168.5.9"),
        ("IPv4 mapped into IPv6", "::ffff:10.1.1.1 5000 ::ffff:192.168.5.9 22", "192.168.5.9"),
        ("IPv6 session without IPv4", "fd00::1 5000 fd00::9 22", "[fd00::9]"),
    ]
    for name, verbindung, host in faelle:
        a = installieren(env={"SSH_CONNECTION": verbindung})
        pruefe("address, %s" % name, re.fullmatch(r"http://%s:8099/#[0-9a-f]{32}" % re.escape(host), a.url), a.url)
    subprocess.run(["ip", "addr", "add", "192.168.77.5/24", "dev", "lo"], check=True)
    try:
        a = installieren(env={"SSH_CONNECTION": "fd00::1 5000 fd00::9 22"})
        pruefe("address, IPv6 session: the first global IPv4", a.url.startswith("http://192.168.77.5:8099/#"), a.url)
    finally:
        subprocess.run(["ip", "addr", "del", "192.168.77.5/24", "dev", "lo"])
    os.makedirs("/data/korvalo", exist_ok=True)
    open("/data/korvalo/port", "w").write("8123\n")
    a = installieren()
    antwort_8123 = lebt(a.url.rpartition("#")[2], 8123)
    pruefe("port set on the device", a.url.startswith("http://127.0.0.1:8123/#") and antwort_8123[0] == 200,
           (a.url, antwort_8123[:2]))


@fall
def test_sicherung():
    ort = stick("sda1")
    t = installieren().token
    os.makedirs("/data/conf")
    open("/data/conf/settings.xml", "w").write("<einstellungen/>")
    status, obj, _, _ = http("/api/sicherung", None, {})
    pruefe("backup without token: 403", status == 403)
    status, obj, _, _ = http("/api/sicherung", t, {})
    pruefe("backup started", status == 200 and obj["ok"] is True, (status, obj))
    pruefe("backup finishes", warte_bis(lambda: lebt(t)[1]["server"]["beschaeftigt"] is False, 30))
    liste = http("/api/stand", t)[1]["sicherungen"]
    pruefe("backup listed for the archive", len(liste) == 1 and re.fullmatch(r"[a-z0-9-]{1,32}", liste[0]["o"])
           and re.fullmatch(r"[a-z0-9-]{1,40}_\d{4}-\d\d-\d\d_\d{4}(\d\d)?\.tgz", liste[0]["n"])
           and isinstance(liste[0]["z"], int) and liste[0]["w"] is False, liste)
    d = liste[0]["o"] + "/" + liste[0]["n"]
    status, _, _, roh = http("/api/sicherung?d=" + d, t)
    with tarfile.open(fileobj=io.BytesIO(roh), mode="r:gz") as tar:
        inhalt = tar.extractfile("data/conf/settings.xml").read()
    pruefe("backup file fetched, holds the data folder", status == 200 and inhalt == b"<einstellungen/>")
    pruefe("backup file lies in the program folder on the stick",
           os.path.isfile(os.path.join(ort, "Korvalo", "sicherungen", d)))
    for falsch in ("../x/" + liste[0]["n"], liste[0]["o"] + "/../../VERSION", liste[0]["o"] + "/x.tgz"):
        pruefe("backup fetch refuses %s" % falsch, http("/api/sicherung?d=" + falsch, t)[0] == 400)
    open(PRIVAT + "/auftrag", "w").write("Sicherung auf den Stick")
    status, obj, _, _ = http("/api/sicherung?d=" + d, t)
    pruefe("backup fetch while busy: 409 beschaeftigt", status == 409 and obj["fehler"] == "beschaeftigt", obj)
    os.unlink(PRIVAT + "/auftrag")


RAHMEN = """<!DOCTYPE html><html><body><pre id="log">[]</pre><script>
const basis = 'http://127.0.0.1:8099', log = [];
const zeigen = () => { document.getElementById('log').textContent = JSON.stringify(log); };
function rahmen(token) {
  const f = document.createElement('iframe');
  f.src = basis + '/?ip=127.0.0.1&lt=' + encodeURIComponent(location.origin) + '&sp=de&sv=0.85i&v=1#' + token;
  document.body.appendChild(f);
  return f;
}
const falsch = rahmen('0123456789abcdef0123456789abcdef'), f = rahmen('TOKEN');
const an = (art, wert) => f.contentWindow.postMessage({ gx: 'korvalo-tool', art, wert }, basis);
addEventListener('message', e => {
  const d = e.data;
  if (e.origin !== basis || !d || d.gx !== 'korvalo') return;
  log.push({ art: d.art, von: e.source === f.contentWindow ? 'gut' : 'falsch', felder: Object.keys(d).sort(),
             laenge: d.daten ? d.daten.byteLength : undefined, fehler: d.fehler, grund: d.grund,
             anzahl: d.dateien ? d.dateien.length : undefined, id: d.id, portalId: d.portalId });
  zeigen();
  if (e.source !== f.contentWindow) return;
  if (d.art === 'archiv-liste' && d.dateien.length)
    an('archiv-holen', JSON.stringify({ id: 'a1', d: d.dateien[0].o + '/' + d.dateien[0].n }));
  if (d.art === 'archiv-daten') an('beenden', '');
});
</script></body></html>"""


@fall
def test_seite_im_browser():
    """The device page in a frame of a loopback page, as the launcher shows it."""
    import threading
    from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if not chromium:
        pruefe("chromium present for the page test", False)
        return
    stick("sda1")
    t = installieren().token
    http("/api/sicherung", t, {})
    warte_bis(lambda: lebt(t)[1]["server"]["beschaeftigt"] is False, 30)
    seite = RAHMEN.replace("TOKEN", t).encode()

    class Rahmen(BaseHTTPRequestHandler):
        def do_GET(self):
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(seite)))
            self.end_headers()
            self.wfile.write(seite)

        def log_message(self, *a):
            pass

    server = ThreadingHTTPServer(("127.0.0.1", 8124), Rahmen)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    pid = seite_pid()
    # Asked now: the frame page ends the program, so afterwards there is nobody to ask.
    groesse = http("/api/stand", t)[1]["sicherungen"][0]["groesse"]
    try:
        r = subprocess.run([chromium, "--headless", "--no-sandbox", "--disable-gpu", "--user-data-dir=/tmp/chromium",
                            "--virtual-time-budget=15000", "--dump-dom", "http://127.0.0.1:8124/"],
                           capture_output=True, text=True, timeout=120)
    finally:
        server.shutdown()
        server.server_close()
    m = re.search(r'<pre id="log">(.*?)</pre>', r.stdout, re.S)
    log = json.loads(m.group(1).replace("&quot;", '"')) if m else []
    arten = [(e["von"], e["art"]) for e in log]
    pruefe("frame with a void token: zugang", ("falsch", "zugang") in arten, arten or r.stderr[-2000:])
    ok = next((e for e in log if e["von"] == "gut" and e["art"] == "ok"), None)
    pruefe("frame: ok with instanz, name, version",
           ok and set(ok["felder"]) >= {"gx", "art", "instanz", "name", "version"}, ok)
    stand = next((e for e in log if e["art"] == "schluessel-stand"), None)
    pruefe("frame: schluessel-stand", stand and set(stand["felder"]) >= {"portalId", "gxName", "pcs", "max",
                                                                        "belegt", "offen"}, stand)
    liste = next((e for e in log if e["art"] == "archiv-liste"), None)
    pruefe("frame: archiv-liste with the backup", liste and liste["anzahl"] == 1, liste)
    daten = next((e for e in log if e["art"] == "archiv-daten"), None)
    pruefe("frame: archiv-daten carries the file's bytes", daten and daten["id"] == "a1" and daten["fehler"] == ""
           and daten["laenge"] and daten["laenge"] > 100, (daten, groesse))
    pruefe("frame: beenden answered with beendet", ("gut", "beendet") in arten, arten)
    pruefe("frame: beenden ended the program", warte_bis(lambda: prozess_weg(pid), 10))


# ---------------------------------------------------------------- PC key with the install

@fall
def test_pc_schluessel():
    stick("sda1")
    _, pub = schluessel_paar("pc1")
    a = installieren(strom(key=pub))
    pruefe("::KEY: registered", a.schluessel == "ok" and a.token and any("eingetragen" in i for i in a.infos),
           a.aus + a.err)
    zeilen = keys_zeilen()
    pruefe("keys file holds the PC line", len(zeilen) == 1 and zeilen[0].startswith(" ".join(pub.split()[:2]) +
                                                                                    " korvalo-pc "), zeilen)
    pruefe("keys file mode 0600, folder 0700", os.stat(KEYS).st_mode & 0o777 == 0o600
           and os.stat(os.path.dirname(KEYS)).st_mode & 0o777 == 0o700)
    a = installieren(strom(key=pub))
    pruefe("same key again: ok, no second line", a.schluessel == "ok" and len(keys_zeilen()) == 1, a.aus)
    for n in ("pc2", "pc3"):
        pruefe("PC %s registered" % n, installieren(strom(key=schluessel_paar(n)[1])).schluessel == "ok")
    a = installieren(strom(key=schluessel_paar("pc4")[1]))
    pruefe("fourth PC: SCHLUESSEL=fehler with SCHLUESSEL_VOLL=3 and still a URL",
           a.schluessel == "fehler" and "SCHLUESSEL_VOLL=3" in a.zeilen and a.token, a.aus)
    pruefe("fourth PC: not in the file", len(keys_zeilen()) == 3)
    a = installieren(strom(key="ssh-ed25519 AAAAkaputt pc"))
    pruefe("malformed key: SCHLUESSEL=fehler", a.schluessel == "fehler" and a.token, a.aus)


# ---------------------------------------------------------------- device page ends

@fall
def test_selbst_ende():
    ort = stick("sda1")
    installieren()
    seite_beenden()
    lauf = PRIVAT + "/seite.test"
    shutil.rmtree(lauf, ignore_errors=True)
    os.makedirs(lauf)
    with zipfile.ZipFile(ort + "/Korvalo/korvalo.zip") as z:
        z.extractall(lauf)
    token = "ab" * 16
    p = subprocess.Popen([sys.executable, lauf + "/korvalo.py", "--programm", ort + "/Korvalo", "--lauf", lauf,
                          "--port", "8111", "--ablauf-sek", "3"], stdin=subprocess.PIPE)
    p.stdin.write((token + "\n").encode())
    p.stdin.close()
    pruefe("page up", warte_bis(lambda: lebt(token, 8111)[0] == 200 if sh("ss -ltn | grep -q 8111").returncode == 0
                                else False, 10))
    endet = warte_bis(lambda: lebt(token, 8111)[1]["server"]["endet"] == "ablauf", 8)
    pruefe("without use: endet 'ablauf' (polls are no use)", endet)
    pruefe("without use: ends by itself", p.wait(20) == 0)
    pruefe("without use: run folder removed", not os.path.exists(lauf))

    a = installieren()
    pid = seite_pid()
    subprocess.run(["umount", "-l", ort], check=True)
    pruefe("medium pulled: endet 'medium'", warte_bis(lambda: lebt(a.token)[1]["server"]["endet"] == "medium", 5))
    pruefe("medium pulled: ends by itself", warte_bis(lambda: prozess_weg(pid), 20))


# ---------------------------------------------------------------- access codes

def einmal_schluessel(name):
    pfad, pub = schluessel_paar(name)
    return pfad, " ".join(pub.split()[:2])


def freigabe(token, schluessel, bis=None, aktion="eintragen"):
    bis = int(time.time()) + 7 * 86400 if bis is None else bis
    status, obj, _, _ = http("/api/freigabe", token, {"aktion": aktion, "bis": bis, "schluessel": schluessel})
    return status, obj


def befehl(zeile_der_datei):
    return re.match(r'command="([^"]*)"', zeile_der_datei).group(1)


def registrieren(nr, eingabe):
    """Runs the fixed command of the one-time line NR as sshd would."""
    zeile = next((z for z in keys_zeilen() if "nr=" + nr in z), None)
    kommando = befehl(zeile) if zeile else "python3 /data/korvalo/schluessel.py eintragen " + nr
    r = subprocess.run(["sh", "-c", kommando], input=eingabe, capture_output=True, timeout=90)
    return r.returncode, r.stdout.decode("utf-8", "replace")


@fall
def test_freigabe_api():
    stick("sda1")
    a = installieren()
    t = a.token
    _, k1 = einmal_schluessel("code1")
    jetzt = int(time.time())
    faelle = [
        ("no token", lambda: http("/api/freigabe", None, {"aktion": "eintragen"})[:2], 403),
        ("other aktion", lambda: freigabe(t, k1, aktion="anders"), 400),
        ("key of another type", lambda: freigabe(t, "ssh-rsa " + k1.split()[1]), 400),
        ("key too short", lambda: freigabe(t, k1[:-2]), 400),
        ("bis as boolean", lambda: freigabe(t, k1, True), 400),
        ("bis as float", lambda: freigabe(t, k1, jetzt + 100.0), 400),
        ("bis as text", lambda: freigabe(t, k1, str(jetzt + 100)), 400),
        ("bis 10^12", lambda: freigabe(t, k1, 10 ** 12), 400),
        ("bis in the past", lambda: freigabe(t, k1, jetzt - 10), 400),
        ("bis too far ahead", lambda: freigabe(t, k1, jetzt + 7 * 86400 + 400), 400),
        ("body no JSON", lambda: http("/api/freigabe", t, b"nein")[:2], 400),
    ]
    for name, aufruf, erwartet in faelle:
        status, obj = aufruf()
        pruefe("freigabe %s: %d with ok false and meldung" % (name, erwartet),
               status == erwartet and obj and obj["ok"] is False and obj.get("meldung"), (status, obj))
    pruefe("refusals change nothing", keys_zeilen() == [])

    bis = jetzt + 7 * 86400 + 200
    status, obj = freigabe(t, "  " + k1.replace(" ", "   ") + " kommentar ", bis)
    pruefe("freigabe: ok with nr and bis", status == 200 and obj["ok"] is True and re.fullmatch(r"[0-9a-f]{8}", obj["nr"])
           and obj["bis"] == bis, (status, obj))
    nr = obj["nr"]
    zeile = keys_zeilen()[0]
    pruefe("one-time line: fixed command, no terminal, no forwarding",
           zeile.startswith('command="python3 /data/korvalo/schluessel.py eintragen %s",' % nr)
           and all(o in zeile.split(" ssh-ed25519 ")[0] for o in ("no-pty", "no-port-forwarding", "no-agent-forwarding",
                                                      "no-X11-forwarding")), zeile)
    pruefe("one-time line: comment with number and expiry", ("korvalo-freigabe nr=%s bis=%d" % (nr, bis)) in zeile, zeile)
    pruefe("registration command in /data, root only", os.stat("/data/korvalo/schluessel.py").st_mode & 0o777 == 0o700)
    status, obj = freigabe(t, k1, bis + 10)
    pruefe("same key again: the existing number", obj.get("nr") == nr and obj.get("bis") == bis and
           len(keys_zeilen()) == 1, obj)
    for n in ("code2", "code3"):
        status, obj = freigabe(t, einmal_schluessel(n)[1])
        pruefe("freigabe %s ok" % n, obj["ok"] is True, obj)
    status, obj = freigabe(t, einmal_schluessel("code4")[1])
    pruefe("three open codes: voll with belegt 0", obj["ok"] is False and obj.get("art") == "voll"
           and obj.get("belegt") == 0 and obj.get("meldung"), obj)

    # The keys lock held by another change: 409 "... bitte warten".
    os.mkdir(PRIVAT + "/schluessel.sperre")
    status, obj = freigabe(t, k1)
    os.rmdir(PRIVAT + "/schluessel.sperre")
    pruefe("keys changing: 409 bitte warten", status == 409 and obj["meldung"].endswith("bitte warten"), (status, obj))
    stand = http("/api/stand", t)[1]
    pruefe("stand lists open codes", stand["offen"] == 3 and stand["belegt"] == 0, stand)


@fall
def test_registrierung():
    stick("sda1")
    t = installieren().token
    _, einmal = einmal_schluessel("einmal")
    nr = freigabe(t, einmal)[1]["nr"]
    _, pc = einmal_schluessel("pc")
    rest = keys_zeilen()
    faelle = [
        ("no key type", b"AAAA pc\n"),
        ("rsa key", ("ssh-rsa %s pc\n" % pc.split()[1]).encode()),
        ("bad base64", b"ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAI!!! pc\n"),
        ("label with |", (pc + " a|b\n").encode()),
        ("label with control character", (pc + " a\x01b\n").encode()),
        ("label too long", (pc + " " + "x" * 49 + "\n").encode()),
        ("invalid UTF-8", (pc + " ").encode() + b"\xff\xfe\n"),
        ("line too long", (pc + " " + "x" * 9000 + "\n").encode()),
        ("the one-time key itself", (einmal + " pc\n").encode()),
    ]
    for name, eingabe in faelle:
        code, aus = registrieren(nr, eingabe)
        pruefe("registration %s: FEHLER|ungueltig, status not 0" % name, aus == "FEHLER|ungueltig\n" and code != 0,
               (code, aus))
    pruefe("refused registrations change nothing", keys_zeilen() == rest)

    code, aus = registrieren(nr, (pc + " Büro-PC von Anna\n").encode())
    pruefe("registration: OK|eingetragen|label, status 0", aus == "OK|eingetragen|Büro-PC von Anna\n" and code == 0,
           (code, aus))
    zeilen = keys_zeilen()
    pruefe("registration: the one-time line replaced by the PC line",
           len(zeilen) == 1 and zeilen[0].startswith(pc + " korvalo-pc ") and "Büro-PC von Anna" in zeilen[0]
           and "nr=" not in zeilen[0], zeilen)
    pruefe("registration: the code is used up", registrieren.__name__ and not any("nr=" + nr in z for z in zeilen))

    # Already registered without restrictions: OK, and the code stays open.
    nr2 = freigabe(t, einmal_schluessel("einmal2")[1])[1]["nr"]
    code, aus = registrieren(nr2, (pc + " nochmal\n").encode())
    pruefe("key already registered: OK and the code stays", aus.startswith("OK|eingetragen|") and
           any("nr=" + nr2 in z for z in keys_zeilen()), aus)
    # A key registered with restrictions is refused.
    _, eng = einmal_schluessel("eng")
    with open(KEYS, "a") as f:
        f.write('command="true" %s eingeschraenkt\n' % eng)
    code, aus = registrieren(nr2, (eng + " x\n").encode())
    pruefe("key registered with restrictions: ungueltig", aus == "FEHLER|ungueltig\n", aus)

    # Full: registered PCs plus the other open codes reach 3.
    nr3 = freigabe(t, einmal_schluessel("einmal3")[1])[1]["nr"]
    installieren(strom(key=einmal_schluessel("pcb")[1]))
    code, aus = registrieren(nr2, (einmal_schluessel("pcc")[1] + " c\n").encode())
    pruefe("full: FEHLER|voll|2", aus == "FEHLER|voll|2\n" and code != 0, aus)

    # Expired: the clock passed "bis" (the line is edited as time would).
    text = open(KEYS).read()
    bis3 = re.search(r"nr=%s bis=(\d+)" % nr3, text).group(1)
    open(KEYS, "w").write(text.replace("nr=%s bis=%s" % (nr3, bis3), "nr=%s bis=%d" % (nr3, time.time() - 5)))
    code, aus = registrieren(nr3, (einmal_schluessel("pcd")[1] + " d\n").encode())
    pruefe("expired: FEHLER|abgelaufen and the line removed",
           aus == "FEHLER|abgelaufen\n" and not any("nr=" + nr3 in z for z in keys_zeilen()), aus)
    code, aus = registrieren("0badc0de", b"")
    pruefe("code no longer open: FEHLER|ungueltig", aus == "FEHLER|ungueltig\n", aus)

    # The keys lock: held -> belegt after a few tries; stale (2 min) -> taken over.
    os.mkdir(PRIVAT + "/schluessel.sperre")
    start = time.monotonic()
    code, aus = registrieren(nr2, (einmal_schluessel("pce")[1] + " e\n").encode())
    pruefe("lock held: FEHLER|belegt after a few tries", aus == "FEHLER|belegt\n" and 2 < time.monotonic() - start < 30,
           aus)
    alt = time.time() - 130
    os.utime(PRIVAT + "/schluessel.sperre", (alt, alt))
    code, aus = registrieren(nr2, (pc + " f\n").encode())
    pruefe("stale lock: taken over", aus.startswith("OK|"), aus)
    pruefe("no lock left", not os.path.exists(PRIVAT + "/schluessel.sperre"))


SSHD_CONFIG = """Port 22
ListenAddress 127.0.0.1
HostKey /tmp/sshd/host
PidFile /tmp/sshd/pid
AuthorizedKeysFile /data/home/root/.ssh/authorized_keys
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes yes
"""


def ssh(schluessel, *args, eingabe=b""):
    befehl = ["ssh", "-T", "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
              "-o", "LogLevel=ERROR", "-o", "IdentitiesOnly=yes", "-i", schluessel, "root@127.0.0.1"] + list(args)
    r = subprocess.run(befehl, input=eingabe, capture_output=True, timeout=120)
    return r.returncode, r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace")


def weiterleitung_geht(schluessel):
    """Tries a local forward to sshd's own port: True when the banner comes through."""
    befehl = ["ssh", "-N", "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
              "-o", "LogLevel=ERROR", "-o", "IdentitiesOnly=yes", "-i", schluessel, "-L", "12345:127.0.0.1:22",
              "root@127.0.0.1"]
    p = subprocess.Popen(befehl, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        if not warte_bis(lambda: sh("ss -ltn | grep -q ':12345 '").returncode == 0, 15):
            return False
        with socket.create_connection(("127.0.0.1", 12345), timeout=10) as s:
            try:
                return s.recv(100).startswith(b"SSH-")
            except OSError:
                return False
    finally:
        p.kill()
        p.wait()


@fall
def test_ueber_sshd():
    os.makedirs("/tmp/sshd", 0o700)
    subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", "/tmp/sshd/host"], check=True)
    open("/tmp/sshd/config", "w").write(SSHD_CONFIG)
    subprocess.run(["/usr/sbin/sshd", "-f", "/tmp/sshd/config"], check=True)
    try:
        stick("sda1")
        pc_pfad, pc_pub = schluessel_paar("pc")
        # First connect: as a root-password login would, the install registers the PC key.
        a = installieren(strom(key=pc_pub))
        pruefe("sshd: PC key registered", a.schluessel == "ok", a.aus)
        code, aus, err = ssh(pc_pfad, FERN, eingabe=strom())
        b = antwort(aus, err)
        pruefe("sshd: install over a real login answers URL", b.token, aus + err)
        pruefe("sshd: page address from the session's address",
               b.url == "http://127.0.0.1:8099/#" + b.token, b.url)

        einmal_pfad, einmal = einmal_schluessel("einmal")
        nr = freigabe(b.token, einmal)[1]["nr"]
        neu_pfad, neu_pub = schluessel_paar("neuer-pc")
        zeile = " ".join(neu_pub.split()[:2]) + " neuer-pc@buero\n"
        code, aus, err = ssh(einmal_pfad, "id", eingabe=b"x\n")
        pruefe("sshd: the one-time key runs only its command", "uid=" not in aus and aus.startswith("FEHLER|"), aus + err)
        code, aus, err = ssh(einmal_pfad, "-t", "-t", eingabe=zeile.encode())
        pruefe("sshd: no terminal for the one-time key", "PTY allocation request failed" in err, err)
        pruefe("sshd: no port forwarding for the one-time key", not weiterleitung_geht(einmal_pfad))
        nr2 = freigabe(b.token, einmal)[1]["nr"]
        pruefe("sshd: code still open after the refused attempts", nr2 == nr)
        code, aus, err = ssh(einmal_pfad, eingabe=zeile.encode())
        pruefe("sshd: registration answers OK|eingetragen|label", aus.strip() == "OK|eingetragen|neuer-pc@buero"
               and code == 0, (code, aus, err))
        code, aus, err = ssh(einmal_pfad, eingabe=zeile.encode())
        pruefe("sshd: the used code is refused by ssh", "Permission denied" in err, (code, aus, err))
        code, aus, err = ssh(neu_pfad, "echo drin")
        pruefe("sshd: the new PC logs in with its own key", aus.strip() == "drin", (code, aus, err))
    finally:
        pid = open("/tmp/sshd/pid").read().strip() if os.path.exists("/tmp/sshd/pid") else ""
        if pid.isdigit():
            os.kill(int(pid), signal.SIGTERM)


def main():
    global PAKET, FERN
    r = subprocess.run([sys.executable, os.path.join(HIER, "bauen.py"), BAU], capture_output=True, text=True)
    if r.returncode != 0:
        print("build failed: " + r.stderr)
        print("0 passed, 1 failed")
        return 1
    PAKET, FERN = bauen_lesen(BAU)
    auswahl = sys.argv[1:]
    for name, fn in list(globals().items()):
        if name.startswith("test_") and (not auswahl or any(a in name for a in auswahl)):
            print("-- " + name, flush=True)
            fn()
    aufraeumen()
    print("%d passed, %d failed" % (ergebnis["ok"], ergebnis["fehl"]))
    return 0 if ergebnis["fehl"] == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
