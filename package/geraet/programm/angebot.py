"""Changes of root's key list that the user makes on the device page beyond
single access codes: registering the PCs and phones that the launcher page
offers (the user's own ones, known from other devices), and withdrawing an
open access code. Both run under the keys lock of schluessel.py and write the
file in one rename.
"""

import base64
import binascii
import re
import time

import schluessel

ANGEBOT_MAX = 20
FREMD_MUSTER = re.compile(r"(ssh-ed25519|ecdsa-sha2-nistp(?:256|384|521)|ssh-rsa) ([A-Za-z0-9+/]{16,1400}={0,2})")
NR_MUSTER = re.compile(r"[0-9a-f]{8}")


def _schluessel_gueltig(typ, b64):
    """The key's bytes must name the type its line names."""
    try:
        blob = base64.b64decode(b64, validate=True)
    except (binascii.Error, ValueError):
        return False
    kopf = len(typ).to_bytes(4, "big") + typ.encode()
    return blob.startswith(kopf) and len(blob) > len(kopf) + 4


def angebot_pruefen(liste):
    """The offered entries as (type, base64, name, phone?); None when malformed."""
    if not isinstance(liste, list) or not 0 < len(liste) <= ANGEBOT_MAX:
        return None
    raus = []
    for p in liste:
        if not isinstance(p, dict) or not isinstance(p.get("oeffentlich"), str):
            return None
        m = FREMD_MUSTER.fullmatch(p["oeffentlich"].strip())
        if not m or not _schluessel_gueltig(m.group(1), m.group(2)) or p.get("art") not in ("starter", "iphone"):
            return None
        name = schluessel.name_bereinigen(p.get("name") if isinstance(p.get("name"), str) else "")
        raus.append((m.group(1), m.group(2), name, p["art"] == "iphone"))
    return raus


def _zeile(typ, b64, name, handy):
    marke = schluessel.HANDY_MARKE if handy else schluessel.PC_MARKE
    return "%s %s %s %s %s" % (typ, b64, marke, time.strftime("%Y-%m-%d"), name or ("iPhone/iPad" if handy else "PC"))


def _aendern(aenderung):
    """Runs aenderung(lines) under the keys lock; it returns (status, answer,
    new lines or None for no write). Returns (HTTP status, answer object)."""
    if not schluessel.sperren(3):
        return 409, {"ok": False, "meldung": "Die Schlüssel des GX-Geräts werden gerade geändert – bitte warten"}
    try:
        alle = schluessel.lesen()
        if alle is None:
            return 500, {"ok": False, "meldung": "Schlüsseldatei nicht lesbar"}
        status, antwort, zeilen = aenderung(alle)
        if zeilen is not None and not schluessel.schreiben(zeilen):
            return 500, {"ok": False, "meldung": schluessel.MELDUNG_SPEICHER}
        return status, antwort
    finally:
        schluessel.entsperren()


def pcs_eintragen(liste, jetzt=None):
    """/api/meine-pcs: registers the offered keys; PCs only while places are
    free (registered PCs plus open codes below the limit), phones always.
    Returns (HTTP status, answer object)."""
    angebot = angebot_pruefen(liste)
    if angebot is None:
        return 400, {"ok": False, "meldung": "Angebot hat die falsche Form"}
    jetzt = int(time.time()) if jetzt is None else jetzt

    def eintragen(alle):
        behalten = [e for e in alle if not e.ist_code or e.offen(jetzt)]
        pcs, codes = schluessel.stand(behalten, jetzt)
        frei = schluessel.HOECHSTENS - len(pcs) - len(codes)
        da = {e.schluessel for e in behalten if e.typ}
        neu, voll = [], 0
        for typ, b64, name, handy in angebot:
            if b64 in da:
                continue
            if not handy:
                if frei <= 0:
                    voll += 1
                    continue
                frei -= 1
            da.add(b64)
            neu.append(schluessel.Eintrag(_zeile(typ, b64, name, handy)))
        geaendert = neu or len(behalten) != len(alle)
        return 200, {"ok": True, "eingetragen": len(neu), "voll": voll}, behalten + neu if geaendert else None

    return _aendern(eintragen)


def code_zurueckziehen(nr):
    """/api/freigabe "zurueckziehen": removes the open code with this number."""
    if not isinstance(nr, str) or not NR_MUSTER.fullmatch(nr):
        return 400, {"ok": False, "meldung": "unbekannte Freigabe"}

    def zurueckziehen(alle):
        rest = [e for e in alle if not (e.ist_code and e.nr == nr)]
        if len(rest) == len(alle):
            return 404, {"ok": False, "meldung": "Diese Freigabe gibt es nicht mehr"}, None
        return 200, {"ok": True}, rest

    return _aendern(zurueckziehen)
