#!/usr/bin/env python3
"""Brings the program onto the stick or SD card of the GX device.

  installieren.py ARBEIT    ARBEIT/Korvalo holds VERSION, start.sh, korvalo.zip

Finds the program folder Korvalo on a medium under /run/media, or picks the
writable medium with the most free space. Copies the three files there when
the program is missing, older, another build or altered: into a fresh folder
first, checked by checksum, then swapped in by renames, so that a failure
leaves the old program in place. Other files in the program folder (the
backups) move over to the new folder. Prints INFO= and FEHLER= lines; on
success writes the program folder's path to ARBEIT/ziel. Exit 1 after FEHLER.
"""

import hashlib
import json
import os
import re
import shutil
import sys

MEDIEN = "/run/media"
ORDNER = "Korvalo"
DATEIEN = ("VERSION", "start.sh", "korvalo.zip")
MIN_FREI = 2048 * 1024
RESERVE = 256 * 1024
PRIVAT = "/tmp/korvalo.d"
NOCHMAL = " – dann den Starter erneut aufrufen"


class Fehler(Exception):
    pass


def sag(name, text):
    sys.stdout.write("%s=%s\n" % (name, text))
    sys.stdout.flush()


def lies(pfad):
    try:
        with open(pfad, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return None


def sha256(pfad):
    h = hashlib.sha256()
    with open(pfad, "rb") as f:
        for stueck in iter(lambda: f.read(1 << 16), b""):
            h.update(stueck)
    return h.hexdigest()


def version_stand(text):
    """(version, stand) from a VERSION file's text; empty texts when unknown."""
    if not text:
        return "", ""
    zeilen = text.splitlines()
    m = re.search(r"^stand=([0-9a-f]{64})$", text, re.M)
    return (zeilen[0].strip() if zeilen else ""), (m.group(1) if m else "")


def version_schluessel(v):
    """0.77 < 0.77b < 0.77c < 0.78; None when the text is no version."""
    m = re.match(r"^(\d{1,3})\.(\d{1,3})([b-z]?)", v or "")
    if not m:
        return None
    return int(m.group(1)), int(m.group(2)), (ord(m.group(3)) - ord("a") + 1) if m.group(3) else 0


def _entschluesseln(ort):
    return re.sub(r"\\([0-7]{3})", lambda m: chr(int(m.group(1), 8)), ort)


def medien():
    """Mount points under /run/media (up to three levels) -> read-only flag."""
    ergebnis = {}
    for zeile in (lies("/proc/self/mounts") or "").splitlines():
        teile = zeile.split()
        if len(teile) < 4:
            continue
        ort = _entschluesseln(teile[1])
        tiefe = ort[len(MEDIEN):].count("/")
        if ort.startswith(MEDIEN + "/") and 1 <= tiefe <= 3:
            ergebnis[ort] = "ro" in teile[3].split(",")
    return ergebnis


def medium_von(pfad, alle):
    passend = [m for m in alle if pfad.startswith(m + "/")]
    return max(passend, key=len) if passend else ""


def ordner_suchen(alle, name):
    """Folders called NAME up to three levels below /run/media on a medium."""
    gefunden = []
    stufe = [MEDIEN]
    for _ in range(3):
        naechste = []
        for ordner in stufe:
            try:
                namen = sorted(os.listdir(ordner))
            except OSError:
                continue
            for n in namen:
                pfad = os.path.join(ordner, n)
                if os.path.islink(pfad) or not os.path.isdir(pfad):
                    continue
                if n.lower() == name.lower():
                    if medium_von(pfad, alle):
                        gefunden.append(pfad)
                elif not n.startswith("."):
                    naechste.append(pfad)
        stufe = naechste
    return gefunden


def frei(pfad):
    try:
        st = os.statvfs(pfad)
    except OSError:
        return 0
    return st.f_bavail * st.f_frsize


def beschaeftigt():
    """What the running device page is busy with, or an empty text."""
    try:
        seite = json.loads(lies(PRIVAT + "/seite.json") or "")
        with open("/proc/%d/cmdline" % int(seite["pid"]), "rb") as f:
            if b"korvalo.py" not in f.read():
                return ""
    except (ValueError, KeyError, TypeError, OSError):
        return ""
    text = lies(PRIVAT + "/auftrag")
    return " ".join(text.split())[:120] or "ein Auftrag" if text is not None else ""


def aufraeumen(alle):
    """Finishes swaps that were cut off (power lost, stick pulled): where the
    program folder is missing, the old one comes back with its files."""
    reste = ordner_suchen(alle, ".Korvalo-alt") + ordner_suchen(alle, ".Korvalo-neu")
    for ordner in sorted({os.path.dirname(p) for p in reste}):
        if alle[medium_von(ordner + "/x", alle)]:
            continue
        alt = os.path.join(ordner, ".Korvalo-alt")
        neu = os.path.join(ordner, ".Korvalo-neu")
        prog = os.path.join(ordner, ORDNER)
        try:
            if os.path.isdir(alt) and not os.path.lexists(prog):
                if os.path.isdir(neu):
                    for n in os.listdir(neu):
                        if n not in DATEIEN and not os.path.lexists(os.path.join(alt, n)):
                            os.rename(os.path.join(neu, n), os.path.join(alt, n))
                os.rename(alt, prog)
            shutil.rmtree(alt, ignore_errors=True)
            shutil.rmtree(neu, ignore_errors=True)
        except OSError:
            pass


def wahl(alle):
    """(program folder, medium) to install into; raises Fehler with the user's message."""
    if not alle:
        raise Fehler("Im GX-Gerät steckt kein USB-Stick und keine SD-Karte – einstecken" + NOCHMAL)
    gefunden = ordner_suchen(alle, ORDNER)
    if gefunden:
        def rang(pfad):
            v = version_schluessel(version_stand(lies(pfad + "/VERSION"))[0]) or (0, 0, 0)
            return (not alle[medium_von(pfad, alle)], v)
        pfad = max(gefunden, key=rang)
        medium = medium_von(pfad, alle)
        if alle[medium]:
            raise Fehler("Der Stick oder die SD-Karte mit Korvalo ist schreibgeschützt (%s) – "
                         "Schreibschutz lösen" % medium + NOCHMAL)
        return pfad, medium
    beschreibbar = [m for m in alle if not alle[m]]
    if not beschreibbar:
        raise Fehler("Der Stick oder die SD-Karte im GX-Gerät ist schreibgeschützt – "
                     "Schreibschutz lösen oder einen anderen Stick nehmen" + NOCHMAL)
    medium = max(beschreibbar, key=lambda m: (frei(m), m))
    if frei(medium) < MIN_FREI:
        raise Fehler("Auf dem Stick oder der SD-Karte sind weniger als 2 MB frei – Platz schaffen" + NOCHMAL)
    return os.path.join(medium, ORDNER), medium


def zustand(paket, prog):
    """Why the program on the medium must be replaced: '' (current), 'neu',
    'aelter', 'stand', 'veraendert' or 'neuer' (keep it)."""
    v_hier, s_hier = version_stand(lies(paket + "/VERSION"))
    text = lies(prog + "/VERSION")
    v_dort, s_dort = version_stand(text)
    if text is None or not os.path.isfile(prog + "/start.sh") or not os.path.isfile(prog + "/korvalo.zip"):
        return "neu"
    k_hier, k_dort = version_schluessel(v_hier), version_schluessel(v_dort)
    if k_dort is None or not s_dort:
        return "veraendert"
    if k_dort > k_hier:
        return "neuer"
    if k_dort < k_hier:
        return "aelter"
    if v_dort != v_hier:
        return "stand"
    if s_dort != s_hier:
        return "stand"
    try:
        gleich = (sha256(prog + "/korvalo.zip") == s_dort
                  and sha256(prog + "/start.sh") == sha256(paket + "/start.sh")
                  and sha256(prog + "/VERSION") == sha256(paket + "/VERSION"))
    except OSError:
        gleich = False
    return "" if gleich else "veraendert"


def _kopieren(quelle, ziel, modus):
    with open(quelle, "rb") as q, open(ziel, "wb") as z:
        shutil.copyfileobj(q, z)
        z.flush()
        os.fsync(z.fileno())
    try:
        os.chmod(ziel, modus)
    except OSError:
        pass  # FAT knows no modes


def aufspielen(paket, prog):
    """New copy beside the old one, checked, then swapped in; raises OSError
    and leaves the old program when anything fails."""
    neu = os.path.join(os.path.dirname(prog), ".Korvalo-neu")
    alt = os.path.join(os.path.dirname(prog), ".Korvalo-alt")
    shutil.rmtree(neu, ignore_errors=True)
    try:
        os.mkdir(neu, 0o755)
        for n in DATEIEN:
            _kopieren(os.path.join(paket, n), os.path.join(neu, n), 0o755 if n == "start.sh" else 0o644)
        for n in DATEIEN:
            if sha256(os.path.join(neu, n)) != sha256(os.path.join(paket, n)):
                raise OSError("Kopie weicht ab: " + n)
    except OSError:
        shutil.rmtree(neu, ignore_errors=True)
        raise
    if not os.path.lexists(prog):
        os.rename(neu, prog)
        return
    shutil.rmtree(alt, ignore_errors=True)
    os.rename(prog, alt)
    verschoben = []
    try:
        for n in sorted(os.listdir(alt)):
            if n not in DATEIEN:
                os.rename(os.path.join(alt, n), os.path.join(neu, n))
                verschoben.append(n)
        os.rename(neu, prog)
    except OSError:
        for n in verschoben:
            try:
                os.rename(os.path.join(neu, n), os.path.join(alt, n))
            except OSError:
                pass
        os.rename(alt, prog)
        shutil.rmtree(neu, ignore_errors=True)
        raise
    shutil.rmtree(alt, ignore_errors=True)


def groesse(paket):
    return sum(os.path.getsize(os.path.join(paket, n)) for n in DATEIEN)


def main(arbeit):
    paket = os.path.join(arbeit, ORDNER)
    alle = medien()
    aufraeumen(alle)
    try:
        prog, medium = wahl(alle)
    except Fehler as f:
        sag("FEHLER", str(f))
        return 1
    grund = zustand(paket, prog)
    v_hier = version_stand(lies(paket + "/VERSION"))[0]
    v_dort = version_stand(lies(prog + "/VERSION"))[0]
    if grund == "neuer":
        sag("INFO", "Auf dem Stick ist Korvalo %s, neuer als dieser Starter (%s) – es wird gestartet" % (v_dort, v_hier))
    elif grund:
        auftrag = beschaeftigt()
        if auftrag and grund != "neu":
            sag("INFO", "Korvalo auf dem Stick wird erst erneuert, wenn der laufende Auftrag (%s) fertig ist" % auftrag)
        elif frei(medium) < groesse(paket) + RESERVE:
            sag("FEHLER", "Auf dem Stick ist zu wenig Platz für Korvalo – Platz schaffen" + NOCHMAL)
            return 1
        else:
            try:
                aufspielen(paket, prog)
                os.sync()
            except OSError:
                sag("FEHLER", "Korvalo ließ sich nicht auf den Stick kopieren (voll oder defekt?) – "
                    "das bisherige Programm bleibt" + NOCHMAL)
                return 1
            sag("INFO", {
                "neu": "Korvalo %s auf den Stick kopiert" % v_hier,
                "aelter": "Korvalo auf dem Stick von %s auf %s aktualisiert" % (v_dort, v_hier),
                "stand": "Korvalo %s auf dem Stick erneuert (anderer Stand)" % v_hier,
                "veraendert": "Korvalo %s auf dem Stick war verändert oder beschädigt – neu aufgespielt" % v_hier,
            }[grund])
    with open(os.path.join(arbeit, "ziel"), "w") as f:
        f.write(prog)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]) if len(sys.argv) == 2 else 2)
