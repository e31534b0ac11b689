#!/usr/bin/env python3
"""Root's authorised keys on the GX device: the PCs of this program and the
one-time entries of access codes.

Three callers:
  schluessel.py pc DATEI       the install registers the PC key sent with it
                               (prints INFO=, SCHLUESSEL_VOLL=, SCHLUESSEL= lines)
  schluessel.py eintragen NR   the fixed command of a one-time key: reads the
                               PC's key line, answers with exactly one line
  import schluessel            the device page adds one-time entries and lists
                               the PCs

The file lives in /data, so keys survive firmware updates. Every change is
made under one lock and written in one rename, so sshd never reads half a
file. An access code never reaches the device: only its public key does.
"""

import base64
import binascii
import os
import re
import secrets
import select
import shutil
import sys
import time

SCHLUESSEL_DATEI = "/data/home/root/.ssh/authorized_keys"
# The registration command must outlive the stick being pulled or moved to
# another slot, so the one-time lines point at a copy of this file in /data.
BEFEHL_ORDNER = "/data/korvalo"
BEFEHL_DATEI = BEFEHL_ORDNER + "/schluessel.py"
PRIVAT = "/tmp/korvalo.d"
SPERRE = PRIVAT + "/schluessel.sperre"
SPERRE_ALT_SEK = 120  # a lock this old was left by a crashed process

# Registered PCs plus open codes, and the days a code is valid: the package
# build puts in the values of grenzen.json, which the launcher reads too.
HOECHSTENS = 3  # grenzen.json: pcsHoechstens
GILT_SEK = 7 * 86400  # grenzen.json: codeGiltTage * 86400
SPIEL_SEK = 300  # clock difference allowed between PC and device
ZEILE_MAX = 9000  # one registration line, in bytes without the LF
ZEILE_SEK = 60
NAME_MAX = 48

PC_MARKE = "korvalo-pc"
HANDY_MARKE = "korvalo-handy"  # a phone used as launcher: takes no place
CODE_MARKE = "korvalo-freigabe"
OPTIONEN = "no-pty,no-port-forwarding,no-agent-forwarding,no-X11-forwarding"

ED_KOPF = b"\x00\x00\x00\x0bssh-ed25519\x00\x00\x00\x20"
ED_MUSTER = re.compile(r"ssh-ed25519 (AAAAC3NzaC1lZDI1NTE5AAAAI[A-Za-z0-9+/]{43})(?: .*)?")
SCHLUESSEL_TYPEN = re.compile(r"(ssh-ed25519|ssh-rsa|ssh-dss|ecdsa-sha2-nistp(256|384|521)|sk-\S+)")
STEUERZEICHEN = re.compile(r"[\x00-\x1f\x7f]")

MELDUNG_SPEICHER = "Schlüssel nicht eingetragen (/data voll?)"


class Eintrag:
    """One line of the keys file; unknown lines are kept byte for byte."""

    def __init__(self, roh):
        self.roh = roh
        self.optionen = ""
        self.typ = ""
        self.schluessel = ""
        self.kommentar = ""
        self.nr = ""
        self.bis = 0
        self.datum = ""
        self.name = ""
        self._zerlegen()

    def _zerlegen(self):
        text = self.roh.strip()
        if not text or text.startswith("#"):
            return
        rest = text
        if not SCHLUESSEL_TYPEN.match(text.split(None, 1)[0]):
            self.optionen, rest = _optionen_abtrennen(text)
        teile = rest.split(None, 2)
        if len(teile) < 2 or not SCHLUESSEL_TYPEN.fullmatch(teile[0]):
            return
        self.typ, self.schluessel = teile[0], teile[1]
        self.kommentar = teile[2] if len(teile) > 2 else ""
        worte = self.kommentar.split(None, 3)
        if worte[:1] == [CODE_MARKE] and self.optionen:
            m = re.fullmatch(r"nr=([0-9a-f]{8})", worte[1]) if len(worte) > 1 else None
            b = re.fullmatch(r"bis=([0-9]{1,12})", worte[2]) if len(worte) > 2 else None
            if m and b:
                self.nr, self.bis = m.group(1), int(b.group(1))
        elif worte[:1] in ([PC_MARKE], [HANDY_MARKE]) and not self.optionen:
            rest = self.kommentar.split(None, 2)
            self.datum = rest[1] if len(rest) > 1 and re.fullmatch(r"\d{4}-\d\d-\d\d", rest[1]) else ""
            self.name = rest[2] if len(rest) > 2 else ""

    @property
    def ist_code(self):
        return bool(self.nr)

    @property
    def ist_pc(self):
        return self.typ != "" and not self.optionen and self.kommentar.split(None, 1)[:1] in ([PC_MARKE], [HANDY_MARKE])

    @property
    def ist_handy(self):
        return self.ist_pc and self.kommentar.split(None, 1)[:1] == [HANDY_MARKE]

    def offen(self, jetzt):
        return self.ist_code and jetzt < self.bis <= jetzt + GILT_SEK + SPIEL_SEK


