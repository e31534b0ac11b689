#!/usr/bin/env python3
"""Access codes end to end: real launchers, the real ssh, the device program
and simulated GX devices (sim/gx). Each PC is a launcher in its own mount
namespace with a private home folder (sim/pc), so each has its own .ssh.

PC 1 logs in by password once and registers its key, then issues codes; PC 2
redeems them and connects with a key of its own; PC 3 is fresh. Each test
class starts its own devices and launchers; within a class the steps build on
each other and run in the order of their names.

Needs root. Run: python3 tests/freigabe_geraet_test.py PATH/TO/korvalo [Klasse ...]"""

import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

HIER = os.path.dirname(os.path.abspath(__file__))
WURZEL = os.path.dirname(HIER)
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(WURZEL, "package"))
from test_basis import SSH_OPTIONEN, GxGeraet, anfrage, schluessel_paar  # noqa: E402

PC = os.path.join(WURZEL, "sim", "pc")
GX = os.path.join(WURZEL, "sim", "gx")
PROGRAMM = os.path.join(WURZEL, "build", "default", "korvalo")  # or the first argument
KEYS = "/data/home/root/.ssh/authorized_keys"
CODE_FORM = re.compile(r"^[2-9A-HJKMNP-Z]{4}-[2-9A-HJKMNP-Z]{4}-[2-9A-HJKMNP-Z]{4}$")
EINMAL = re.compile(r"^korvalo_freigabe_")


def freier_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Geraet(GxGeraet):
    """One simulated GX device, named after this test process."""

    def __init__(self, name, *varianten):
        super().__init__(*varianten, name="fr%d%s" % (os.getpid() % 100000, name.lower()))

    def schluessel(self):
        return self.exec("cat %s 2>/dev/null" % KEYS).stdout


class Starter:
    """A launcher as one PC: its own home (and .ssh), port and work folder."""

    def __init__(self, name, wurzel):
        self.name = name
        self.heim = os.path.join(wurzel, name)
        self.tmp = os.path.join(wurzel, name + "-tmp")
        os.makedirs(self.tmp)
        url_datei = os.path.join(self.tmp, "url.txt")
        self.protokoll = os.path.join(self.tmp, "ausgabe.txt")
        env = {"PATH": "/usr/bin:/bin", "TMPDIR": self.tmp, "KVL_KEIN_BROWSER": "1",
               "KVL_URL_DATEI": url_datei, "KVL_PORT": str(freier_port()), "KVL_SP": "de",
               "KVL_RUHE_SEK": "3600"}
        with open(self.protokoll, "wb") as aus:
            self.proc = subprocess.Popen([PC, "--heim", self.heim, "--", PROGRAMM], env=env,
                                         stdin=subprocess.DEVNULL, stdout=aus,
                                         stderr=subprocess.STDOUT)
        for _ in range(200):
            try:
                with open(url_datei) as f:
                    url = f.read()
            except OSError:
                url = ""
            m = re.match(r"^http://127\.0\.0\.1:(\d+)/#([0-9a-f]{32})\n$", url)
            if m:
                self.port, self.token = int(m.group(1)), m.group(2)
                return
            if self.proc.poll() is not None:
                break
            time.sleep(0.05)
        self.stop()
        raise RuntimeError("launcher %s did not start: %s" % (name, self.ausgabe()))

    def api(self, befehl, daten, frist=400, kopf=None):
        """POSTs `daten` (a dict as JSON, or bytes) to the launcher's /api/befehl."""
        status, obj, _, roh = anfrage("http://127.0.0.1:%d/api/%s" % (self.port, befehl), daten,
                                      dict(kopf or {}, **{"X-Token": self.token}), frist)
        if obj is None:
            raise AssertionError("/api/%s answered %d without JSON: %r" % (befehl, status, roh[:200]))
        return status, obj

    def ssh_dateien(self):
        ordner = os.path.join(self.heim, ".ssh")
        return sorted(os.listdir(ordner)) if os.path.isdir(ordner) else None

    def ausgabe(self):
        with open(self.protokoll, errors="replace") as f:
            return f.read()

    def oeffentlich(self):
        with open(os.path.join(self.heim, ".ssh", "korvalo_ed25519.pub")) as f:
            return f.read().split()[1]

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()


def eintrag(antwort, ip):
    return next((e for e in antwort.get("je", []) if e.get("ip") == ip), {})


def code_zeile(geraet, nr):
    return next((z for z in geraet.schluessel().splitlines() if "nr=%s " % nr in z), "")


