#!/usr/bin/env python3
"""The device program's side of own PCs, open codes and ★ marks: offered keys
registered within the place limit, codes withdrawn, backups marked. Runs on
a keys file and a backup folder in a temporary folder; needs no root.

    python3 -m unittest package/test_archiv.py
"""

import argparse
import base64
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "geraet", "programm"))
import angebot  # noqa: E402
import korvalo  # noqa: E402
import schluessel  # noqa: E402

JETZT = 1_800_000_000


def ed(nr):
    blob = b"\x00\x00\x00\x0bssh-ed25519\x00\x00\x00\x20" + bytes([nr]) * 32
    return "ssh-ed25519 " + base64.b64encode(blob).decode()


def ecdsa(nr):
    typ = b"ecdsa-sha2-nistp256"
    blob = len(typ).to_bytes(4, "big") + typ + b"\x00\x00\x00\x08nistp256" + bytes([nr]) * 65
    return "ecdsa-sha2-nistp256 " + base64.b64encode(blob).decode()


class MitOrdner(unittest.TestCase):
    def setUp(self):
        self.ordner = tempfile.mkdtemp(prefix="kvl-archiv-test-")
        self.alt = (schluessel.SCHLUESSEL_DATEI, schluessel.PRIVAT, schluessel.SPERRE)
        schluessel.SCHLUESSEL_DATEI = os.path.join(self.ordner, "ssh", "authorized_keys")
        schluessel.PRIVAT = os.path.join(self.ordner, "privat")
        schluessel.SPERRE = schluessel.PRIVAT + "/schluessel.sperre"

    def tearDown(self):
        schluessel.SCHLUESSEL_DATEI, schluessel.PRIVAT, schluessel.SPERRE = self.alt
        shutil.rmtree(self.ordner)

    def zeilen(self, *zeilen):
        os.makedirs(os.path.dirname(schluessel.SCHLUESSEL_DATEI), exist_ok=True)
        with open(schluessel.SCHLUESSEL_DATEI, "w") as f:
            f.write("".join(z + "\n" for z in zeilen))

    def datei(self):
        with open(schluessel.SCHLUESSEL_DATEI) as f:
            return f.read()


class AngeboteneSchluessel(MitOrdner):
    def test_pcs_nur_mit_freiem_platz_handys_immer(self):
        fremd = "ssh-rsa AAAAB3NzaC1yc2EAAAADAQABAAABAQC fremd"  # not ours: kept byte for byte
        self.zeilen(fremd, ed(1) + " korvalo-pc 2026-01-02 Buero",
                    schluessel.code_zeile(ed(2).split()[1], "0a0b0c0d", JETZT + 3600))
        status, a = angebot.pcs_eintragen([
            {"oeffentlich": ed(3), "art": "starter", "name": "Laptop|x\x07"},
            {"oeffentlich": ed(4), "art": "starter", "name": "Zweiter"},
            {"oeffentlich": ecdsa(5), "art": "iphone", "name": ""},
            {"oeffentlich": ed(1), "art": "starter", "name": "schon da"},
        ], jetzt=JETZT)
        self.assertEqual((status, a), (200, {"ok": True, "eingetragen": 2, "voll": 1}))
        text = self.datei()
        self.assertTrue(text.startswith(fremd + "\n"))
        self.assertIn(ed(3) + " korvalo-pc ", text)
        self.assertIn(" Laptop x\n", text)
        self.assertNotIn(ed(4).split()[1], text)
        self.assertIn(ecdsa(5) + " korvalo-handy ", text)
        self.assertIn("iPhone/iPad", text)
        alle = schluessel.lesen()
        self.assertEqual([e.ist_handy for e in alle if e.ist_pc], [False, False, True])
        self.assertFalse(os.path.exists(schluessel.SPERRE))

    def test_liste_der_seite_zaehlt_handys_nicht(self):
        self.zeilen(ed(1) + " korvalo-pc 2026-01-02 Buero", ecdsa(5) + " korvalo-handy 2026-01-03 Handy")
        liste = schluessel.pcs_liste(jetzt=JETZT)
        self.assertEqual(liste["belegt"], 1)
        self.assertEqual([p["art"] for p in liste["pcs"]], ["starter", "iphone"])

    def test_falsche_formen_aendern_nichts(self):
        self.zeilen(ed(1) + " korvalo-pc 2026-01-02 Buero")
        vorher = self.datei()
        # A key whose bytes name another type, options smuggled into the line,
        # an unknown kind, no list at all, too many entries.
        typ_falsch = "ssh-rsa " + ed(3).split()[1]
        for liste in ([{"oeffentlich": typ_falsch, "art": "starter"}],
                      [{"oeffentlich": 'command="sh" ' + ed(3), "art": "starter"}],
                      [{"oeffentlich": ed(3) + "\nssh-ed25519 AAAA", "art": "starter"}],
                      [{"oeffentlich": ed(3), "art": "server"}],
                      "kein", [], [{"oeffentlich": ed(3), "art": "starter"}] * 21):
            self.assertEqual(angebot.pcs_eintragen(liste, jetzt=JETZT)[0], 400, repr(liste)[:60])
        self.assertEqual(self.datei(), vorher)


