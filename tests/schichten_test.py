#!/usr/bin/env python3
"""The layers point one way: grund/ includes nothing above it, and the
subsystems never include launcher/, the top. Reads every #include "..." of the
C++ folders; prints each wrong include as file:line and what it includes."""

import pathlib
import re
import sys
import unittest

WURZEL = pathlib.Path(__file__).resolve().parent.parent

# Folder -> the folders its files may include (its own always counts).
ERLAUBT = {
    "grund": set(),
    "desktop": {"grund", "desktop"},
    "ssh": {"grund", "desktop", "ssh", "package"},
    "codes": {"grund", "desktop", "ssh", "codes", "net"},
    "net": {"grund", "net"},
    "launcher": {"grund", "desktop", "ssh", "codes", "net", "launcher", "page", "package"},
}

INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]+"([^"]+)"', re.M)


def falsche_richtungen(wurzel):
    """(file, line, included) for every include that points the wrong way."""
    falsch = []
    for ordner, erlaubt in ERLAUBT.items():
        for datei in sorted((wurzel / ordner).glob("*")):
            if datei.suffix not in (".h", ".cpp", ".in"):
                continue
            text = datei.read_text(encoding="utf-8")
            for treffer in INCLUDE.finditer(text):
                ziel = treffer.group(1).split("/")[0]
                if ziel != ordner and ziel not in erlaubt:
                    zeile = text.count("\n", 0, treffer.start()) + 1
                    falsch.append((f"{ordner}/{datei.name}", zeile, treffer.group(1)))
    return falsch


class Schichten(unittest.TestCase):
    def test_includes_zeigen_nach_unten(self):
        self.assertEqual(falsche_richtungen(WURZEL), [])

    def test_erkennt_falsche_richtung(self):
        # A copy of the rule against a made-up tree: the check itself must bite.
        import tempfile
        with tempfile.TemporaryDirectory() as t:
            baum = pathlib.Path(t)
            for ordner in ERLAUBT:
                (baum / ordner).mkdir()
            (baum / "grund" / "a.h").write_text('#include "grund/b.h"\n#include "launcher/c.h"\n')
            (baum / "net" / "d.cpp").write_text('\n#include "launcher/starter.h"\n')
            (baum / "launcher" / "e.cpp").write_text('#include "net/d.h"\n')
            self.assertEqual(falsche_richtungen(baum),
                             [("grund/a.h", 2, "launcher/c.h"), ("net/d.cpp", 2, "launcher/starter.h")])


if __name__ == "__main__":
    sys.exit(unittest.main())