def _optionen_abtrennen(text):
    """Splits 'options keytype key comment' at the first blank outside quotes."""
    zitat = False
    i = 0
    while i < len(text):
        c = text[i]
        if c == "\\" and zitat:
            i += 2
            continue
        if c == '"':
            zitat = not zitat
        elif c in " \t" and not zitat:
            return text[:i], text[i:].lstrip()
        i += 1
    return text, ""


def ed25519_gueltig(b64):
    try:
        blob = base64.b64decode(b64, validate=True)
    except (binascii.Error, ValueError):
        return False
    return len(blob) == 51 and blob.startswith(ED_KOPF)


def name_bereinigen(text):
    """A PC's name from outside: no control characters, no '|', at most 48."""
    text = STEUERZEICHEN.sub(" ", text).replace("|", " ")
    return " ".join(text.split())[:NAME_MAX]


# ---------------------------------------------------------------- files

def privat_ordner():
    """The run-time folder only root may use; False when it is unsafe."""
    try:
        os.mkdir(PRIVAT, 0o700)
    except FileExistsError:
        pass
    except OSError:
        return False
    try:
        st = os.lstat(PRIVAT)
    except OSError:
        return False
    if not os.path.isdir(PRIVAT) or os.path.islink(PRIVAT) or st.st_uid != os.geteuid():
        return False
    if st.st_mode & 0o777 != 0o700:
        os.chmod(PRIVAT, 0o700)
    return True


def sperren(versuche, pause=1.0):
    """Takes the keys lock with a few tries; a lock older than two minutes is stale."""
    if not privat_ordner():
        return False
    for versuch in range(versuche):
        try:
            os.mkdir(SPERRE, 0o700)
            return True
        except FileExistsError:
            try:
                alter = time.time() - os.stat(SPERRE).st_mtime
            except FileNotFoundError:
                continue
            if alter > SPERRE_ALT_SEK:
                weg = "%s.alt.%d" % (SPERRE, os.getpid())
                try:
                    os.rename(SPERRE, weg)
                    shutil.rmtree(weg, ignore_errors=True)
                except OSError:
                    pass
                continue
        except OSError:
            return False
        if versuch + 1 < versuche:
            time.sleep(pause)
    return False


def entsperren():
    try:
        os.rmdir(SPERRE)
    except OSError:
        pass


def lesen():
    """All lines of the keys file (missing file: none); None when unreadable."""
    try:
        with open(SCHLUESSEL_DATEI, "rb") as f:
            daten = f.read()
    except FileNotFoundError:
        return []
    except OSError:
        return None
    return [Eintrag(z) for z in daten.decode("utf-8", "surrogateescape").splitlines()]


def _ersetzen(ziel, neu, daten, modus):
    """DATEN to disk as NEU, then renamed over ZIEL; OSError leaves no NEU."""
    try:
        fd = os.open(neu, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, modus)
        try:
            os.write(fd, daten)
            os.fsync(fd)
        finally:
            os.close(fd)
        os.rename(neu, ziel)
    except OSError:
        try:
            os.unlink(neu)
        except OSError:
            pass
        raise


