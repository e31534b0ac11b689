#!/usr/bin/env python3
"""Every German message the launcher can send has English in the catalogue.

    python3 page/meldungen_test.py LAUNCHER

The page translates what the launcher sends (the "meldung" of a reply, the
sentences of connecting, the diagnosis, access codes, the archive and the
relay) through page/katalog_en.json. A message needs an exact entry there or
a pattern that matches it; a message built from pieces ("Keine Verbindung
zu " + adresse + ": " + grund) needs a pattern of the same shape. Exit
status 1 lists the messages without one.
"""

import json
import os
import re
import subprocess
import sys

HIER = os.path.dirname(os.path.abspath(__file__))
WURZEL = os.path.dirname(HIER)

# Where the launcher's messages come from: its sentence tables, which the
# launcher prints (KVL_MELDUNGEN), and the other literals of the C++ sources of
# these folders.
ORDNER = ["launcher", "ssh", "codes", "net"]
LUECKE = "\0"  # a piece the program fills in at run time


def tabellen_meldungen(programm):
    """The sentences of the launcher's tables as it prints them, with LUECKE
    for each "{}"."""
    aus = subprocess.run([programm], env=dict(os.environ, KVL_MELDUNGEN="1"),
                         capture_output=True, check=True).stdout.decode("utf-8")
    return {json.loads(z)["vorlage"].replace("{}", LUECKE) for z in aus.splitlines() if z}


def launcher_meldungen(programm):
    """The German messages of the launcher, with LUECKE where a value is
    filled in. Kept apart from the check: only this function knows where the
    messages come from."""
    meldungen = tabellen_meldungen(programm)
    for ordner in ORDNER:
        for name in sorted(os.listdir(os.path.join(WURZEL, ordner))):
            if re.search(r"_test\.cpp$", name) or not re.search(r"\.(cpp|h)$", name):
                continue
            with open(os.path.join(WURZEL, ordner, name), encoding="utf-8") as f:
                for kette in literal_ketten(f.read()):
                    if ist_meldung(kette):
                        meldungen.add(kette)
    return meldungen


# ---- reading the C++ sources ---------------------------------------------------

TOKEN = re.compile(r'''
    (?P<kommentar>//[^\n]*|/\*.*?\*/)
  | (?P<zeichen>'(?:\\.|[^'\\])*')
  | (?P<roh>R"(?P<trenner>[^(\s]*)\(.*?\)(?P=trenner)")
  | (?P<text>"(?:\\.|[^"\\])*")
  | (?P<wort>[A-Za-z_][A-Za-z_0-9]*(?:::[A-Za-z_][A-Za-z_0-9]*)*)
  | (?P<zahl>[0-9][0-9A-Za-z_.']*)
  | (?P<zeichen2>::|->|&&|\|\||[-+*/%<>=!&|^~?:;,.(){}\[\]#])
  | (?P<leer>\s+)
''', re.S | re.X)

ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "\\": "\\", '"': '"', "'": "'", "0": "\0"}


def entschluesseln(literal):
    innen = literal[1:-1]
    return re.sub(r"\\(x[0-9A-Fa-f]+|.)",
                  lambda m: chr(int(m.group(1)[1:], 16)) if m.group(1)[0] == "x"
                  else ESCAPES.get(m.group(1), m.group(1)), innen)


def tokens(quelle):
    aus = []
    for m in TOKEN.finditer(quelle):
        art = m.lastgroup
        if art in ("kommentar", "leer", "trenner"):
            continue
        if art == "text":
            aus.append(("text", entschluesseln(m.group())))
        elif art == "roh":
            aus.append(("roh", m.group()))
        else:
            aus.append(("sonst", m.group()))
    return aus


ENDE = {",", ";", "?", ":", "{", "}", "=", "return", "<<"}
AUF, ZU = "([{", ")]}"


def operand(ts, i, richtung):
    """The end index (exclusive, or start for richtung -1) of one operand of
    "+" from i, over balanced brackets."""
    tiefe = 0
    while 0 <= i < len(ts):
        art, t = ts[i]
        if art == "sonst":
            if t in (AUF if richtung > 0 else ZU):
                tiefe += 1
            elif t in (ZU if richtung > 0 else AUF):
                if tiefe == 0:
                    return i
                tiefe -= 1
            elif tiefe == 0 and (t in ENDE or t == "+"):
                return i
        i += richtung
    return i


# Calls whose texts never reach the page: console lines and the German and
# English pairs of the console, fatal start-up errors, searches in output.
AUSSER = {"text", "zeile", "raus", "find", "rfind"}


