#!/usr/bin/env python3
"""Joins the page sources into the one self-contained HTML document.

    python3 page/bauen.py OUT.html [--version 0.85i]

The launcher's content security policy allows only inline scripts and
styles and data: images, so everything goes into the document: styles, the
icon sprite, the favicon, the English catalogue and the scripts. The
catalogue is checked on the way; a broken one fails the build.
"""

import argparse
import json
import os
import re
import sys
import tempfile
import urllib.parse

HIER = os.path.dirname(os.path.abspath(__file__))


def version_lesen():
    """The first line of the file VERSION at the top of the tree."""
    with open(os.path.join(HIER, os.pardir, "VERSION"), encoding="ascii") as f:
        return f.readline().strip()


VERSION = version_lesen()

# Scripts in the head run before the body is parsed: the catalogue, the
# language overlay and the theme must be in force before anything is drawn.
KOPF_SKRIPTE = ["tool.js", "sprache.js", "anzeige.js"]
# The rest runs at the end of the body, joined into one script so that its
# function declarations are visible to each other.
SKRIPTE = ["tipps.js", "dialog.js", "freigabe.js", "codes.js", "archiv.js", "wache.js", "rahmen.js",
           "anmelden.js", "verbinden.js", "zustand.js", "start.js"]

PLATZHALTER = re.compile(r"\{(\d)([zw]?)\}")


class Fehler(Exception):
    pass


def lesen(name):
    with open(os.path.join(HIER, name), encoding="utf-8") as f:
        return f.read()


def ohne_doppelte(paare):
    ergebnis = {}
    for schluessel, wert in paare:
        if schluessel in ergebnis:
            raise Fehler(f"katalog_en.json: '{schluessel}' steht doppelt")
        ergebnis[schluessel] = wert
    return ergebnis


def normal(text):
    return re.sub(r"\s+", " ", text).strip()


def katalog_pruefen(katalog):
    """Checks the form of the catalogue that the overlay relies on."""
    if set(katalog) != {"fest", "muster"}:
        raise Fehler("katalog_en.json: genau 'fest' und 'muster' erwartet")
    fest, muster = katalog["fest"], katalog["muster"]
    if not isinstance(fest, dict) or not isinstance(muster, list):
        raise Fehler("katalog_en.json: 'fest' ist ein Objekt, 'muster' eine Liste")
    for de, en in fest.items():
        if not isinstance(en, str) or not en.strip():
            raise Fehler(f"fest: '{de}' hat keinen englischen Text")
        if normal(de) != de:
            raise Fehler(f"fest: '{de}' ist nicht normalisiert (Leerraum)")
    gesehen = set()
    for eintrag in muster:
        if (not isinstance(eintrag, list) or len(eintrag) != 2
                or not all(isinstance(t, str) and t.strip() for t in eintrag)):
            raise Fehler(f"muster: {eintrag!r} ist kein Paar aus zwei Texten")
        de, en = eintrag
        if de in gesehen:
            raise Fehler(f"muster: '{de}' steht doppelt")
        gesehen.add(de)
        if normal(de) != de:
            raise Fehler(f"muster: '{de}' ist nicht normalisiert (Leerraum)")
        nummern = [m.group(1) for m in PLATZHALTER.finditer(de)]
        if not nummern:
            raise Fehler(f"muster: '{de}' hat keinen Platzhalter")
        if len(set(nummern)) != len(nummern):
            raise Fehler(f"muster: '{de}' nutzt eine Nummer zweimal")
        for m in PLATZHALTER.finditer(en):
            if m.group(2):
                raise Fehler(f"muster: '{en}': im Englischen nur {{n}}")
            if m.group(1) not in nummern:
                raise Fehler(f"muster: '{en}' nutzt {{{m.group(1)}}}, das im Deutschen fehlt")


def skript(namen, version, katalog_js=""):
    teile = ["'use strict';"]
    if katalog_js:
        teile.append(katalog_js)
    for name in namen:
        quelle = lesen(name).replace("'use strict';\n", "", 1)
        teile.append(f"// ---- {name} ----\n" + quelle.replace("@VERSION@", version))
    text = "\n".join(teile)
    if re.search(r"</script", text, re.IGNORECASE):
        raise Fehler("ein Skript enthält '</script'")
    return "<script>\n" + text + "</script>"


def favicon():
    svg = ('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" '
           'stroke="#1f5fbf" stroke-width="2" stroke-linecap="round" stroke-linejoin="round">'
           '<rect x="6.5" y="9" width="11" height="12.5" rx="2" fill="#e4edfb"/>'
           '<path d="M8.5 9V3h7v6"/></svg>')
    return "data:image/svg+xml," + urllib.parse.quote(svg, safe=" =:/\"'")


def bauen(version):
    katalog = json.loads(lesen("katalog_en.json"), object_pairs_hook=ohne_doppelte)
    katalog_pruefen(katalog)
    # "</" never appears inside the script: JSON allows the escaped slash.
    katalog_js = ("const KVL_EN = "
                  + json.dumps(katalog, ensure_ascii=False, separators=(",", ":")).replace("</", "<\\/")
                  + ";")

    dunkel = lesen("dunkel.css")
    dunkel = re.sub(r"/\*.*?\*/\s*", "", dunkel, flags=re.S).strip()
    stil = lesen("stil.css").replace("@DUNKEL@", dunkel)
    if "</style" in stil.lower():
        raise Fehler("stil.css enthält '</style'")

    seite = lesen("seite.html")
    ersetzungen = {
        "@STIL@": stil,
        "@SYMBOLE@": lesen("symbole.svg").strip(),
        "@KOPFSKRIPTE@": skript(KOPF_SKRIPTE, version, katalog_js),
        "@SKRIPTE@": skript(SKRIPTE, version),
        "@FAVICON@": favicon(),
    }
    for marke, inhalt in ersetzungen.items():
        if seite.count(marke) != 1:
            raise Fehler(f"seite.html: {marke} muss genau einmal vorkommen")
        seite = seite.replace(marke, inhalt)
    seite = seite.replace("@VERSION@", version)
    rest = re.findall(r"@[A-Z]+@", seite)
    if rest:
        raise Fehler(f"nicht ersetzt: {sorted(set(rest))}")
    return seite


def schreiben(ziel, text):
    ordner = os.path.dirname(os.path.abspath(ziel))
    os.makedirs(ordner, exist_ok=True)
    fd, tmp = tempfile.mkstemp(prefix=".seite-", dir=ordner)
    try:
        with os.fdopen(fd, "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
        maske = os.umask(0)
        os.umask(maske)
        os.chmod(tmp, 0o666 & ~maske)
        os.replace(tmp, ziel)
    except BaseException:
        os.unlink(tmp)
        raise


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("ziel", help="output HTML file")
    p.add_argument("--version", default=VERSION)
    a = p.parse_args()
    if not re.fullmatch(r"\d{1,3}\.\d{1,3}[a-z]?", a.version):
        print(f"bauen.py: ungültige Version {a.version!r}", file=sys.stderr)
        return 2
    try:
        schreiben(a.ziel, bauen(a.version))
    except (Fehler, ValueError, OSError) as e:
        print(f"bauen.py: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