def schreiben(eintraege):
    """Replaces the keys file in one rename; False when it could not be written."""
    ziel = os.path.realpath(SCHLUESSEL_DATEI)
    ordner = os.path.dirname(ziel)
    text = "".join(e.roh + "\n" for e in eintraege)
    try:
        os.makedirs(ordner, 0o700, exist_ok=True)
        _ersetzen(ziel, os.path.join(ordner, ".korvalo-neu.%d" % os.getpid()),
                  text.encode("utf-8", "surrogateescape"), 0o600)
        return True
    except OSError:
        return False


def _heute():
    return time.strftime("%Y-%m-%d")


def pc_zeile(b64, name):
    return "ssh-ed25519 %s %s %s %s" % (b64, PC_MARKE, _heute(), name or "PC")


def code_zeile(b64, nr, bis):
    tag = time.strftime("%Y-%m-%d %H:%M", time.localtime(bis))
    return 'command="python3 %s eintragen %s",%s ssh-ed25519 %s %s nr=%s bis=%d %s' % (
        BEFEHL_DATEI, nr, OPTIONEN, b64, CODE_MARKE, nr, bis, tag)


def stand(eintraege, jetzt):
    """(registered PCs, open codes) as the page shows them; phones take no place
    and are not counted here."""
    pcs = [e for e in eintraege if e.ist_pc and not e.ist_handy]
    codes = [e for e in eintraege if e.offen(jetzt)]
    return pcs, codes


def _ohne_abgelaufene(eintraege, jetzt):
    return [e for e in eintraege if not e.ist_code or e.offen(jetzt)]


def _befehl_ablegen():
    """Copies this file to /data for the one-time lines; atomically, root only."""
    quelle = os.path.realpath(__file__)
    if quelle == os.path.realpath(BEFEHL_DATEI):
        return True
    try:
        os.makedirs(BEFEHL_ORDNER, 0o700, exist_ok=True)
        with open(quelle, "rb") as f:
            daten = f.read()
        _ersetzen(BEFEHL_DATEI, BEFEHL_DATEI + ".neu", daten, 0o700)
        return True
    except OSError:
        return False


# ---------------------------------------------------------------- device page

def freigabe_eintragen(schluessel, bis, jetzt=None):
    """/api/freigabe "eintragen": returns (HTTP status, answer object)."""
    if not isinstance(schluessel, str):
        return 400, {"ok": False, "meldung": "Schlüssel fehlt oder hat die falsche Form"}
    m = ED_MUSTER.fullmatch(" ".join(schluessel.split()))
    if not m or not ed25519_gueltig(m.group(1)):
        return 400, {"ok": False, "meldung": "Schlüssel fehlt oder hat die falsche Form"}
    if not isinstance(bis, int) or isinstance(bis, bool) or not 0 < bis < 10 ** 12:
        return 400, {"ok": False, "meldung": "Ablaufzeit fehlt oder hat die falsche Form"}
    jetzt = int(time.time()) if jetzt is None else jetzt
    if not jetzt < bis <= jetzt + GILT_SEK + SPIEL_SEK:
        return 400, {"ok": False, "meldung": "Die Ablaufzeit passt nicht zur Uhr des GX-Geräts "
                     "(höchstens 7 Tage) – Uhrzeit von PC und GX-Gerät prüfen."}
    b64 = m.group(1)
    if not sperren(3):
        return 409, {"ok": False, "meldung": "Die Schlüssel des GX-Geräts werden gerade geändert – bitte warten"}
    try:
        alle = lesen()
        if alle is None:
            return 500, {"ok": False, "meldung": "Schlüsseldatei nicht lesbar"}
        behalten = _ohne_abgelaufene(alle, jetzt)
        geaendert = len(behalten) != len(alle)
        for e in behalten:
            if e.schluessel == b64:
                if geaendert:
                    schreiben(behalten)
                if e.ist_code:
                    return 200, {"ok": True, "nr": e.nr, "bis": e.bis}
                return 400, {"ok": False, "meldung": "Dieser Schlüssel ist auf dem GX-Gerät schon eingetragen"}
        pcs, codes = stand(behalten, jetzt)
        if len(pcs) + len(codes) >= HOECHSTENS:
            if geaendert:
                schreiben(behalten)
            return 200, {"ok": False, "art": "voll", "belegt": len(pcs),
                         "meldung": "Auf diesem GX-Gerät sind schon %d PCs eingetragen (höchstens 3)" % len(pcs)}
        vergeben = {e.nr for e in behalten if e.ist_code}
        nr = secrets.token_hex(4)
        while nr in vergeben:
            nr = secrets.token_hex(4)
        if not _befehl_ablegen() or not schreiben(behalten + [Eintrag(code_zeile(b64, nr, bis))]):
            return 500, {"ok": False, "meldung": MELDUNG_SPEICHER}
        return 200, {"ok": True, "nr": nr, "bis": bis}
    finally:
        entsperren()


