#!/usr/bin/env python3
"""Builds the device package and the remote install command that the launcher
carries as resources.

    python3 package/bauen.py OUTDIR

writes OUTDIR/paket.txt (lines "::B64:" + at most 76 base64 characters of a
gzip tar holding Korvalo/VERSION, Korvalo/start.sh, Korvalo/korvalo.zip) and
OUTDIR/fern.txt (the one-line remote command from fern.sh).

The same sources give the same bytes on every run: files in name order, owner
root, fixed modes, one fixed time stamp, a stored (uncompressed) ZIP, and gzip
without file name and time. The version is the first line of the file VERSION at the top of the tree.
Standard library only, so any build machine with python3 can run it.
"""

import base64
import gzip
import hashlib
import io
import os
import re
import sys
import tarfile
import zipfile

HIER = os.path.dirname(os.path.abspath(__file__))
GERAET = os.path.join(HIER, "geraet")
PROGRAMM = os.path.join(GERAET, "programm")
ZEIT = 1704067200  # 2024-01-01 00:00 UTC, the time stamp of every entry
ZIP_ZEIT = (2024, 1, 1, 0, 0, 0)
ZEILE = 76
NAME = re.compile(r"[A-Za-z0-9][A-Za-z0-9._-]*")
VERSION = re.compile(r"\d{1,3}\.\d{1,3}[b-z]?(\.\d{1,3}){0,2}")


class BauFehler(Exception):
    pass


def lesen(pfad):
    with open(pfad, "rb") as f:
        return f.read()


GRENZEN_ZEILE = re.compile(rb"^([A-Z_]+) = (.*)  # grenzen\.json: ([A-Za-z]+)( \* 86400)?$", re.M)


def grenzen_lesen():
    """The limits shared with the launcher: grenzen.json at the top of the tree."""
    import json
    with open(os.path.join(HIER, os.pardir, "grenzen.json"), encoding="utf-8") as f:
        return json.load(f)


def grenzen_einsetzen(name, daten, grenzen):
    """Puts the shared values into the lines marked "# grenzen.json: KEY": the
    number as it stands, a pattern as a raw string literal."""
    def ersetzen(t):
        schluessel = t.group(3).decode()
        if schluessel not in grenzen:
            raise BauFehler("%s: %s fehlt in grenzen.json" % (name, schluessel))
        wert = grenzen[schluessel]
        faktor = (t.group(4) or b"").decode()
        text = repr(wert) + faktor if isinstance(wert, int) else "re.compile(r\"%s\")" % wert
        return b"%s = %s  # grenzen.json: %s%s" % (t.group(1), text.encode(), t.group(3), t.group(4) or b"")
    return GRENZEN_ZEILE.sub(ersetzen, daten)


def programm_dateien():
    """The files of korvalo.zip: every regular file of geraet/programm, with
    the shared limits put in."""
    grenzen = grenzen_lesen()
    dateien = {}
    for name in sorted(os.listdir(PROGRAMM)):
        pfad = os.path.join(PROGRAMM, name)
        if name.startswith(".") or name == "__pycache__" or name.endswith(".pyc"):
            continue
        if not os.path.isfile(pfad) or os.path.islink(pfad):
            raise BauFehler("keine einfache Datei: " + pfad)
        if not NAME.fullmatch(name) or name == "PRUEFSUMMEN.txt":
            raise BauFehler("unzulässiger Dateiname im Programm: " + name)
        daten = lesen(pfad)
        if b"\r" in daten:
            raise BauFehler("CR im Programm (Zeilenenden LF): " + name)
        dateien[name] = grenzen_einsetzen(name, daten, grenzen)
    for noetig in ("installieren.sh", "korvalo.py"):
        if noetig not in dateien:
            raise BauFehler("fehlt im Programm: " + noetig)
    return dateien


def zip_bauen(dateien):
    summen = "".join("%s  %s\n" % (hashlib.sha256(d).hexdigest(), n) for n, d in sorted(dateien.items()))
    alle = dict(dateien)
    alle["PRUEFSUMMEN.txt"] = summen.encode()
    puffer = io.BytesIO()
    with zipfile.ZipFile(puffer, "w", zipfile.ZIP_STORED) as z:
        for name in sorted(alle):
            info = zipfile.ZipInfo(name, ZIP_ZEIT)
            info.create_system = 3
            info.external_attr = 0o100644 << 16
            info.compress_type = zipfile.ZIP_STORED
            z.writestr(info, alle[name])
    return puffer.getvalue()


def tar_eintrag(tar, name, daten, modus):
    info = tarfile.TarInfo(name)
    info.mtime = ZEIT
    info.uid = info.gid = 0
    info.uname = info.gname = "root"
    info.mode = modus
    if daten is None:
        info.type = tarfile.DIRTYPE
        tar.addfile(info)
    else:
        info.size = len(daten)
        tar.addfile(info, io.BytesIO(daten))


def paket_bauen(version, start_sh, zip_daten):
    version_datei = ("%s\nstand=%s\n" % (version, hashlib.sha256(zip_daten).hexdigest())).encode()
    roh = io.BytesIO()
    with tarfile.open(fileobj=roh, mode="w", format=tarfile.USTAR_FORMAT) as tar:
        tar_eintrag(tar, "Korvalo", None, 0o755)
        tar_eintrag(tar, "Korvalo/VERSION", version_datei, 0o644)
        tar_eintrag(tar, "Korvalo/start.sh", start_sh, 0o755)
        tar_eintrag(tar, "Korvalo/korvalo.zip", zip_daten, 0o644)
    gz = io.BytesIO()
    with gzip.GzipFile(filename="", mode="wb", fileobj=gz, compresslevel=9, mtime=0) as g:
        g.write(roh.getvalue())
    b64 = base64.b64encode(gz.getvalue()).decode("ascii")
    return "".join("::B64:%s\n" % b64[i:i + ZEILE] for i in range(0, len(b64), ZEILE))


def fern_bauen():
    zeilen = [z for z in lesen(os.path.join(HIER, "fern.sh")).decode("ascii").split("\n")
              if z.strip() and not z.startswith("#")]
    if len(zeilen) != 1 or "\r" in zeilen[0]:
        raise BauFehler("fern.sh muss genau eine Befehlszeile enthalten")
    return zeilen[0] + "\n"


def version_lesen():
    zeilen = lesen(os.path.join(HIER, os.pardir, "VERSION")).decode("ascii").split("\n")
    version = zeilen[0].strip()
    if not VERSION.fullmatch(version):
        raise BauFehler("VERSION: keine Version: " + version)
    return version


def schreiben(pfad, text):
    neu = pfad + ".neu"
    with open(neu, "w", encoding="ascii", newline="") as f:
        f.write(text)
    os.replace(neu, pfad)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("Aufruf: python3 package/bauen.py AUSGABEORDNER\n")
        return 2
    ziel = argv[1]
    try:
        start_sh = lesen(os.path.join(GERAET, "start.sh"))
        if b"\r" in start_sh:
            raise BauFehler("CR in start.sh (Zeilenenden LF)")
        paket = paket_bauen(version_lesen(), start_sh, zip_bauen(programm_dateien()))
        fern = fern_bauen()
        os.makedirs(ziel, exist_ok=True)
        schreiben(os.path.join(ziel, "paket.txt"), paket)
        schreiben(os.path.join(ziel, "fern.txt"), fern)
    except (OSError, UnicodeDecodeError, BauFehler) as f:
        sys.stderr.write("bauen.py: %s\n" % f)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
