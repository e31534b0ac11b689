#!/usr/bin/env python3
"""What the launcher page's watch reads from the device program, against the
program running inside a simulated GX device (sim/gx, needs root): the fields
of /api/lebt, the idle end, the restore with a new instance and the reboot it
asks the device for. The restore's member check runs without a device.

    python3 -m unittest package/test_wache.py
"""

import os
import secrets
import sys
import tarfile
import time
import unittest

from test_basis import PROGRAMM, GxGeraet, anfrage, warte_bis

STICK = "/run/media/sda1/Korvalo"

sys.path.insert(0, PROGRAMM)
import korvalo  # noqa: E402


class Geraet(GxGeraet):
    """A simulated GX device with the device program on its stick."""

    def __init__(self, ablauf_sek):
        super().__init__("--neustart-pause", "2")
        try:
            self.programm_starten(ablauf_sek)
        except BaseException:
            self.stop()
            raise

    def programm_starten(self, ablauf_sek):
        self.basis = "http://%s:8099" % self.ip
        self.token = secrets.token_hex(16)
        self.exe("mkdir -p %s /data/korvalo && echo gx-test > /data/korvalo/marke" % STICK)
        for n in ("korvalo.py", "schluessel.py", "angebot.py", "seite.html"):
            with open(os.path.join(PROGRAMM, n), "rb") as f:
                self.exe("cat > %s/%s" % (STICK, n), eingabe=f.read())
        self.ablauf_sek = ablauf_sek
        self.starten()

    def starten(self):
        self.exe("echo %s | setsid python3 %s/korvalo.py --programm %s --port 8099 --ablauf-sek %d "
                 ">/tmp/seite.log 2>&1 &" % (self.token, STICK, STICK, self.ablauf_sek))
        if not warte_bis(lambda: self.lebt()[0] == 200, 20):
            raise RuntimeError("Geräteseite startet nicht: " + self.exe("cat /tmp/seite.log"))

    def exe(self, befehl, eingabe=None):
        return self.exec(befehl, eingabe, text=False, check=True).stdout.decode()

    def anfrage(self, pfad, koerper=None, mit_token=True):
        try:
            status, obj, _, _ = anfrage(self.basis + pfad, koerper, {"X-Token": self.token} if mit_token else {}, 3)
        except OSError:
            return 0, {}
        return status, obj if obj is not None else {}

    def lebt(self, token=None, poll=True):
        return self.anfrage("/api/lebt?t=%s%s" % (token or self.token, "&poll=1" if poll else ""), mit_token=False)

    def sichern(self):
        """Makes a backup of /data on the stick; its "ORDNER/NAME"."""
        if self.anfrage("/api/sicherung", {})[0] != 200:
            raise RuntimeError("Sicherung startet nicht")
        if not warte_bis(lambda: not self.lebt()[1]["server"]["beschaeftigt"], 30):
            raise RuntimeError("Sicherung endet nicht")
        d = self.anfrage("/api/stand")[1]["sicherungen"][0]
        return d["o"] + "/" + d["n"]

    def neu_gestartet(self):
        """True once the device's sshd runs again after a reboot."""
        return warte_bis(lambda: self.exec("test -n \"$(pgrep -x sshd)\"").returncode == 0, 30)


class MitGeraet(unittest.TestCase):
    """One simulated device with the program running for the whole class."""
    ABLAUF_SEK = 600

    @classmethod
    def setUpClass(cls):
        cls.g = Geraet(ablauf_sek=cls.ABLAUF_SEK)
        cls.addClassCleanup(cls.g.stop)


class LebtUndAblauf(MitGeraet):
    """/api/lebt as the watch reads it, and the program's end for lack of use."""
    ABLAUF_SEK = 8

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


