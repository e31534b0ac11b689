#!/usr/bin/env python3
"""Tests of the device program. Run through test_geraet.sh, which puts this
process into its own mount and network namespace with empty /run, /data,
/root and /tmp; here the install stream goes into `sh -c FERN` as sshd would
run it, and through a real sshd where the login itself matters.

    sh package/test_geraet.sh                 all test classes
    sh package/test_geraet.sh Medien Sperre   some of them
"""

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
import unittest
import zipfile

HIER = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HIER)
import bauen  # noqa: E402
from test_basis import SSH_OPTIONEN, anfrage, warte_bis  # noqa: E402
from test_basis import schluessel_paar as paar_erzeugen  # noqa: E402

BAU = "/tmp/bau"
MEDIEN = "/run/media"
PRIVAT = "/tmp/korvalo.d"
KEYS = "/data/home/root/.ssh/authorized_keys"
SSH_VERB = "10.9.8.7 40000 127.0.0.1 22"
SCHNELL = os.environ.get("KORVALO_TEST_SCHNELL") == "1"
FEHLER_ASCII = "FEHLER=Das Programm kam nicht vollstaendig auf dem GX-Geraet an - Starter erneut aufrufen"
URL_MUSTER = re.compile(r"^http://127\.0\.0\.1:8099/#([0-9a-f]{32})$")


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
        pid = json.loads(lesen(PRIVAT + "/seite.json", "r"))["pid"]
        os.kill(pid, signal.SIGKILL)
        for _ in range(50):
            if not os.path.exists("/proc/%d" % pid):
                break
            time.sleep(0.1)
    except (OSError, ValueError, KeyError):
        pass


def aufraeumen():
    seite_beenden()
    for z in reversed(lesen("/proc/self/mounts", "r").splitlines()):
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
    return lesen(ordner + "/paket.txt", "r"), lesen(ordner + "/fern.txt", "r").rstrip("\r\n")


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
    """A request to the device page; returns (status, JSON or None, headers, body)."""
    kopf = dict(kopf or {}, **({"X-Token": token} if token else {}))
    return anfrage("http://127.0.0.1:%d%s" % (port, pfad), koerper, kopf)


def lebt(token, port=8099):
    return http("/api/lebt?t=%s&poll=1" % token, port=port)


def prozess_weg(pid):
    return not os.path.exists("/proc/%d" % pid)


def seite_pid():
    return json.loads(lesen(PRIVAT + "/seite.json", "r"))["pid"]


def arbeitsordner():
    """Work folders of installs left in /tmp."""
    return [n for n in os.listdir("/tmp") if n.startswith("korvalo-neu.")]


def schluessel_paar(name):
    pfad = "/tmp/schl-%s" % name
    return pfad, paar_erzeugen(pfad, name)


def keys_zeilen():
    try:
        return [z for z in lesen(KEYS, "r").splitlines() if z.strip()]
    except FileNotFoundError:
        return []


def paket_mit(version=None, start_sh=None, zip_daten=None, stand=None):
    """A package with parts replaced; stand defaults to the true checksum."""
    dateien = bauen.programm_dateien()
    zip_daten = zip_daten if zip_daten is not None else bauen.zip_bauen(dateien)
    start_sh = start_sh if start_sh is not None else lesen(bauen.GERAET + "/start.sh")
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
    schreiben(prog + "/korvalo.zip", zip_daten)
    schreiben(prog + "/start.sh", roh["Korvalo/start.sh"])
    schreiben(prog + "/VERSION", "%s\nstand=%s\n" % (version, hashlib.sha256(zip_daten).hexdigest()))
    return prog


def summe(daten):
    return hashlib.sha256(daten).hexdigest()


def lesen(pfad, art="rb"):
    with open(pfad, art) as f:
        return f.read()


def schreiben(pfad, daten):
    with open(pfad, "wb" if isinstance(daten, bytes) else "w") as f:
        f.write(daten)


class GeraetFall(unittest.TestCase):
    """Builds the package once and starts every test on an empty device:
    no page running, no medium, nothing in /tmp or /data."""

    @classmethod
    def setUpClass(cls):
        global PAKET, FERN
        if PAKET is None:
            r = subprocess.run([sys.executable, os.path.join(HIER, "bauen.py"), BAU], capture_output=True, text=True)
            if r.returncode != 0:
                raise RuntimeError("build failed: " + r.stderr)
            PAKET, FERN = bauen_lesen(BAU)

    def setUp(self):
        aufraeumen()
        self.addCleanup(aufraeumen)

    def assertAngekommen(self, a):
        """The install answered with the page's address."""
        self.assertRegex(a.url, URL_MUSTER, a.aus + a.err)

    def assertFehler(self, a, text):
        """The install failed with `text` in its FEHLER line and gave no address."""
        self.assertIn(text, a.fehler, a.aus + a.err)
        self.assertEqual(a.url, "", a.aus + a.err)

    def assertKeineReste(self, name):
        reste = arbeitsordner()
        reste += [n for n in os.listdir(PRIVAT) if n.startswith("neu.")] if os.path.isdir(PRIVAT) else []
        self.assertEqual(reste, [], name + ": work folder and copy removed")
        self.assertFalse(os.path.exists(PRIVAT + "/sperre"), name + ": lock released")


# ---------------------------------------------------------------- build