def ohne_tabellen(ts):
    """ts without the initialisers of the sentence tables (`Meldung name{…}`):
    those sentences come from the launcher's own output."""
    aus = []
    i = 0
    while i < len(ts):
        if ts[i] == ("sonst", "Meldung") and i + 2 < len(ts) and ts[i + 2] == ("sonst", "{"):
            tiefe = 0
            for i in range(i + 2, len(ts)):
                tiefe += {"{": 1, "}": -1}.get(ts[i][1], 0) if ts[i][0] == "sonst" else 0
                if tiefe == 0:
                    break
            i += 1
            continue
        aus.append(ts[i])
        i += 1
    return aus


def ohne_aufrufe(ts):
    """ts without the arguments of calls to AUSSER."""
    aus = []
    i = 0
    while i < len(ts):
        if ts[i][0] == "sonst" and ts[i][1] in AUSSER and ts[i + 1:i + 2] == [("sonst", "(")]:
            tiefe = 0
            for i in range(i + 1, len(ts)):
                tiefe += {"(": 1, ")": -1}.get(ts[i][1], 0) if ts[i][0] == "sonst" else 0
                if tiefe == 0:
                    break
            i += 1
            aus.append(("sonst", "aufruf"))
            continue
        aus.append(ts[i])
        i += 1
    return aus


def literal_ketten(quelle):
    """Texts joined from literals: adjacent ones and those joined by "+"
    with other values, which become LUECKE."""
    ts = ohne_aufrufe(ohne_tabellen(tokens(quelle)))
    ketten = []
    verbraucht = set()  # literals already in a chain; those in a filled-in value are not
    for i in range(len(ts)):
        if ts[i][0] != "text" or i in verbraucht:
            continue
        teile = []
        # a value in front: x + "..."
        if i > 0 and ts[i - 1] == ("sonst", "+"):
            teile.append(LUECKE)
        j = i
        while j < len(ts):
            if ts[j][0] == "text":
                teile.append(ts[j][1])
                verbraucht.add(j)
                j += 1
            elif ts[j] == ("sonst", "+") and j + 1 < len(ts) and ts[j + 1][0] == "text":
                j += 1
            elif ts[j] == ("sonst", "+"):
                teile.append(LUECKE)
                j = operand(ts, j + 1, 1)
            else:
                break
        ketten.append(re.sub(LUECKE + "+", LUECKE, "".join(teile)))
    return ketten


# Texts with blanks that are no message: names of files, folders and keys,
# the page's security header, regular expressions, details that stay inside.
KEINE_MELDUNG = re.compile("|".join([
    r"Korvalo Kundenarchiv$", r"korvalo ", r"default-src ", r"\(\?",
    r"ungültige Adresse " + LUECKE + "$", r"keine Antwort innerhalb der Frist$",
]))


def ist_meldung(text):
    """German prose for the page: a word of three letters or more and a
    blank; no protocol line, command line, console line (those start with a
    blank) or any of KEINE_MELDUNG."""
    if not re.search(r"[A-Za-zÄÖÜäöüß]{3}", text) or " " not in text.strip(LUECKE):
        return False
    if text.startswith((" ", LUECKE + " ")) or "\n" in text or "|" in text:
        return False
    return not re.search(r"^(-|/c |ssh-|http)|=|\\", text) and not KEINE_MELDUNG.match(text)


# ---- the catalogue ---------------------------------------------------------------


def normal(text):
    return re.sub(r"\s+", " ", text).strip()


def katalog():
    with open(os.path.join(HIER, "katalog_en.json"), encoding="utf-8") as f:
        k = json.load(f)
    return set(k["fest"]), [de for de, _ in k["muster"]]


PLATZHALTER = re.compile(r"\{\d[zw]?\}")


def abgedeckt(meldung, fest, muster):
    text = normal(meldung)
    if LUECKE not in text:
        if text in fest:
            return True
        for m in muster:
            teile = PLATZHALTER.split(normal(m))
            if re.fullmatch("(.+?)".join(re.escape(t) for t in teile), text, re.S):
                return True
        return False
    # Built from pieces: a pattern of the same shape.
    return any(PLATZHALTER.sub(LUECKE, normal(m)) == text for m in muster)


def main():
    if len(sys.argv) != 2:
        print("usage: meldungen_test.py LAUNCHER", file=sys.stderr)
        return 2
    fest, muster = katalog()
    fehlen = sorted(m for m in launcher_meldungen(sys.argv[1]) if not abgedeckt(m, fest, muster))
    for m in fehlen:
        print("ohne Englisch: " + m.replace(LUECKE, "{…}"))
    print(f"{len(fehlen)} Meldungen ohne Eintrag in katalog_en.json")
    return 1 if fehlen else 0


if __name__ == "__main__":
    sys.exit(main())