def geheimnisse_in(ordner, geheim):
    """(file, secret) for every file below `ordner` that holds one of `geheim`."""
    funde = []
    for wurzel, _, dateien in os.walk(ordner):
        for name in dateien:
            pfad = os.path.join(wurzel, name)
            try:
                with open(pfad, "rb") as f:
                    inhalt = f.read()
            except OSError:
                continue
            funde += [(pfad, g) for g in geheim if g.encode() in inhalt]
    return funde


class MitGeraetenUndStartern(unittest.TestCase):
    """Starts the class's devices and launchers (PC 1, 2, 3) and ends them
    again whatever happens; PC 1 connects to the devices in VERBINDEN by
    password first. Every class ends by searching its launchers for one-time
    key files and secrets."""

    GERAETE = {}  # name -> variants of sim/gx start
    STARTER = ()
    VERBINDEN = ()  # in this order; the last stays PC 1's current connection

    @classmethod
    def setUpClass(cls):
        if cls is MitGeraetenUndStartern:
            raise unittest.SkipTest("the base of the classes below")
        cls.fehlgeschlagen = False
        cls.ausgegeben = []  # every code issued, for the final search for secrets
        cls.wurzel = tempfile.mkdtemp(prefix="kvl-freigabe-")
        cls.addClassCleanup(shutil.rmtree, cls.wurzel, True)
        cls.g = {}
        for name, varianten in cls.GERAETE.items():
            cls.g[name] = Geraet(name, *varianten)
            cls.addClassCleanup(cls.g[name].stop)
        cls.pc = {}
        for name in cls.STARTER:
            cls.pc[name] = Starter(name, cls.wurzel)
            cls.addClassCleanup(cls.starter_beenden, cls.pc[name])
        for name in cls.VERBINDEN:
            g = cls.g[name]
            status, a = cls.pc["pc1"].api("verbinden", {"ip": g.ip, "passwort": g.passwort, "schluessel": "ja"}, 330)
            if (status, a.get("ok"), a.get("schluessel")) != (200, True, "ok"):
                cls.fehlgeschlagen = True
                raise AssertionError("PC 1 connects to %s and registers its key: expected (200, True, 'ok'), got "
                                     "(%d, %r, %r): %r" % (name, status, a.get("ok"), a.get("schluessel"), a))

    @classmethod
    def starter_beenden(cls, pc):
        pc.stop()
        if cls.fehlgeschlagen:
            print("--- output of %s\n%s" % (pc.name, pc.ausgabe()), file=sys.stderr)

    def run(self, result=None):
        vorher = (len(result.failures), len(result.errors)) if result else None
        super().run(result)
        if result and (len(result.failures), len(result.errors)) != vorher:
            type(self).fehlgeschlagen = True

    def ausgeben(self, pc, geraete):
        status, a = pc.api("freigabe-mehrere", {"ips": [g.ip for g in geraete]}, 200 * len(geraete) + 30)
        self.assertEqual((status, a.get("ok")), (200, True), "freigabe-mehrere: %r" % a)
        type(self).ausgegeben.append(a["code"])
        return a

    def einloesen(self, pc, geraet, code):
        return pc.api("freigabe-einloesen", {"ip": geraet.ip, "code": code}, 330)[1]

    def test_9_nichts_bleibt_und_keine_geheimnisse(self):
        """No one-time key file left, and no root password and no access code
        in any file the launchers leave or in their output."""
        geheim = [g.passwort for g in self.g.values()]
        for code in self.ausgegeben:
            geheim += [code, code.replace("-", ""), code.lower(), code.replace("-", "").lower()]
        for name, pc in self.pc.items():
            with self.subTest(pc=name):
                dateien = pc.ssh_dateien() or []
                self.assertEqual([n for n in dateien if EINMAL.match(n)], [], "no one-time key file left")
                self.assertEqual(geheimnisse_in(pc.heim, geheim), [], "no secret in the home folder")
                self.assertEqual(geheimnisse_in(pc.tmp, geheim), [], "no secret in the temp folder or console output")