class Bau(GeraetFall):
    def test_zwei_baue_gleich_und_die_form_des_pakets(self):
        r = subprocess.run([sys.executable, os.path.join(HIER, "bauen.py"), "/tmp/bau2"], capture_output=True,
                           text=True)
        self.assertEqual(r.returncode, 0, "second build runs: " + r.stderr)
        self.assertEqual(summe(lesen(BAU + "/paket.txt")), summe(lesen("/tmp/bau2/paket.txt")),
                         "two builds give the same paket bytes")
        self.assertEqual(lesen(BAU + "/fern.txt"), lesen("/tmp/bau2/fern.txt"), "two builds give the same fern bytes")
        paket, fern = bauen_lesen(BAU)
        zeilen = paket.split("\n")
        self.assertEqual(zeilen[-1], "", "paket ends with LF")
        self.assertNotIn("\r", paket, "paket: LF only")
        self.assertEqual([z for z in zeilen[:-1] if not re.fullmatch(r"::B64:[A-Za-z0-9+/=]{1,76}", z)], [],
                         "paket: ::B64: lines of at most 76 characters")
        self.assertEqual([(i, len(z)) for i, z in enumerate(zeilen[:-2]) if len(z) != 82], [],
                         "paket: only the last line is shorter")
        self.assertNotIn("\n", fern, "fern is one line")
        self.assertTrue(fern.startswith("d=/tmp/korvalo-neu.$$"), fern[:60])
        roh = base64.b64decode("".join(z[6:] for z in zeilen[:-1]))
        self.assertEqual(roh[:4], b"\x1f\x8b\x08\x00", "gzip without name")
        self.assertEqual(roh[4:8], b"\0\0\0\0", "gzip without time")
        with tarfile.open(fileobj=io.BytesIO(roh), mode="r:gz") as t:
            m = {x.name: x for x in t.getmembers()}
            self.assertEqual(sorted(m), ["Korvalo", "Korvalo/VERSION", "Korvalo/korvalo.zip", "Korvalo/start.sh"],
                             "tar holds exactly the folder and three files")
            self.assertEqual({n: (x.uid, x.gid, x.uname, x.mtime) for n, x in m.items()},
                             {n: (0, 0, "root", m["Korvalo"].mtime) for n in m}, "tar: owner root, one time stamp")
            self.assertEqual([oct(m[n].mode) for n in sorted(m)], [oct(0o755), oct(0o644), oct(0o644), oct(0o755)],
                             "tar: modes")
            version = t.extractfile("Korvalo/VERSION").read().decode()
            zip_daten = t.extractfile("Korvalo/korvalo.zip").read()
        self.assertEqual(version, "%s\nstand=%s\n" % (bauen.version_lesen(), summe(zip_daten)),
                         "VERSION: version line and stand of the zip")
        with zipfile.ZipFile(io.BytesIO(zip_daten)) as z:
            namen = z.namelist()
            summen = dict(reversed(l.split("  ")) for l in z.read("PRUEFSUMMEN.txt").decode().splitlines())
            self.assertEqual([n for n in namen if not re.fullmatch(r"[A-Za-z0-9][A-Za-z0-9._-]*", n)], [],
                             "zip: flat safe names")
            self.assertIn("installieren.sh", namen)
            self.assertEqual(set(summen), set(namen) - {"PRUEFSUMMEN.txt"}, "PRUEFSUMMEN.txt lists every other file")
            self.assertEqual({n: summe(z.read(n)) for n in summen}, summen, "PRUEFSUMMEN.txt: the checksums")


# ---------------------------------------------------------------- install

class ErsteInstallation(GeraetFall):
    def test_erste_dann_zweite_installation(self):
        ort = stick("sda1")
        a = installieren()
        self.assertAngekommen(a)
        self.assertTrue(a.zeilen[-1].startswith("URL="), "the URL is the last line: %r" % a.zeilen)
        self.assertTrue(any("auf den Stick kopiert" in i for i in a.infos), a.infos)
        self.assertEqual(a.schluessel, "", "no key, no SCHLUESSEL line")
        self.assertFalse(os.path.exists(KEYS), "no key, no keys file")
        roh = paket_entpacken(PAKET)
        for n in ("VERSION", "start.sh", "korvalo.zip"):
            with self.subTest(auf_dem_stick=n):
                self.assertEqual(summe(lesen(os.path.join(ort, "Korvalo", n))), summe(roh["Korvalo/" + n]))
        self.assertKeineReste("fresh install")
        self.assertFalse(os.path.islink(PRIVAT))
        self.assertEqual(oct(os.lstat(PRIVAT).st_mode & 0o777), oct(0o700), "private folder 0700")

        status, obj, kopf, _ = lebt(a.token)
        self.assertEqual(status, 200, obj)
        self.assertIs(obj["ok"], True)
        self.assertTrue(obj["NAME"] and obj["ID"], obj)
        server = obj["server"]
        self.assertEqual({"instanz", "endet", "beschaeftigt", "ablaufMin", "ruheSek"} - set(server), set(), server)
        self.assertEqual((server["endet"], server["beschaeftigt"], server["ablaufMin"]), ("", False, 30))
        self.assertIsInstance(server["ruheSek"], int)
        for pfad in ("/api/lebt?poll=1", "/api/lebt?t=%s&poll=1" % ("0" * 32)):
            with self.subTest("lebt without the right token: 403 JSON", pfad=pfad):
                status, obj, _, _ = http(pfad)
                self.assertEqual((status, (obj or {}).get("ok")), (403, False), obj)
                self.assertTrue(obj.get("meldung"), obj)
        _, _, kopf, _ = http("/api/lebt?t=%s&poll=1" % a.token, kopf={"Origin": "http://127.0.0.1:8123"})
        self.assertEqual(kopf.get("Access-Control-Allow-Origin"), "http://127.0.0.1:8123",
                         "lebt answers the launcher page's origin")
        _, _, kopf, _ = http("/api/lebt?t=%s&poll=1" % a.token, kopf={"Origin": "http://boese.example"})
        self.assertNotIn("Access-Control-Allow-Origin", kopf, "lebt does not open itself to other origins")
        status, _, kopf, roh = http("/")
        self.assertEqual(status, 200, "page at /")
        self.assertIn(b"<html", roh)
        self.assertIn("frame-ancestors", kopf.get("Content-Security-Policy", ""))
        self.assertNotIn(a.token, lesen(PRIVAT + "/seite.log", "r"), "token is in no log")
        instanz = lebt(a.token)[1]["server"]["instanz"]
        alt_pid = seite_pid()

        b = installieren()
        self.assertAngekommen(b)
        self.assertNotEqual(b.token, a.token, "second install: new token")
        self.assertEqual(b.infos, [], "second install: unchanged program gives no copy INFO")
        self.assertEqual(lebt(a.token)[0], 403, "second install: old token refused")
        self.assertNotEqual(lebt(b.token)[1]["server"]["instanz"], instanz, "second install: new instance")
        self.assertTrue(prozess_weg(alt_pid), "second install: the old page process ended")