def pcs_liste(jetzt=None):
    """What the page shows and reports: PCs, number of open codes."""
    jetzt = int(time.time()) if jetzt is None else jetzt
    alle = lesen() or []
    pcs, codes = stand(alle, jetzt)
    return {
        "pcs": [{"oeffentlich": "%s %s" % (e.typ, e.schluessel), "art": "iphone" if e.ist_handy else "starter",
                 "name": e.name, "datum": e.datum} for e in alle if e.ist_pc],
        "max": HOECHSTENS,
        "belegt": len(pcs),
        "offen": len(codes),
        "codes": [{"nr": e.nr, "bis": e.bis} for e in codes],
    }


# ---------------------------------------------------------------- install

def pc_eintragen(datei, aus=print):
    """Registers the first key line of DATEI for root's login without password."""
    try:
        with open(datei, "rb") as f:
            zeilen = [z.strip() for z in f.read().decode("utf-8", "replace").splitlines() if z.strip()]
    except OSError:
        zeilen = []
    if not zeilen:
        return True
    teile = zeilen[0].split(None, 2)
    if len(teile) < 2 or teile[0] != "ssh-ed25519" or not ed25519_gueltig(teile[1]):
        aus("INFO=Der Schlüssel dieses PCs hat eine unbekannte Form – nicht eingetragen")
        aus("SCHLUESSEL=fehler")
        return False
    b64 = teile[1]
    name = name_bereinigen(teile[2]) if len(teile) > 2 else ""
    if not sperren(5):
        aus("INFO=Schlüssel dieses PCs nicht eingetragen – das GX-Gerät ändert gerade seine Schlüssel; "
            "beim nächsten Verbinden geht es wieder")
        aus("SCHLUESSEL=fehler")
        return False
    try:
        alle = lesen()
        if alle is None:
            aus("INFO=Schlüssel dieses PCs nicht eingetragen – die Schlüsseldatei ist nicht lesbar")
            aus("SCHLUESSEL=fehler")
            return False
        for e in alle:
            if e.schluessel == b64:
                if e.optionen:
                    aus("INFO=Der Schlüssel dieses PCs ist auf dem GX-Gerät mit Einschränkungen eingetragen – "
                        "nicht geändert")
                    aus("SCHLUESSEL=fehler")
                    return False
                aus("INFO=Dieser PC ist auf dem GX-Gerät schon ohne Passwort eingetragen")
                aus("SCHLUESSEL=ok")
                return True
        pcs, _ = stand(alle, int(time.time()))
        if len(pcs) >= HOECHSTENS:
            aus("INFO=Auf diesem GX-Gerät sind schon %d PCs ohne Passwort eingetragen (höchstens 3) – "
                "auf der Seite des GX-Geräts einen entfernen" % len(pcs))
            aus("SCHLUESSEL_VOLL=%d" % len(pcs))
            aus("SCHLUESSEL=fehler")
            return False
        if not schreiben(alle + [Eintrag(pc_zeile(b64, name))]):
            aus("INFO=" + MELDUNG_SPEICHER)
            aus("SCHLUESSEL=fehler")
            return False
        aus("INFO=Dieser PC ist jetzt eingetragen – künftig ohne Passwort, auch nach Firmware-Updates")
        aus("SCHLUESSEL=ok")
        return True
    finally:
        entsperren()