class Schluesseldatei(MitGeraetenUndStartern):
    GERAETE = {"A": ()}

    def test_1_schluesseldatei_der_pruefwerte_meldet_an(self):
        """A key file of the test-vector mode logs in to a device with the real ssh."""
        ordner = os.path.join(self.wurzel, "werte")
        os.makedirs(ordner)
        with open(os.path.join(ordner, "ein.txt"), "w") as f:
            f.write("code K7M2-PQ9X-WT3A\n")
        r = subprocess.run([PROGRAMM], env={"KVL_PRUEFWERTE": ordner, "PATH": "/usr/bin:/bin"}, timeout=30)
        self.assertEqual(r.returncode, 0, "test-vector mode ends with 0")
        with open(os.path.join(ordner, "aus.txt")) as f:
            zeile = f.read().split("|")[4]
        a = self.g["A"]
        a.exec("mkdir -p $(dirname %s) && cat >> %s" % (KEYS, KEYS), zeile + "\n")
        datei = os.path.join(ordner, "schluessel-1")
        r = subprocess.run(["ssh", "-F", "none", "-T"] + SSH_OPTIONEN + ["-o", "PreferredAuthentications=publickey",
                                                                   "-i", datei, "root@" + a.ip, "echo angemeldet"],
                           stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
        self.assertEqual(r.stdout.strip(), "angemeldet", "ssh logs in with a written key file: " + r.stderr)


class AusgebenUndEinloesen(MitGeraetenUndStartern):
    """One code for two devices and one that does not answer; PC 2 redeems it,
    then an expired code, a malformed one, a changed host key."""

    GERAETE = {"A": (), "B": (), "S": ("--still",)}
    STARTER = ("pc1", "pc2", "pc3")
    VERBINDEN = ("B", "A")
    code = None

    def test_1_ausgeben(self):
        g = self.g
        a = self.ausgeben(self.pc["pc1"], [g["A"], g["B"], g["S"]])
        type(self).code = a["code"]
        self.assertRegex(a["code"] or "", CODE_FORM, "code in display form")
        self.assertLess(abs(int(a["bis"]) - (time.time() + 604800)), 600, "bis is a week ahead, as text: %r" % a["bis"])
        for name in ("A", "B"):
            with self.subTest(geraet=name):
                e = eintrag(a, g[name].ip)
                self.assertIs(e.get("ok"), True, "issued: %r" % e)
                self.assertRegex(e.get("nr", ""), r"^[0-9a-f]{8}$")
                self.assertIn("bis=%s " % a["bis"], code_zeile(g[name], e.get("nr", "-")),
                              "one-time entry with its expiry")
                self.assertNotIn(a["code"].replace("-", ""), g[name].schluessel(), "the code itself is not there")
        e = eintrag(a, g["S"].ip)
        self.assertEqual((e.get("ok"), e.get("art")), (False, "netz"), "the silent device has its diagnosis: %r" % e)
        self.assertIn("Freigabe-Code erstellt (gilt einmal je GX-Geraet, 7 Tage).", self.pc["pc1"].ausgabe(),
                      "PC 1 printed the code line")

    def test_2_einloesen(self):
        """PC 2 redeems the code on both devices, then connects with its own key."""
        self.assertTrue(self.code, "test_1_ausgeben issued a code")
        pc2 = self.pc["pc2"]
        for name in ("A", "B"):
            with self.subTest(geraet=name):
                g = self.g[name]
                a = self.einloesen(pc2, g, self.code.lower())
                self.assertEqual((a.get("ok"), a.get("freigabe"), a.get("anmeldung")),
                                 (True, "eingetragen", "schluessel"), "PC 2 redeems: %r" % a)
                self.assertTrue(a.get("url", "").startswith("http://"), a)
                pc_zeile = re.compile(r"^ssh-ed25519 %s korvalo-pc " % re.escape(pc2.oeffentlich()), re.M)
                self.assertRegex(g.schluessel(), pc_zeile, "PC 2's key is registered as a PC")
                self.assertNotIn("korvalo-freigabe", g.schluessel(), "no one-time entry left for this code")
        self.assertEqual(set(a.get("ips", [])), {self.g["A"].ip, self.g["B"].ip}, "PC 2 remembers both devices")
        status, a = pc2.api("verbinden", {"ip": self.g["A"].ip, "passwort": "", "schluessel": ""}, 330)
        self.assertEqual((status, a.get("ok"), a.get("anmeldung")), (200, True, "schluessel"),
                         "PC 2 connects again by key, no password: %r" % a)
        self.assertIn("korvalo_ed25519", pc2.ssh_dateien(), "PC 2 has its key")
        self.assertEqual([n for n in pc2.ssh_dateien() if EINMAL.match(n)], [], "PC 2 has no one-time key file")
        a = self.einloesen(pc2, self.g["A"], self.code)
        self.assertEqual((a.get("ok"), a.get("art")), (False, "code"), "the same code again: %r" % a)

    def test_3_abgelaufen(self):
        b = self.g["B"]
        a = self.ausgeben(self.pc["pc1"], [b])
        nr = eintrag(a, b.ip)["nr"]
        b.exec("sed -i 's/ nr=%s bis=[0-9]* / nr=%s bis=1000 /' %s" % (nr, nr, KEYS))
        r = self.einloesen(self.pc["pc2"], b, a["code"])
        self.assertEqual(r.get("art"), "abgelaufen", "an expired code: %r" % r)
        self.assertEqual(code_zeile(b, nr), "", "its entry is gone from the device")

    def test_4_format(self):
        pc3 = self.pc["pc3"]
        r = self.einloesen(pc3, self.g["A"], "ABCD-2345-EFG0")
        text = "Der Code hat 12 Zeichen (Ziffern 2–9 und Buchstaben ohne I, L, O)"
        self.assertEqual((r.get("art"), r.get("meldung"), r.get("fehler")), ("format", text, text),
                         "a code with an invalid character")
        self.assertIsNone(pc3.ssh_dateien(), "no ssh ran and no key file was made (no .ssh at all)")
        self.assertNotIn("Freigabe-Code:", pc3.ausgabe(), "nothing printed about registering")

    def test_5_geaendert(self):
        # B, not A: PC 2 has restarted the device page on A since PC 1 connected
        # there, so PC 1's page address of A is stale by now. PC 2 knows B's
        # host key from redeeming there.
        self.assertTrue(self.code, "test_2_einloesen redeemed a code on B")
        a = self.ausgeben(self.pc["pc1"], [self.g["B"]])
        subprocess.run([GX, "neuer-hostschluessel", self.g["B"].name], capture_output=True, timeout=60)
        r = self.einloesen(self.pc["pc2"], self.g["B"], a["code"])
        self.assertEqual(r.get("art"), "geaendert", "a changed host key: %r" % r)

    def test_6_archiv(self):
        """PC 1 puts a device backup into its customer archive."""
        sicherung = b"\x1f\x8b" + os.urandom(4096)
        status, a = self.pc["pc1"].api("archiv-ablegen", sicherung, 60, {
            "Content-Type": "application/octet-stream", "X-Geraet": "kunde-a", "X-Datei": "gx-a_2026-12-15_1400.tgz"})
        self.assertEqual((status, a.get("ok")), (200, True), "PC 1 archives a backup: %r" % a)


class VollUndBelegt(MitGeraetenUndStartern):
    GERAETE = {"C": ()}
    STARTER = ("pc1", "pc2")
    VERBINDEN = ("C",)

    def test_1_voll_und_belegt(self):
        c, pc1, pc2 = self.g["C"], self.pc["pc1"], self.pc["pc2"]
        erster = self.ausgeben(pc1, [c])["code"]
        zweiter = self.ausgeben(pc1, [c])["code"]
        # A second PC registered by other means: now 2 PCs and 2 open codes.
        anderer = schluessel_paar(os.path.join(self.wurzel, "anderer")).split()[1]
        c.exec("cat >> %s" % KEYS, "ssh-ed25519 %s korvalo-pc 2024-01-01 anderer@pc\n" % anderer)
        r = self.einloesen(pc2, c, erster)
        self.assertEqual(r.get("art"), "voll", "a full device: %r" % r)
        self.assertIn("schon 2 PCs eingetragen", r.get("meldung", ""), "voll names its 2 PCs")
        status, a = pc1.api("freigabe-mehrere", {"ips": [c.ip]}, 230)
        self.assertEqual((status, a.get("art"), eintrag(a, c.ip).get("art")), (200, "keines", "voll"),
                         "issuing on a full device: %r" % a)
        self.assertIn("schon 2 PCs", eintrag(a, c.ip).get("meldung", ""), "issuing on a full device names 2")

        c.exec("mkdir -p -m 700 /tmp/korvalo.d && mkdir /tmp/korvalo.d/schluessel.sperre")
        r = self.einloesen(pc2, c, zweiter)
        c.exec("rmdir /tmp/korvalo.d/schluessel.sperre")
        self.assertEqual(r.get("art"), "belegt", "keys busy on the device: %r" % r)


class EingetragenNichtVerbunden(MitGeraetenUndStartern):
    GERAETE = {"D": ()}
    STARTER = ("pc1", "pc2")
    VERBINDEN = ("D",)

    def test_1_eingetragen_aber_nicht_verbunden(self):
        d, pc2 = self.g["D"], self.pc["pc2"]
        a = self.ausgeben(self.pc["pc1"], [d])
        d.exec("umount -l /run/media/sda1")  # the install has nowhere to go now
        r = self.einloesen(pc2, d, a["code"])
        self.assertEqual((r.get("ok"), r.get("freigabe")), (False, "eingetragen"),
                         "registered, connect failed: %r" % r)
        self.assertTrue(r.get("meldung", "").startswith("Dieser PC ist jetzt freigegeben"), r)
        self.assertTrue(r.get("art"), r)
        self.assertIsInstance(r.get("infos"), list)
        self.assertIn(pc2.oeffentlich(), d.schluessel(), "PC 2's key is on that device")


if __name__ == "__main__":
    if len(sys.argv) > 1 and os.path.isfile(sys.argv[1]):
        PROGRAMM = os.path.abspath(sys.argv.pop(1))
    unittest.main()