class StromVarianten(GeraetFall):
    def test_strom_varianten(self):
        stick("sda1")
        for name, daten in (("CR LF stream works the same", strom(crlf=True)),
                            ("text in front of the markers does not disturb", strom(vorne="Last login: irgendwas "))):
            with self.subTest(name):
                self.assertAngekommen(installieren(daten))
        zeilen = PAKET.splitlines(True)
        for name, daten in (("cut short", "".join(zeilen[: len(zeilen) // 2]).encode()),
                            ("empty", b""),
                            ("broken base64", strom().replace(b"::B64:H4sI", b"::B64:#!!!"))):
            with self.subTest(strom=name):
                a = installieren(daten)
                self.assertIn(FEHLER_ASCII, a.zeilen, "the ASCII FEHLER line: " + a.aus + a.err)
                self.assertTrue(a.fehler)
                self.assertEqual(a.url, "")
                self.assertEqual(arbeitsordner(), [], "work folder removed")


class Medien(GeraetFall):
    def test_kein_medium(self):
        self.assertFehler(installieren(), "kein USB-Stick")
        self.assertKeineReste("no medium")

    def test_nur_lesen(self):
        stick("sda1", nur_lesen=True)
        self.assertFehler(installieren(), "schreibgeschützt")
        self.assertKeineReste("read-only medium")

    def test_zu_wenig_platz(self):
        stick("sda1", groesse="1m")
        self.assertFehler(installieren(), "weniger als 2 MB")

    def test_meister_freier_platz_gewinnt(self):
        klein, gross = stick("sda1", "4m"), stick("mmcblk0p1", "24m")
        self.assertAngekommen(installieren())
        self.assertTrue(os.path.isdir(gross + "/Korvalo"))
        self.assertFalse(os.path.exists(klein + "/Korvalo"))

    def test_vorhandener_ordner_zwei_ebenen_tief(self):
        klein, gross = stick("sda1", "4m"), stick("mmcblk0p1", "24m")
        tief = os.path.join(klein, "ordner", "Korvalo")
        os.makedirs(os.path.dirname(tief))
        programm_auf_stick(os.path.dirname(tief), bauen.version_lesen())
        a = installieren()
        self.assertAngekommen(a)
        self.assertEqual(a.infos, [])
        self.assertFalse(os.path.exists(gross + "/Korvalo"), "the existing program folder is used")

    def test_programmordner_auf_nur_lesen(self):
        stick("sda1")
        ro = stick("sdb1", nur_lesen=False)
        programm_auf_stick(ro, bauen.version_lesen())
        subprocess.run(["mount", "-o", "remount,ro", ro], check=True)
        self.assertFehler(installieren(), "schreibgeschützt")


class Erneuern(GeraetFall):
    def test_aelter_veraendert_anderer_stand_neuer(self):
        ort = stick("sda1")
        prog = programm_auf_stick(ort, "0.80")
        os.makedirs(prog + "/sicherungen/gx")
        schreiben(prog + "/sicherungen/gx/gx_2025-01-01_1200.tgz", b"alt")
        a = installieren()
        self.assertAngekommen(a)
        self.assertTrue(any("von 0.80 auf" in i for i in a.infos), "older program: updated: %r" % a.infos)
        self.assertEqual(lesen(prog + "/sicherungen/gx/gx_2025-01-01_1200.tgz"), b"alt", "older program: backups kept")
        self.assertTrue(lesen(prog + "/VERSION", "r").startswith(bauen.version_lesen() + "\n"),
                        "older program: new version on the stick")
        self.assertEqual([n for n in os.listdir(ort) if n.startswith(".Korvalo")], [], "no swap folders left")

        with open(prog + "/korvalo.zip", "r+b") as f:
            f.seek(100)
            f.write(b"X")
        a = installieren()
        self.assertAngekommen(a)
        self.assertTrue(any("verändert" in i for i in a.infos), "altered program: replaced: %r" % a.infos)
        roh = paket_entpacken(PAKET)
        self.assertEqual(summe(lesen(prog + "/korvalo.zip")), summe(roh["Korvalo/korvalo.zip"]),
                         "altered program: zip restored")

        schreiben(prog + "/VERSION", "%s\nstand=%s\n" % (bauen.version_lesen(), "0" * 64))
        a = installieren()
        self.assertTrue(any("anderer Stand" in i for i in a.infos),
                        "another build of the same version: replaced: %r" % a.infos)

        shutil.rmtree(prog)
        prog = programm_auf_stick(ort, "9.9")
        a = installieren()
        self.assertAngekommen(a)
        self.assertTrue(any("neuer als dieser Starter" in i for i in a.infos), "newer program: kept: %r" % a.infos)
        self.assertTrue(lesen(prog + "/VERSION", "r").startswith("9.9\n"), "newer program: kept")
        self.assertEqual(lebt(a.token)[1].get("version"), "9.9", "newer program: page reports its version")


class TauschFehlerUndReste(GeraetFall):
    def test_misslungene_kopie_und_abgebrochener_tausch(self):
        ort = stick("sda1")
        prog = programm_auf_stick(ort, "0.80")
        schreiben(os.path.join(ort, ".Korvalo-neu"), "steht im Weg")
        self.assertFehler(installieren(), "ließ sich nicht auf den Stick kopieren")
        self.assertTrue(lesen(prog + "/VERSION", "r").startswith("0.80\n"), "failed copy: old program in place")
        self.assertKeineReste("failed copy")
        os.unlink(os.path.join(ort, ".Korvalo-neu"))

        # A swap cut off after the old folder was moved aside and the backups
        # moved over: the next install puts everything together again.
        os.rename(prog, os.path.join(ort, ".Korvalo-alt"))
        neu = os.path.join(ort, ".Korvalo-neu")
        os.makedirs(neu + "/sicherungen/gx")
        schreiben(neu + "/sicherungen/gx/gx_2025-01-01_1200.tgz", b"alt")
        schreiben(neu + "/VERSION", "halb")
        a = installieren()
        self.assertAngekommen(a)
        self.assertTrue(any("von 0.80 auf" in i for i in a.infos), "cut-off swap: repaired and updated: %r" % a.infos)
        self.assertEqual(lesen(prog + "/sicherungen/gx/gx_2025-01-01_1200.tgz"), b"alt", "cut-off swap: backups kept")
        self.assertEqual([n for n in os.listdir(ort) if n.startswith(".Korvalo")], [],
                         "cut-off swap: no swap folders left")


class Beschaeftigt(GeraetFall):
    def test_beschaeftigt_dann_beenden(self):
        ort = stick("sda1")
        a = installieren()
        schreiben(ort + "/Korvalo/VERSION", "0.80\nstand=%s\n" % ("0" * 64))
        schreiben(PRIVAT + "/auftrag", "Sicherung auf den Stick")
        self.assertIs(lebt(a.token)[1]["server"]["beschaeftigt"], True, "busy: lebt says so")
        status, obj, _, _ = http("/api/beenden", a.token, {})
        self.assertEqual((status, obj["ok"]), (409, False), "busy: beenden 409")
        b = installieren()
        self.assertTrue(lesen(ort + "/Korvalo/VERSION", "r").startswith("0.80"),
                        "busy: the program on the stick is not swapped")
        self.assertTrue(any("erst erneuert" in i for i in b.infos), b.aus + b.err)
        self.assertFehler(b, "beschäftigt (Sicherung auf den Stick)")
        self.assertEqual(lebt(a.token)[0], 200, "busy: the running page stays")
        self.assertEqual(http("/")[0], 200, "busy: the running page stays, files and all")
        self.assertKeineReste("busy")
        os.unlink(PRIVAT + "/auftrag")
        pid = seite_pid()
        status, obj, _, _ = http("/api/beenden", a.token, {})
        self.assertEqual((status, obj), (200, {"ok": True}), "beenden: ok")
        self.assertTrue(warte_bis(lambda: prozess_weg(pid), 5), "beenden: the program ends")
        self.assertFalse(os.path.exists(PRIVAT + "/seite.json"), "beenden: registration removed")
        self.assertEqual([n for n in os.listdir(PRIVAT) if re.fullmatch(r"seite\.\d+", n)], [],
                         "beenden: run folder removed")


class Sperre(GeraetFall):
    def test_sperre_eines_beendeten_prozesses_wird_uebernommen(self):
        stick("sda1")
        os.makedirs(PRIVAT, 0o700)
        os.mkdir(PRIVAT + "/sperre")
        tot = subprocess.Popen(["true"])
        tot.wait()
        schreiben(PRIVAT + "/sperre/pid", str(tot.pid))
        self.assertAngekommen(installieren())
        self.assertKeineReste("lock taken over")

    @unittest.skipIf(SCHNELL, "KORVALO_TEST_SCHNELL: without the 90 s wait")
    def test_gehaltene_sperre_nach_90_s(self):
        stick("sda1")
        os.makedirs(PRIVAT, 0o700)
        wach = subprocess.Popen(["sleep", "300"])
        try:
            os.mkdir(PRIVAT + "/sperre")
            schreiben(PRIVAT + "/sperre/pid", str(wach.pid))
            start = time.monotonic()
            a = installieren()
            dauer = time.monotonic() - start
        finally:
            wach.kill()
            wach.wait()
        self.assertFehler(a, "installiert gerade ein anderer Starter")
        self.assertTrue(85 <= dauer <= 120, "held lock: FEHLER after waiting about 90 s, not %.1f s" % dauer)
        self.assertEqual(arbeitsordner(), [], "held lock: work folder removed")


class AufrufUndOrdner(GeraetFall):
    def setUp(self):
        super().setUp()
        stick("sda1")

    def test_ordnerpruefung_des_aufrufs(self):
        schreiben("/tmp/start.sh", paket_entpacken(PAKET)["Korvalo/start.sh"])
        self.addCleanup(os.unlink, "/tmp/start.sh")
        for arg in ("/tmp/x", "/tmp/korvalo-neu.", "/tmp/korvalo-neu.1/..", "/tmp/korvalo-neu.a/b",
                    "/tmp/korvalo-neu...", "tmp/korvalo-neu.1"):
            with self.subTest("the folder check refuses", arg=arg):
                if arg.startswith("/tmp/korvalo-neu.") and "/" not in arg[len("/tmp/korvalo-neu."):]:
                    os.makedirs(arg, exist_ok=True)
                r = sh("sh /tmp/start.sh --installieren '%s'" % arg)
                self.assertEqual(r.stdout, "FEHLER=Aufruf: --installieren /tmp/korvalo-neu.…\n", r.stderr)
        self.assertTrue(os.path.isdir("/tmp/korvalo-neu..."), "the folder check deletes nothing")
        self.assertTrue(os.path.isdir("/tmp/korvalo-neu."), "the folder check deletes nothing")

    def test_privater_ordner_als_verweis(self):
        os.makedirs("/tmp/woanders", 0o700)
        os.symlink("/tmp/woanders", PRIVAT)
        self.addCleanup(shutil.rmtree, "/tmp/woanders", True)
        self.assertFehler(installieren(), "nicht sicher")
        self.assertEqual(arbeitsordner(), [], "private folder as a link: work folder removed")
        self.assertEqual(os.listdir("/tmp/woanders"), [], "private folder as a link: link target untouched")

    def test_privater_ordner_offen_wird_0700(self):
        os.makedirs(PRIVAT, 0o755)
        os.chmod(PRIVAT, 0o755)
        self.assertAngekommen(installieren())
        self.assertEqual(oct(os.stat(PRIVAT).st_mode & 0o777), oct(0o700))

    def test_ohne_python3(self):
        # A shell without python3 on the path, as on a device with old firmware.
        os.makedirs("/tmp/ohnepy")
        self.addCleanup(shutil.rmtree, "/tmp/ohnepy")
        for t in ("sh", "rm", "mkdir", "tr", "sed", "base64", "tar", "gzip", "test", "cat", "dirname"):
            os.symlink(shutil.which(t), "/tmp/ohnepy/" + t)
        self.assertFehler(installieren(env={"PATH": "/tmp/ohnepy"}), "python3")
        self.assertEqual(arbeitsordner(), [], "without python3: work folder removed")


class PaketPruefungen(GeraetFall):
    def test_beschaedigte_pakete(self):
        stick("sda1")
        zip_daten = paket_entpacken(PAKET)["Korvalo/korvalo.zip"]
        with zipfile.ZipFile(io.BytesIO(zip_daten)) as z:
            dateien = {n: z.read(n) for n in z.namelist() if n != "PRUEFSUMMEN.txt"}
        kaputt = bytearray(zip_daten)
        kaputt[200] ^= 1
        falsche_summe = "".join("%s  %s\n" % ("0" * 64 if n == "korvalo.py" else summe(d), n)
                                for n, d in dateien.items())
        ohne_liste = falsche_summe.replace("0" * 64, summe(dateien["korvalo.py"]))
        faelle = [
            ("zip altered on the way", paket_mit(zip_daten=bytes(kaputt), stand=summe(zip_daten)),
             "Prüfsumme von korvalo.zip"),
            ("unsafe name", paket_mit(zip_daten=zip_aus(dict(dateien, **{"../boese": b"x"}))),
             "unzulässige Dateinamen"),
            ("name in a folder", paket_mit(zip_daten=zip_aus(dict(dateien, **{"a/b": b"x"}))),
             "unzulässige Dateinamen"),
            ("hidden name", paket_mit(zip_daten=zip_aus(dict(dateien, **{".x": b"x"}))), "unzulässige Dateinamen"),
            ("file with a wrong checksum", paket_mit(zip_daten=zip_aus(dateien, falsche_summe)),
             "Prüfsumme von korvalo.py"),
            ("file missing from the list", paket_mit(zip_daten=zip_aus(dict(dateien, extra=b"x"), ohne_liste)),
             "Dateiliste"),
            ("no installieren.sh",
             paket_mit(zip_daten=zip_aus({n: d for n, d in dateien.items() if n != "installieren.sh"})), "Dateiliste"),
        ]
        for name, paket, text in faelle:
            with self.subTest(name):
                self.assertFehler(installieren(strom(paket)), text)
                self.assertFalse(os.path.exists(MEDIEN + "/sda1/Korvalo"), "nothing on the stick")
                self.assertKeineReste(name)


class Adresse(GeraetFall):
    def setUp(self):
        super().setUp()
        stick("sda1")

    def test_adresse_aus_der_sitzung(self):
        faelle = [
            ("IPv4 session", "10.1.1.1 5000 192.168.5.9 22", "192.168.5.9"),
            ("IPv4 mapped into IPv6", "::ffff:10.1.1.1 5000 ::ffff:192.168.5.9 22", "192.168.5.9"),
            ("IPv6 session without IPv4", "fd00::1 5000 fd00::9 22", "[fd00::9]"),
        ]
        for name, verbindung, host in faelle:
            with self.subTest(name):
                a = installieren(env={"SSH_CONNECTION": verbindung})
                self.assertRegex(a.url, r"^http://%s:8099/#[0-9a-f]{32}$" % re.escape(host), a.aus + a.err)

    def test_ipv6_sitzung_nimmt_die_erste_globale_ipv4(self):
        subprocess.run(["ip", "addr", "add", "192.168.77.5/24", "dev", "lo"], check=True)
        try:
            a = installieren(env={"SSH_CONNECTION": "fd00::1 5000 fd00::9 22"})
        finally:
            subprocess.run(["ip", "addr", "del", "192.168.77.5/24", "dev", "lo"])
        self.assertTrue(a.url.startswith("http://192.168.77.5:8099/#"), a.url)

    def test_port_auf_dem_geraet(self):
        os.makedirs("/data/korvalo", exist_ok=True)
        schreiben("/data/korvalo/port", "8123\n")
        a = installieren()
        self.assertTrue(a.url.startswith("http://127.0.0.1:8123/#"), a.url)
        self.assertEqual(lebt(a.url.rpartition("#")[2], 8123)[0], 200, "the page answers on the set port")


class Sicherung(GeraetFall):
    def test_sicherung_anlegen_holen_und_pfade(self):
        ort = stick("sda1")
        t = installieren().token
        os.makedirs("/data/conf")
        schreiben("/data/conf/settings.xml", "<einstellungen/>")
        self.assertEqual(http("/api/sicherung", None, {})[0], 403, "backup without token")
        status, obj, _, _ = http("/api/sicherung", t, {})
        self.assertEqual((status, obj["ok"]), (200, True), "backup started")
        self.assertTrue(warte_bis(lambda: lebt(t)[1]["server"]["beschaeftigt"] is False, 30), "backup finishes")
        liste = http("/api/stand", t)[1]["sicherungen"]
        self.assertEqual(len(liste), 1, "backup listed for the archive: %r" % liste)
        self.assertRegex(liste[0]["o"], r"^[a-z0-9-]{1,32}$")
        self.assertRegex(liste[0]["n"], r"^[a-z0-9-]{1,40}_\d{4}-\d\d-\d\d_\d{4}(\d\d)?\.tgz$")
        self.assertIsInstance(liste[0]["z"], int)
        self.assertIs(liste[0]["w"], False)
        d = liste[0]["o"] + "/" + liste[0]["n"]
        status, _, _, roh = http("/api/sicherung?d=" + d, t)
        self.assertEqual(status, 200, "backup file fetched")
        with tarfile.open(fileobj=io.BytesIO(roh), mode="r:gz") as tar:
            self.assertEqual(tar.extractfile("data/conf/settings.xml").read(), b"<einstellungen/>",
                             "the backup holds the data folder")
        self.assertTrue(os.path.isfile(os.path.join(ort, "Korvalo", "sicherungen", d)),
                        "backup file lies in the program folder on the stick")
        for falsch in ("../x/" + liste[0]["n"], liste[0]["o"] + "/../../VERSION", liste[0]["o"] + "/x.tgz"):
            with self.subTest("backup fetch refuses", d=falsch):
                self.assertEqual(http("/api/sicherung?d=" + falsch, t)[0], 400)
        schreiben(PRIVAT + "/auftrag", "Sicherung auf den Stick")
        status, obj, _, _ = http("/api/sicherung?d=" + d, t)
        self.assertEqual((status, obj["fehler"]), (409, "beschaeftigt"), "backup fetch while busy")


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


class SeiteImBrowser(GeraetFall):
    """The device page in a frame of a loopback page, as the launcher shows it."""

    def test_rahmen_spricht_mit_der_seite(self):
        import threading
        from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
        chromium = shutil.which("chromium") or shutil.which("chromium-browser")
        self.assertTrue(chromium, "chromium present for the page test")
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
            r = subprocess.run([chromium, "--headless", "--no-sandbox", "--disable-gpu",
                                "--user-data-dir=/tmp/chromium", "--virtual-time-budget=15000", "--dump-dom",
                                "http://127.0.0.1:8124/"], capture_output=True, text=True, timeout=120)
        finally:
            server.shutdown()
            server.server_close()
        m = re.search(r'<pre id="log">(.*?)</pre>', r.stdout, re.S)
        log = json.loads(m.group(1).replace("&quot;", '"')) if m else []
        arten = [(e["von"], e["art"]) for e in log]
        self.assertIn(("falsch", "zugang"), arten, "frame with a void token: zugang; " + r.stderr[-2000:])
        ok = next((e for e in log if e["von"] == "gut" and e["art"] == "ok"), None)
        self.assertIsNotNone(ok, arten)
        self.assertEqual({"gx", "art", "instanz", "name", "version"} - set(ok["felder"]), set(),
                         "frame: ok with instanz, name, version")
        stand = next((e for e in log if e["art"] == "schluessel-stand"), None)
        self.assertIsNotNone(stand, arten)
        self.assertEqual({"portalId", "gxName", "pcs", "max", "belegt", "offen"} - set(stand["felder"]), set(),
                         "frame: schluessel-stand")
        liste = next((e for e in log if e["art"] == "archiv-liste"), None)
        self.assertIsNotNone(liste, arten)
        self.assertEqual(liste["anzahl"], 1, "frame: archiv-liste with the backup")
        daten = next((e for e in log if e["art"] == "archiv-daten"), None)
        self.assertIsNotNone(daten, arten)
        self.assertEqual((daten["id"], daten["fehler"]), ("a1", ""), "frame: archiv-daten")
        self.assertGreater(daten["laenge"] or 0, 100, "frame: archiv-daten carries the file's bytes (%s)" % groesse)
        self.assertIn(("gut", "beendet"), arten, "frame: beenden answered with beendet")
        self.assertTrue(warte_bis(lambda: prozess_weg(pid), 10), "frame: beenden ended the program")


# ---------------------------------------------------------------- PC key with the install

class PcSchluessel(GeraetFall):
    def test_schluessel_mit_der_installation(self):
        stick("sda1")
        _, pub = schluessel_paar("pc1")
        a = installieren(strom(key=pub))
        self.assertAngekommen(a)
        self.assertEqual(a.schluessel, "ok", "::KEY: registered: " + a.aus)
        self.assertTrue(any("eingetragen" in i for i in a.infos), a.infos)
        zeilen = keys_zeilen()
        self.assertEqual(len(zeilen), 1, zeilen)
        self.assertTrue(zeilen[0].startswith(" ".join(pub.split()[:2]) + " korvalo-pc "), zeilen)
        self.assertEqual(oct(os.stat(KEYS).st_mode & 0o777), oct(0o600), "keys file mode")
        self.assertEqual(oct(os.stat(os.path.dirname(KEYS)).st_mode & 0o777), oct(0o700), "keys folder mode")
        a = installieren(strom(key=pub))
        self.assertEqual((a.schluessel, len(keys_zeilen())), ("ok", 1), "same key again: ok, no second line")
        for n in ("pc2", "pc3"):
            with self.subTest("PC registered", pc=n):
                self.assertEqual(installieren(strom(key=schluessel_paar(n)[1])).schluessel, "ok")
        a = installieren(strom(key=schluessel_paar("pc4")[1]))
        self.assertEqual(a.schluessel, "fehler", "fourth PC: " + a.aus)
        self.assertIn("SCHLUESSEL_VOLL=3", a.zeilen)
        self.assertAngekommen(a)
        self.assertEqual(len(keys_zeilen()), 3, "fourth PC: not in the file")
        a = installieren(strom(key="ssh-ed25519 AAAAkaputt pc"))
        self.assertEqual(a.schluessel, "fehler", "malformed key: " + a.aus)
        self.assertAngekommen(a)


# ---------------------------------------------------------------- device page ends

class SelbstEnde(GeraetFall):
    def test_ohne_nutzung(self):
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
        self.addCleanup(lambda: (p.kill(), p.wait()))
        p.stdin.write((token + "\n").encode())
        p.stdin.close()
        self.assertTrue(warte_bis(lambda: sh("ss -ltn | grep -q 8111").returncode == 0
                                  and lebt(token, 8111)[0] == 200, 10), "page up")
        self.assertTrue(warte_bis(lambda: lebt(token, 8111)[1]["server"]["endet"] == "ablauf", 8),
                        "without use: endet 'ablauf' (polls are no use)")
        self.assertEqual(p.wait(20), 0, "without use: ends by itself")
        self.assertFalse(os.path.exists(lauf), "without use: run folder removed")

    def test_medium_gezogen(self):
        ort = stick("sda1")
        a = installieren()
        pid = seite_pid()
        subprocess.run(["umount", "-l", ort], check=True)
        self.assertTrue(warte_bis(lambda: lebt(a.token)[1]["server"]["endet"] == "medium", 5),
                        "medium pulled: endet 'medium'")
        self.assertTrue(warte_bis(lambda: prozess_weg(pid), 20), "medium pulled: ends by itself")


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


class FreigabeApi(GeraetFall):
    def test_einmal_zeilen_eintragen(self):
        stick("sda1")
        t = installieren().token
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
            with self.subTest(name):
                status, obj = aufruf()
                self.assertEqual((status, (obj or {}).get("ok")), (erwartet, False), obj)
                self.assertTrue(obj.get("meldung"), obj)
        self.assertEqual(keys_zeilen(), [], "refusals change nothing")

        bis = jetzt + 7 * 86400 + 200
        status, obj = freigabe(t, "  " + k1.replace(" ", "   ") + " kommentar ", bis)
        self.assertEqual((status, obj["ok"], obj.get("bis")), (200, True, bis), obj)
        self.assertRegex(obj["nr"], r"^[0-9a-f]{8}$")
        nr = obj["nr"]
        zeile = keys_zeilen()[0]
        self.assertTrue(zeile.startswith('command="python3 /data/korvalo/schluessel.py eintragen %s",' % nr),
                        "one-time line: fixed command: " + zeile)
        optionen = zeile.split(" ssh-ed25519 ")[0]
        for o in ("no-pty", "no-port-forwarding", "no-agent-forwarding", "no-X11-forwarding"):
            self.assertIn(o, optionen, "one-time line: no terminal, no forwarding")
        self.assertIn("korvalo-freigabe nr=%s bis=%d" % (nr, bis), zeile, "one-time line: comment with number, expiry")
        self.assertEqual(oct(os.stat("/data/korvalo/schluessel.py").st_mode & 0o777), oct(0o700),
                         "registration command in /data, root only")
        status, obj = freigabe(t, k1, bis + 10)
        self.assertEqual((obj.get("nr"), obj.get("bis"), len(keys_zeilen())), (nr, bis, 1),
                         "same key again: the existing number")
        for n in ("code2", "code3"):
            with self.subTest("freigabe ok", schluessel=n):
                self.assertIs(freigabe(t, einmal_schluessel(n)[1])[1]["ok"], True)
        status, obj = freigabe(t, einmal_schluessel("code4")[1])
        self.assertEqual((obj["ok"], obj.get("art"), obj.get("belegt")), (False, "voll", 0),
                         "three open codes: voll with belegt 0")
        self.assertTrue(obj.get("meldung"), obj)

        # The keys lock held by another change: 409 "... bitte warten".
        os.mkdir(PRIVAT + "/schluessel.sperre")
        status, obj = freigabe(t, k1)
        os.rmdir(PRIVAT + "/schluessel.sperre")
        self.assertEqual(status, 409, obj)
        self.assertTrue(obj["meldung"].endswith("bitte warten"), obj)
        stand = http("/api/stand", t)[1]
        self.assertEqual((stand["offen"], stand["belegt"]), (3, 0), "stand lists open codes")


class Registrierung(GeraetFall):
    def test_registrierung_mit_einmal_zeile(self):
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
            with self.subTest("FEHLER|ungueltig, status not 0", eingabe=name):
                code, aus = registrieren(nr, eingabe)
                self.assertEqual(aus, "FEHLER|ungueltig\n")
                self.assertNotEqual(code, 0)
        self.assertEqual(keys_zeilen(), rest, "refused registrations change nothing")

        code, aus = registrieren(nr, (pc + " Büro-PC von Anna\n").encode())
        self.assertEqual((code, aus), (0, "OK|eingetragen|Büro-PC von Anna\n"))
        zeilen = keys_zeilen()
        self.assertEqual(len(zeilen), 1, "the one-time line replaced by the PC line: %r" % zeilen)
        self.assertTrue(zeilen[0].startswith(pc + " korvalo-pc "), zeilen)
        self.assertIn("Büro-PC von Anna", zeilen[0])
        self.assertNotIn("nr=", zeilen[0], "the code is used up")

        # Already registered without restrictions: OK, and the code stays open.
        nr2 = freigabe(t, einmal_schluessel("einmal2")[1])[1]["nr"]
        code, aus = registrieren(nr2, (pc + " nochmal\n").encode())
        self.assertTrue(aus.startswith("OK|eingetragen|"), aus)
        self.assertTrue(any("nr=" + nr2 in z for z in keys_zeilen()), "key already registered: the code stays")
        # A key registered with restrictions is refused.
        _, eng = einmal_schluessel("eng")
        with open(KEYS, "a") as f:
            f.write('command="true" %s eingeschraenkt\n' % eng)
        self.assertEqual(registrieren(nr2, (eng + " x\n").encode())[1], "FEHLER|ungueltig\n",
                         "key registered with restrictions")

        # Full: registered PCs plus the other open codes reach 3.
        nr3 = freigabe(t, einmal_schluessel("einmal3")[1])[1]["nr"]
        installieren(strom(key=einmal_schluessel("pcb")[1]))
        code, aus = registrieren(nr2, (einmal_schluessel("pcc")[1] + " c\n").encode())
        self.assertEqual(aus, "FEHLER|voll|2\n", "full")
        self.assertNotEqual(code, 0)

        # Expired: the clock passed "bis" (the line is edited as time would).
        text = lesen(KEYS, "r")
        bis3 = re.search(r"nr=%s bis=(\d+)" % nr3, text).group(1)
        schreiben(KEYS, text.replace("nr=%s bis=%s" % (nr3, bis3), "nr=%s bis=%d" % (nr3, time.time() - 5)))
        code, aus = registrieren(nr3, (einmal_schluessel("pcd")[1] + " d\n").encode())
        self.assertEqual(aus, "FEHLER|abgelaufen\n", "expired")
        self.assertFalse(any("nr=" + nr3 in z for z in keys_zeilen()), "expired: the line removed")
        self.assertEqual(registrieren("0badc0de", b"")[1], "FEHLER|ungueltig\n", "code no longer open")

        # The keys lock: held -> belegt after a few tries; stale (2 min) -> taken over.
        os.mkdir(PRIVAT + "/schluessel.sperre")
        start = time.monotonic()
        code, aus = registrieren(nr2, (einmal_schluessel("pce")[1] + " e\n").encode())
        dauer = time.monotonic() - start
        self.assertEqual(aus, "FEHLER|belegt\n", "lock held")
        self.assertTrue(2 < dauer < 30, "lock held: belegt after a few tries, not after %.1f s" % dauer)
        alt = time.time() - 130
        os.utime(PRIVAT + "/schluessel.sperre", (alt, alt))
        code, aus = registrieren(nr2, (pc + " f\n").encode())
        self.assertTrue(aus.startswith("OK|"), "stale lock: taken over: " + aus)
        self.assertFalse(os.path.exists(PRIVAT + "/schluessel.sperre"), "no lock left")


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
    befehl = ["ssh", "-T"] + SSH_OPTIONEN + ["-i", schluessel, "root@127.0.0.1"] + list(args)
    r = subprocess.run(befehl, input=eingabe, capture_output=True, timeout=120)
    return r.returncode, r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace")


def weiterleitung_geht(schluessel):
    """Tries a local forward to sshd's own port: True when the banner comes through."""
    befehl = ["ssh", "-N"] + SSH_OPTIONEN + ["-i", schluessel, "-L", "12345:127.0.0.1:22", "root@127.0.0.1"]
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


def sshd_beenden():
    pid = lesen("/tmp/sshd/pid", "r").strip() if os.path.exists("/tmp/sshd/pid") else ""
    if pid.isdigit():
        os.kill(int(pid), signal.SIGTERM)


class UeberSshd(GeraetFall):
    """Install and access codes through a real sshd on the loopback."""

    def setUp(self):
        super().setUp()
        shutil.rmtree("/tmp/sshd", ignore_errors=True)
        os.makedirs("/tmp/sshd", 0o700)
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", "/tmp/sshd/host"], check=True)
        schreiben("/tmp/sshd/config", SSHD_CONFIG)
        subprocess.run(["/usr/sbin/sshd", "-f", "/tmp/sshd/config"], check=True)
        self.addCleanup(sshd_beenden)

    def test_installation_und_freigabe_ueber_eine_echte_anmeldung(self):
        stick("sda1")
        pc_pfad, pc_pub = schluessel_paar("pc")
        # First connect: as a root-password login would, the install registers the PC key.
        a = installieren(strom(key=pc_pub))
        self.assertEqual(a.schluessel, "ok", "PC key registered: " + a.aus)
        code, aus, err = ssh(pc_pfad, FERN, eingabe=strom())
        b = antwort(aus, err)
        self.assertTrue(b.token, "install over a real login answers URL: " + aus + err)
        self.assertEqual(b.url, "http://127.0.0.1:8099/#" + b.token, "page address from the session's address")

        einmal_pfad, einmal = einmal_schluessel("einmal")
        nr = freigabe(b.token, einmal)[1]["nr"]
        neu_pfad, neu_pub = schluessel_paar("neuer-pc")
        zeile = " ".join(neu_pub.split()[:2]) + " neuer-pc@buero\n"
        code, aus, err = ssh(einmal_pfad, "id", eingabe=b"x\n")
        self.assertNotIn("uid=", aus, "the one-time key runs only its command")
        self.assertTrue(aus.startswith("FEHLER|"), aus + err)
        code, aus, err = ssh(einmal_pfad, "-t", "-t", eingabe=zeile.encode())
        self.assertIn("PTY allocation request failed", err, "no terminal for the one-time key")
        self.assertFalse(weiterleitung_geht(einmal_pfad), "no port forwarding for the one-time key")
        self.assertEqual(freigabe(b.token, einmal)[1]["nr"], nr, "code still open after the refused attempts")
        code, aus, err = ssh(einmal_pfad, eingabe=zeile.encode())
        self.assertEqual((code, aus.strip()), (0, "OK|eingetragen|neuer-pc@buero"), err)
        code, aus, err = ssh(einmal_pfad, eingabe=zeile.encode())
        self.assertIn("Permission denied", err, "the used code is refused by ssh")
        code, aus, err = ssh(neu_pfad, "echo drin")
        self.assertEqual(aus.strip(), "drin", "the new PC logs in with its own key: " + err)


if __name__ == "__main__":
    unittest.main()
