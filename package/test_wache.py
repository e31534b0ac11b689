#!/usr/bin/env python3
"""What the launcher page's watch reads from the device program, against the
program running inside a simulated GX device (sim/gx, needs root): the fields
of /api/lebt, the idle end, the restore with a new instance and the reboot it
asks the device for. The restore's member check runs without a device.

    python3 -m unittest package/test_wache.py
"""

import json
import os
import secrets
import subprocess
import sys
import tarfile
import time
import unittest
import urllib.error
import urllib.request

HIER = os.path.dirname(os.path.abspath(__file__))
PROGRAMM = os.path.join(HIER, "geraet", "programm")
GX = os.path.join(HIER, "..", "sim", "gx")
STICK = "/run/media/sda1/Korvalo"

sys.path.insert(0, PROGRAMM)
sys.dont_write_bytecode = True
import korvalo  # noqa: E402


def warte_bis(bedingung, sek):
    ende = time.monotonic() + sek
    while time.monotonic() < ende:
        wert = bedingung()
        if wert:
            return wert
        time.sleep(0.2)
    return bedingung()


class Geraet:
    """A simulated GX device with the device program on its stick."""

    def __init__(self, ablauf_sek):
        aus = subprocess.run([GX, "start", "--besitzer", str(os.getpid()), "--neustart-pause", "2"],
                             capture_output=True, text=True, check=True).stdout
        self.daten = dict(z.split("=", 1) for z in aus.splitlines() if "=" in z)
        self.name = self.daten["NAME"]
        self.basis = "http://%s:8099" % self.daten["ADRESSE"]
        self.token = secrets.token_hex(16)
        self.exe("mkdir -p %s /data/korvalo && echo gx-test > /data/korvalo/marke" % STICK)
        for n in ("korvalo.py", "schluessel.py", "angebot.py", "seite.html"):
            with open(os.path.join(PROGRAMM, n), "rb") as f:
                self.exe("cat > %s/%s" % (STICK, n), eingabe=f.read())
        self.exe("echo %s | setsid python3 %s/korvalo.py --programm %s --port 8099 --ablauf-sek %d "
                 ">/tmp/seite.log 2>&1 &" % (self.token, STICK, STICK, ablauf_sek))
        if not warte_bis(lambda: self.lebt()[0] == 200, 20):
            raise RuntimeError("Geräteseite startet nicht: " + self.exe("cat /tmp/seite.log"))

    def exe(self, befehl, eingabe=None):
        return subprocess.run([GX, "exec", self.name, "--", "sh", "-c", befehl], input=eingabe,
                              capture_output=True, check=True).stdout.decode()

    def anfrage(self, pfad, koerper=None, mit_token=True):
        kopf = {"X-Token": self.token} if mit_token else {}
        daten = None
        if koerper is not None:
            kopf["Content-Type"] = "application/json"
            daten = json.dumps(koerper).encode()
        try:
            with urllib.request.urlopen(urllib.request.Request(self.basis + pfad, data=daten, headers=kopf),
                                        timeout=3) as a:
                return a.status, json.loads(a.read())
        except urllib.error.HTTPError as f:
            return f.code, json.loads(f.read() or b"{}")
        except OSError:
            return 0, {}

    def lebt(self, token=None, poll=True):
        return self.anfrage("/api/lebt?t=%s%s" % (token or self.token, "&poll=1" if poll else ""), mit_token=False)

    def stoppen(self):
        subprocess.run([GX, "stop", self.name], capture_output=True)


class LebtUndAblauf(unittest.TestCase):
    """/api/lebt as the watch reads it, and the program's end for lack of use."""

    @classmethod
    def setUpClass(cls):
        cls.g = Geraet(ablauf_sek=8)

    @classmethod
    def tearDownClass(cls):
        cls.g.stoppen()

    def test_felder_poll_token_und_ablauf(self):
        status, d = self.g.lebt()
        self.assertEqual(status, 200)
        self.assertIs(d["ok"], True)
        self.assertEqual(d["NAME"], "gx-" + self.g.name)
        self.assertRegex(d["ID"], r"^[0-9a-f]{12}$")
        s = d["server"]
        self.assertEqual(set(s), {"instanz", "endet", "beschaeftigt", "ablaufMin", "ruheSek"})
        self.assertRegex(s["instanz"], r"^[0-9a-f]{16}$")
        self.assertEqual((s["endet"], s["beschaeftigt"], s["ablaufMin"]), ("", False, 1))

        self.assertEqual(self.g.lebt(token="0" * 32)[0], 403, "void token")
        time.sleep(2.2)
        self.assertGreaterEqual(self.g.lebt()[1]["server"]["ruheSek"], 2, "a poll is no use")
        self.g.lebt(poll=False)
        self.assertLessEqual(self.g.lebt()[1]["server"]["ruheSek"], 1, "a plain call is use")

        # Eight seconds without use: the program reports its end, then goes.
        ende = warte_bis(lambda: self.g.lebt()[1].get("server", {}).get("endet") == "ablauf", 15)
        self.assertTrue(ende, "endet = ablauf")
        self.assertIs(self.g.lebt()[1]["server"]["beschaeftigt"], False)
        self.assertTrue(warte_bis(lambda: self.g.lebt()[0] == 0, 20), "the program ended")