class CodeZurueckziehen(MitOrdner):
    def test_nur_der_genannte_code_geht(self):
        a = schluessel.code_zeile(ed(2).split()[1], "0a0b0c0d", JETZT + 3600)
        b = schluessel.code_zeile(ed(3).split()[1], "11223344", JETZT + 3600)
        self.zeilen(ed(1) + " korvalo-pc 2026-01-02 Buero", a, b)
        self.assertEqual(angebot.code_zurueckziehen("0a0b0c0d"), (200, {"ok": True}))
        self.assertEqual(self.datei(), ed(1) + " korvalo-pc 2026-01-02 Buero\n" + b + "\n")
        self.assertEqual(angebot.code_zurueckziehen("0a0b0c0d")[0], 404)
        self.assertEqual(angebot.code_zurueckziehen("../x")[0], 400)
        self.assertEqual(angebot.code_zurueckziehen(5)[0], 400)


class Stern(unittest.TestCase):
    def setUp(self):
        self.ordner = tempfile.mkdtemp(prefix="kvl-stern-test-")
        os.makedirs(os.path.join(self.ordner, "sicherungen", "c0ffee000001"))
        self.name = "gx_2026-12-01_0640.tgz"
        with open(os.path.join(self.ordner, "sicherungen", "c0ffee000001", self.name), "wb") as f:
            f.write(b"x")
        args = argparse.Namespace(programm=self.ordner, lauf="", port=0, ablauf_sek=60)
        self.prog = korvalo.Programm(args, "0" * 32)

    def tearDown(self):
        shutil.rmtree(self.ordner)

    def test_stern_an_und_aus_erscheint_in_der_liste(self):
        d = "c0ffee000001/" + self.name
        self.assertEqual([s["w"] for s in self.prog.sicherungen()], [False])
        self.assertTrue(self.prog.stern(d, True))
        self.assertTrue(self.prog.stern(d, True))
        self.assertEqual([s["w"] for s in self.prog.sicherungen()], [True])
        self.assertTrue(self.prog.stern(d, False))
        self.assertEqual([s["w"] for s in self.prog.sicherungen()], [False])

    def test_fremde_pfade_und_fehlende_sicherungen(self):
        for d in ("../c0ffee000001/" + self.name, "c0ffee000001/../../x_2026-12-01_0640.tgz",
                  "c0ffee000001/gx_2026-12-02_0640.tgz", "c0ffee000001", None):
            self.assertFalse(self.prog.stern(d, True), d)
        self.assertEqual(sorted(os.listdir(os.path.join(self.ordner, "sicherungen", "c0ffee000001"))), [self.name])


if __name__ == "__main__":
    unittest.main()