class WiederherstellenUndNeustart(MitGeraet):
    """A restore starts the program again with a new instance and the same
    token; a reboot request reboots the device, and the program stays away."""

    def test_wiederherstellen_dann_neustart(self):
        g = self.g
        instanz = g.lebt()[1]["server"]["instanz"]
        d = g.sichern()
        g.exe("echo geaendert > /data/korvalo/marke")

        for falsch in ("../x", d.split("/")[0] + "/nicht_da_2026-01-01_1200.tgz", ""):
            self.assertNotEqual(g.anfrage("/api/wiederherstellen", {"d": falsch})[0], 200, falsch)
        self.assertEqual(g.anfrage("/api/wiederherstellen", {"d": d}), (200, {"ok": True}))
        self.assertTrue(warte_bis(lambda: g.lebt()[0] == 0, 15), "silent while the device restarts")
        neu = warte_bis(lambda: g.lebt()[1].get("server", {}).get("instanz"), 20)
        self.assertTrue(neu, "back with the same token")
        self.assertNotEqual(neu, instanz)
        self.assertEqual(g.exe("cat /data/korvalo/marke").strip(), "gx-test", "the backup's data")

        self.assertEqual(g.anfrage("/api/neustart", {}), (200, {"ok": True}))
        self.assertTrue(warte_bis(lambda: g.lebt()[0] == 0, 10), "rebooting")
        # Back when sshd answers again; the program is not started by the reboot.
        self.assertTrue(g.neu_gestartet())
        time.sleep(1)
        self.assertEqual(g.lebt()[0], 0)
        self.assertEqual(g.exe("pgrep -f '[k]orvalo[.]py' || true").strip(), "")


class FesteAdresseUndFirmware(MitGeraet):
    """A backup that carries a fixed address moves the device there, and the
    page learns the address; the firmware actions reboot the device."""

    def test_feste_adresse_aus_der_sicherung(self):
        g = self.g
        alt = g.daten["ADRESSE"]
        neu = alt.rsplit(".", 1)[0] + ".77"
        self.assertEqual(g.anfrage("/api/stand")[1]["festeIp"], "")
        g.exe("mkdir -p /data/conf && printf '{\"ipv4\": \"%s\", \"praefix\": 24}' > /data/conf/netz.json" % neu)
        self.assertEqual(g.anfrage("/api/stand")[1]["festeIp"], "", "a setting the device has not taken")
        d = g.sichern()
        g.exe("rm -r /data/conf")

        self.assertEqual(g.anfrage("/api/wiederherstellen", {"d": d})[0], 200)
        # The old address still answers for a while, with the new one reported.
        self.assertTrue(warte_bis(lambda: g.anfrage("/api/stand")[1].get("festeIp") == neu, 20),
                        g.exe("cat /tmp/seite.log; ip -o -4 addr"))
        g.basis = "http://%s:8099" % neu
        self.assertEqual(g.anfrage("/api/stand")[1]["festeIp"], neu)
        self.assertTrue(warte_bis(lambda: neu + "/24" in g.exe("ip -o -4 addr show dev eth0")
                                  and alt + "/" not in g.exe("ip -o -4 addr show dev eth0"), 40),
                        "the old address goes")
        self.assertEqual(g.lebt()[0], 200)

    def test_firmware_aktionen(self):
        g = self.g
        stand = g.anfrage("/api/stand")[1]
        self.assertEqual(stand["firmware"], {"abbild": "", "umschalten": True})
        for art, status in (("firmware", 400), ("kaputt", 400), (5, 400)):
            with self.subTest(art=art):
                self.assertEqual(g.anfrage("/api/neustart", {"art": art})[0], status)
        self.assertFalse(g.lebt()[1]["server"]["beschaeftigt"], "a refused action claims no job")

        g.exe("mkdir -p %s/firmware && echo abbild > %s/firmware/gx-3.50.swu" % (STICK, STICK))
        self.assertEqual(g.anfrage("/api/stand")[1]["firmware"]["abbild"], "gx-3.50.swu")
        for art in ("firmware", "firmware-umschalten"):
            with self.subTest(art=art):
                self.assertEqual(g.anfrage("/api/neustart", {"art": art}), (200, {"ok": True}))
                self.assertTrue(warte_bis(lambda: g.lebt()[0] == 0, 10), "rebooting")
                self.assertTrue(g.neu_gestartet())
                # The program comes back only when started again.
                g.starten()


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