class WiederherstellenUndNeustart(unittest.TestCase):
    """A restore starts the program again with a new instance and the same
    token; a reboot request reboots the device, and the program stays away."""

    @classmethod
    def setUpClass(cls):
        cls.g = Geraet(ablauf_sek=600)

    @classmethod
    def tearDownClass(cls):
        cls.g.stoppen()

    def test_wiederherstellen_dann_neustart(self):
        g = self.g
        instanz = g.lebt()[1]["server"]["instanz"]
        self.assertEqual(g.anfrage("/api/sicherung", {})[0], 200)
        self.assertTrue(warte_bis(lambda: not g.lebt()[1]["server"]["beschaeftigt"], 30))
        sicherung = g.anfrage("/api/stand")[1]["sicherungen"][0]
        g.exe("echo geaendert > /data/korvalo/marke")

        for falsch in ("../x", sicherung["o"] + "/nicht_da_2026-01-01_1200.tgz", ""):
            self.assertNotEqual(g.anfrage("/api/wiederherstellen", {"d": falsch})[0], 200, falsch)
        d = sicherung["o"] + "/" + sicherung["n"]
        self.assertEqual(g.anfrage("/api/wiederherstellen", {"d": d}), (200, {"ok": True}))
        self.assertTrue(warte_bis(lambda: g.lebt()[0] == 0, 15), "silent while the device restarts")
        neu = warte_bis(lambda: g.lebt()[1].get("server", {}).get("instanz"), 20)
        self.assertTrue(neu, "back with the same token")
        self.assertNotEqual(neu, instanz)
        self.assertEqual(g.exe("cat /data/korvalo/marke").strip(), "gx-test", "the backup's data")

        self.assertEqual(g.anfrage("/api/neustart", {}), (200, {"ok": True}))
        self.assertTrue(warte_bis(lambda: g.lebt()[0] == 0, 10), "rebooting")
        # Back when sshd answers again; the program is not started by the reboot.
        self.assertTrue(warte_bis(lambda: subprocess.run(
            [GX, "exec", g.name, "--", "sh", "-c", "test -n \"$(pgrep -x sshd)\""]).returncode == 0, 30))
        time.sleep(1)
        self.assertEqual(g.lebt()[0], 0)
        self.assertEqual(g.exe("pgrep -f '[k]orvalo[.]py' || true").strip(), "")


class SicherungsGlieder(unittest.TestCase):
    """Only members below data/ without a way out are restored."""

    def test_tabelle(self):
        def glied(name, art=tarfile.REGTYPE, ziel=""):
            t = tarfile.TarInfo(name)
            t.type = art
            t.linkname = ziel
            return t

        faelle = [
            (glied("data/a.txt"), True),
            (glied("data/conf", tarfile.DIRTYPE), True),
            (glied("data/l", tarfile.SYMTYPE, "a.txt"), True),
            (glied("data"), False),
            (glied("data/"), False),
            (glied("/data/a"), False),
            (glied("etc/passwd"), False),
            (glied("data/../etc/passwd"), False),
            (glied("data/l", tarfile.SYMTYPE, "/etc/shadow"), False),
            (glied("data/l", tarfile.SYMTYPE, "../../etc"), False),
            (glied("data/h", tarfile.LNKTYPE, "data/a.txt"), False),
            (glied("data/dev", tarfile.CHRTYPE), False),
        ]
        for g, erwartet in faelle:
            with self.subTest(name=g.name, art=g.type):
                self.assertIs(korvalo._unter_data(g), erwartet)


if __name__ == "__main__":
    unittest.main()