# ---------------------------------------------------------------- registration command

def zeile_lesen(fd=0, frist=ZEILE_SEK, grenze=ZEILE_MAX):
    """One line from fd as bytes without its line end; None when nothing
    complete came within `frist` seconds, False when it is longer than `grenze`."""
    ende = time.monotonic() + frist
    daten = b""
    while True:
        rest = ende - time.monotonic()
        if rest <= 0:
            return None
        bereit, _, _ = select.select([fd], [], [], rest)
        if not bereit:
            return None
        stueck = os.read(fd, 4096)
        if not stueck:
            break
        daten += stueck
        if b"\n" in daten:
            daten = daten.split(b"\n", 1)[0]
            break
        if len(daten) > grenze + 1:
            return False
    daten = daten[:-1] if daten.endswith(b"\r") else daten
    return False if len(daten) > grenze else daten


def registrieren(nr, zeile, jetzt=None):
    """The answer line of the registration command for the code entry NR."""
    if not re.fullmatch(r"[0-9a-f]{8}", nr or ""):
        return "FEHLER|ungueltig"
    if zeile is None:
        return "FEHLER|keine Eingabe innerhalb von 60 Sekunden"
    if zeile is False:
        return "FEHLER|ungueltig"
    try:
        text = zeile.decode("utf-8")
    except UnicodeDecodeError:
        text = None
    if not sperren(5):
        return "FEHLER|belegt"
    try:
        alle = lesen()
        if alle is None:
            return "FEHLER|Schlüsseldatei nicht lesbar"
        jetzt = int(time.time()) if jetzt is None else jetzt
        eigen = next((e for e in alle if e.ist_code and e.nr == nr), None)
        if eigen is None:
            return "FEHLER|ungueltig"
        if not eigen.offen(jetzt):
            schreiben([e for e in alle if e is not eigen])
            return "FEHLER|abgelaufen"
        teile = text.split(" ", 2) if text is not None and not STEUERZEICHEN.search(text) else []
        if len(teile) < 2 or teile[0] != "ssh-ed25519" or not ed25519_gueltig(teile[1]):
            return "FEHLER|ungueltig"
        b64 = teile[1]
        name = teile[2] if len(teile) > 2 else ""
        if "|" in name or len(name) > NAME_MAX:
            return "FEHLER|ungueltig"
        for e in alle:
            if e.schluessel == b64:
                if e.optionen or e.ist_code:
                    return "FEHLER|ungueltig"
                return "OK|eingetragen|" + name
        pcs, codes = stand(alle, jetzt)
        andere = [e for e in codes if e is not eigen]
        if len(pcs) + len(andere) >= HOECHSTENS:
            return "FEHLER|voll|%d" % len(pcs)
        neu = [Eintrag(pc_zeile(b64, name_bereinigen(name))) if e is eigen else e
               for e in _ohne_abgelaufene(alle, jetzt)]
        if not schreiben(neu):
            return "FEHLER|" + MELDUNG_SPEICHER
        return "OK|eingetragen|" + name
    finally:
        entsperren()


def main(argv):
    if len(argv) == 3 and argv[1] == "pc":
        return 0 if pc_eintragen(argv[2]) else 1
    if len(argv) == 3 and argv[1] == "eintragen":
        antwort = registrieren(argv[2], zeile_lesen())
        sys.stdout.write(antwort + "\n")
        sys.stdout.flush()
        return 0 if antwort.startswith("OK|") else 1
    sys.stderr.write("Aufruf: schluessel.py pc DATEI | eintragen NR\n")
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
