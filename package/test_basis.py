"""What the device tests share: simulated GX devices (sim/gx), waiting for a
state, JSON requests, key pairs and the ssh options of a test login.

Used by package/test_*.py and tests/freigabe_geraet_test.py; holds no tests."""

import json
import os
import subprocess
import sys
import time
import urllib.error
import urllib.request

sys.dont_write_bytecode = True  # keep the source folder clean

HIER = os.path.dirname(os.path.abspath(__file__))
WURZEL = os.path.dirname(HIER)
GX = os.path.join(WURZEL, "sim", "gx")
PROGRAMM = os.path.join(HIER, "geraet", "programm")  # the device program's modules

# A test login: no prompt, no host key bookkeeping, only the given key.
SSH_OPTIONEN = ["-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
                "-o", "LogLevel=ERROR", "-o", "IdentitiesOnly=yes"]


def warte_bis(bedingung, sek):
    """Asks `bedingung` every 0.2 s until it gives a true value or `sek` have
    passed; returns its last value."""
    ende = time.monotonic() + sek
    while time.monotonic() < ende:
        wert = bedingung()
        if wert:
            return wert
        time.sleep(0.2)
    return bedingung()


def anfrage(url, koerper=None, kopf=None, frist=10):
    """One HTTP request; a body (dict or bytes) makes it a JSON POST.
    Returns (status, JSON or None, headers, raw body); HTTP errors are answers,
    a connection that fails raises OSError."""
    daten = None if koerper is None else (koerper if isinstance(koerper, bytes) else json.dumps(koerper).encode())
    a = urllib.request.Request(url, data=daten, method="POST" if daten is not None else "GET")
    if daten is not None:
        a.add_header("Content-Type", "application/json")
    for k, v in (kopf or {}).items():
        a.add_header(k, v)
    try:
        with urllib.request.urlopen(a, timeout=frist) as r:
            roh, status, header = r.read(), r.status, r.headers
    except urllib.error.HTTPError as f:
        roh, status, header = f.read(), f.code, f.headers
    try:
        obj = json.loads(roh.decode())
    except ValueError:
        obj = None
    return status, obj, header, roh


def schluessel_paar(pfad, kommentar=""):
    """A fresh ed25519 key pair without passphrase at `pfad`; returns the
    public line."""
    for p in (pfad, pfad + ".pub"):
        if os.path.exists(p):
            os.unlink(p)
    subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", kommentar, "-f", pfad], check=True)
    with open(pfad + ".pub") as f:
        return f.read().strip()


class GxGeraet:
    """A simulated GX device owned by this process: sim/gx ends it when the
    process goes, also when it is killed. Without `name`, sim/gx picks a free
    one, so devices of parallel tests never collide."""

    def __init__(self, *varianten, name=None):
        befehl = [GX, "start", "--besitzer", str(os.getpid())] + (["--name", name] if name else [])
        aus = subprocess.run(befehl + list(varianten), capture_output=True, text=True, timeout=120)
        if aus.returncode != 0:
            raise RuntimeError("gx start %s: %s" % (name or "", aus.stderr))
        self.daten = dict(z.split("=", 1) for z in aus.stdout.splitlines() if "=" in z)
        self.name = self.daten["NAME"]
        self.ip = self.daten["ADRESSE"]
        self.passwort = self.daten["PASSWORT"]

    def exec(self, befehl, eingabe=None, text=True, check=False):
        """Runs `sh -c befehl` inside the device."""
        return subprocess.run([GX, "exec", self.name, "--", "sh", "-c", befehl], input=eingabe, capture_output=True,
                              text=text, timeout=60, check=check)

    def stop(self):
        subprocess.run([GX, "stop", self.name], capture_output=True, timeout=60)
