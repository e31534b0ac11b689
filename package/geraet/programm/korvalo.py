#!/usr/bin/env python3
"""The device page of Korvalo: a small HTTP server on the GX device.

  korvalo.py --programm ORDNER --lauf ORDNER [--port 8099] [--ablauf-sek 1800]

Reads its access token as the first line of stdin (start.sh passes it through
a pipe). Serves the page at "/" and the API under "/api/", every API call with
the token (header X-Token, or ?t= for /api/lebt). Ends by itself after
30 minutes without use, when the medium with the program folder is gone, on
/api/beenden and on SIGTERM; it then removes its run folder.

  GET  /api/lebt        alive check of the launcher page (poll=1: not a use)
  GET  /api/stand       everything the page shows
  POST /api/aktiv       the user works with the page
  POST /api/beenden     end the program (409 while a job runs)
  POST /api/freigabe    aktion "eintragen": one-time entry of an access code
  POST /api/sicherung   make a backup of /data on the medium
  GET  /api/sicherung?d=ORDNER/NAME   one backup file
"""

import argparse
import hmac
import http.server
import json
import os
import re
import secrets
import shutil
import signal
import socket
import sys
import tarfile
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import schluessel  # noqa: E402

PRIVAT = "/tmp/korvalo.d"
SEITE = PRIVAT + "/seite.json"
AUFTRAG = PRIVAT + "/auftrag"
DATEN = "/data"
NACHLAUF_SEK = 10  # an ending program still answers, so the launcher page learns why
KOERPER_MAX = 65536
LOOPBACK = re.compile(r"http://(127\.0\.0\.1|localhost|\[::1\])(:\d{1,5})?")
ORDNER_NAME = re.compile(r"[a-z0-9-]{1,32}")
DATEI_NAME = re.compile(r"[a-z0-9-]{1,40}_[0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{4}([0-9]{2})?\.tgz")  # grenzen.json: sicherungDatei


def lies(pfad):
    try:
        with open(pfad, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return None


def mounts():
    orte = []
    for zeile in (lies("/proc/self/mounts") or "").splitlines():
        teile = zeile.split()
        if len(teile) > 1:
            orte.append(re.sub(r"\\([0-7]{3})", lambda m: chr(int(m.group(1), 8)), teile[1]))
    return orte


def medium_von(pfad):
    passend = [m for m in mounts() if m != "/" and pfad.startswith(m.rstrip("/") + "/")]
    return max(passend, key=len) if passend else ""


def geraete_id():
    """The device's identifier: the first network card's address in hex."""
    try:
        namen = sorted(n for n in os.listdir("/sys/class/net") if n != "lo")
    except OSError:
        namen = []
    for n in namen:
        mac = (lies("/sys/class/net/%s/address" % n) or "").strip().replace(":", "").lower()
        if re.fullmatch(r"[0-9a-f]{12}", mac) and mac != "000000000000":
            return mac
    kennung = (lies("/etc/machine-id") or "").strip().lower()
    return kennung[:12] if re.fullmatch(r"[0-9a-f]{12,}", kennung) else "gx"


def geraete_name():
    name = (lies("/data/korvalo/name") or "").strip() or socket.gethostname()
    return schluessel.name_bereinigen(name)[:60] or "GX-Gerät"


class Programm:
    """State of the running program; shared by all request threads."""

    def __init__(self, args, token):
        self.token = token
        self.programm = os.path.realpath(args.programm)
        self.lauf = args.lauf
        self.port = args.port
        self.ablauf_sek = args.ablauf_sek
        self.medium = medium_von(self.programm)
        self.instanz = secrets.token_hex(8)
        self.name = geraete_name()
        self.id = geraete_id()
        self.version = ((lies(self.programm + "/VERSION") or "").splitlines() or [""])[0].strip()
        self.mu = threading.Lock()
        self.letzte = time.monotonic()
        self.endet = ""
        self.ende_um = 0.0
        self.server = None

    # -- use and end

    def genutzt(self):
        with self.mu:
            self.letzte = time.monotonic()

    def ruhe_sek(self):
        with self.mu:
            return int(time.monotonic() - self.letzte)

    def auftrag(self):
        """What the program is busy with ('' when idle); the file is the truth,
        start.sh and the install read it too."""
        text = lies(AUFTRAG)
        return " ".join(text.split()) or "Auftrag" if text is not None else ""

    def beenden(self, grund, nach_sek):
        with self.mu:
            if self.endet:
                return
            self.endet = grund
            self.ende_um = time.monotonic() + nach_sek

    def medium_da(self):
        if not os.path.isdir(self.programm):
            return False
        return not self.medium or self.medium in mounts()

    def waechter(self):
        while True:
            time.sleep(0.5)
            if not self.medium_da():
                self.beenden("medium", NACHLAUF_SEK)
            elif not self.auftrag() and self.ruhe_sek() >= self.ablauf_sek:
                self.beenden("ablauf", NACHLAUF_SEK)
            with self.mu:
                fertig = self.endet and time.monotonic() >= self.ende_um
            if fertig:
                self.server.shutdown()
                return

    # -- answers

    def lebt(self):
        auftrag = self.auftrag()
        return {
            "ok": True, "NAME": self.name, "ID": self.id, "version": self.version,
            "server": {"instanz": self.instanz, "endet": self.endet, "beschaeftigt": bool(auftrag),
                       "ablaufMin": max(1, round(self.ablauf_sek / 60)), "ruheSek": self.ruhe_sek()},
        }

    def sicherungs_ordner(self):
        return os.path.join(self.programm, "sicherungen")

    def sicherungen(self):
        liste = []
        basis = self.sicherungs_ordner()
        try:
            ordner = sorted(os.listdir(basis))
        except OSError:
            return liste
        for o in ordner:
            if not ORDNER_NAME.fullmatch(o):
                continue
            try:
                namen = sorted(os.listdir(os.path.join(basis, o)))
            except OSError:
                continue
            for n in namen:
                if DATEI_NAME.fullmatch(n) and len(liste) < 5000:
                    pfad = os.path.join(basis, o, n)
                    try:
                        st = os.stat(pfad)
                    except OSError:
                        continue
                    liste.append({"o": o, "n": n, "z": int(st.st_mtime), "groesse": st.st_size,
                                  "w": os.path.exists(pfad + ".stern")})
        return liste

    def stand(self):
        d = self.lebt()
        d.update(schluessel.pcs_liste())
        d["auftrag"] = self.auftrag()
        d["sicherungen"] = self.sicherungen()
        return d

    # -- the backup job

    def sicherung_starten(self):
        with self.mu:
            if self.auftrag():
                return False
            try:
                fd = os.open(AUFTRAG, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
            except OSError:
                return False
            os.write(fd, "Sicherung auf den Stick".encode())
            os.close(fd)
        threading.Thread(target=self._sichern, daemon=True).start()
        return True

    def _sichern(self):
        ordner = os.path.join(self.sicherungs_ordner(), self.id)
        kurz = re.sub(r"[^a-z0-9]+", "-", self.name.lower()).strip("-")[:40] or "gx"
        name = "%s_%s.tgz" % (kurz, time.strftime("%Y-%m-%d_%H%M%S"))
        teil = os.path.join(ordner, "." + name + ".teil")
        try:
            os.makedirs(ordner, exist_ok=True)
            with tarfile.open(teil, "w:gz") as tar:
                tar.add(DATEN, arcname="data", filter=_nur_dateien)
            os.rename(teil, os.path.join(ordner, name))
            os.sync()
        except OSError as f:
            sys.stderr.write("Sicherung fehlgeschlagen: %s\n" % f)
            try:
                os.unlink(teil)
            except OSError:
                pass
        finally:
            try:
                os.unlink(AUFTRAG)
            except OSError:
                pass
            self.genutzt()

    # -- registration of the page itself

    def anmelden(self):
        if not schluessel.privat_ordner():
            return
        # A job file without a program behind it is left from a crash.
        try:
            os.unlink(AUFTRAG)
        except OSError:
            pass
        neu = SEITE + ".neu"
        with open(neu, "w") as f:
            json.dump({"pid": os.getpid(), "port": self.port, "instanz": self.instanz,
                       "lauf": self.lauf, "programm": self.programm}, f)
        os.rename(neu, SEITE)

    def abmelden(self):
        try:
            if json.loads(lies(SEITE) or "{}").get("pid") == os.getpid():
                os.unlink(SEITE)
        except (OSError, ValueError):
            pass
        if self.lauf and os.path.basename(self.lauf).startswith("seite."):
            shutil.rmtree(self.lauf, ignore_errors=True)


def _nur_dateien(info):
    return info if info.isreg() or info.isdir() or info.issym() else None


class Anfrage(http.server.BaseHTTPRequestHandler):
    server_version = "Korvalo"
    sys_version = ""
    timeout = 30
    protocol_version = "HTTP/1.1"

    @property
    def prog(self):
        return self.server.prog

    def log_message(self, *args):
        pass  # request lines carry the token

    def _senden(self, status, koerper, art, extra=()):
        self.send_response(status)
        self.send_header("Content-Type", art)
        self.send_header("Content-Length", str(len(koerper)))
        self.send_header("Cache-Control", "no-store")
        self.send_header("X-Content-Type-Options", "nosniff")
        self.send_header("Connection", "close")
        for k, v in extra:
            self.send_header(k, v)
        self.end_headers()
        self.close_connection = True
        if self.command != "HEAD":
            self.wfile.write(koerper)

    def json(self, status, obj, extra=()):
        self._senden(status, json.dumps(obj, ensure_ascii=False).encode(), "application/json; charset=utf-8", extra)

    def _cors(self):
        herkunft = self.headers.get("Origin", "")
        return [("Access-Control-Allow-Origin", herkunft), ("Vary", "Origin")] if LOOPBACK.fullmatch(herkunft) else []

    def _token_ok(self, abfrage):
        gegeben = self.headers.get("X-Token") or (abfrage.get("t") or [""])[0]
        return hmac.compare_digest(gegeben.encode(), self.prog.token.encode())

    def _koerper(self):
        try:
            laenge = int(self.headers.get("Content-Length", "0"))
        except ValueError:
            laenge = -1
        if not 0 <= laenge <= KOERPER_MAX:
            return None
        try:
            obj = json.loads(self.rfile.read(laenge).decode("utf-8") or "{}")
        except (ValueError, UnicodeDecodeError):
            return None
        return obj if isinstance(obj, dict) else None

    def do_GET(self):
        teile = urllib.parse.urlsplit(self.path)
        abfrage = urllib.parse.parse_qs(teile.query)
        if teile.path in ("/", "/index.html"):
            return self._seite()
        if not teile.path.startswith("/api/"):
            return self.json(404, {"ok": False, "meldung": "nicht gefunden"})
        if not self._token_ok(abfrage):
            return self.json(403, {"ok": False, "meldung": "Zugang abgelaufen – Korvalo wurde neu gestartet"},
                             self._cors())
        if teile.path == "/api/lebt":
            if (abfrage.get("poll") or [""])[0] != "1":
                self.prog.genutzt()
            return self.json(200, self.prog.lebt(), self._cors())
        if teile.path == "/api/stand":
            return self.json(200, self.prog.stand())
        if teile.path == "/api/sicherung":
            return self._sicherung_holen((abfrage.get("d") or [""])[0])
        return self.json(404, {"ok": False, "meldung": "nicht gefunden"})

    def do_POST(self):
        pfad = urllib.parse.urlsplit(self.path).path
        if not pfad.startswith("/api/"):
            return self.json(404, {"ok": False, "meldung": "nicht gefunden"})
        if not self._token_ok({}):
            return self.json(403, {"ok": False, "meldung": "Zugang abgelaufen – Korvalo wurde neu gestartet"})
        koerper = self._koerper()
        if koerper is None:
            return self.json(400, {"ok": False, "meldung": "Anfrage ist kein JSON-Objekt"})
        prog = self.prog
        if pfad == "/api/aktiv":
            prog.genutzt()
            return self.json(200, {"ok": True})
        if pfad == "/api/beenden":
            auftrag = prog.auftrag()
            if auftrag:
                return self.json(409, {"ok": False, "meldung": "Auf dem GX-Gerät läuft gerade ein Auftrag (%s) – "
                                       "danach beenden." % auftrag})
            prog.beenden("beendet", 0.5)
            return self.json(200, {"ok": True})
        if pfad == "/api/freigabe":
            prog.genutzt()
            if koerper.get("aktion") != "eintragen":
                return self.json(400, {"ok": False, "meldung": "unbekannte Aktion"})
            status, antwort = schluessel.freigabe_eintragen(koerper.get("schluessel"), koerper.get("bis"))
            return self.json(status, antwort)
        if pfad == "/api/sicherung":
            prog.genutzt()
            if not prog.sicherung_starten():
                return self.json(409, {"ok": False, "meldung": "Es läuft schon ein Auftrag: " + prog.auftrag()})
            return self.json(200, {"ok": True})
        return self.json(404, {"ok": False, "meldung": "nicht gefunden"})

    def _seite(self):
        self.prog.genutzt()
        try:
            with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "seite.html"), "rb") as f:
                html = f.read()
        except OSError:
            return self.json(500, {"ok": False, "meldung": "Seite fehlt"})
        self._senden(200, html, "text/html; charset=utf-8", [
            ("Content-Security-Policy", "default-src 'self'; script-src 'self' 'unsafe-inline'; "
             "style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
             "frame-ancestors 'self' http://127.0.0.1:* http://localhost:*"),
            ("Referrer-Policy", "no-referrer"),
        ])

    def _sicherung_holen(self, d):
        o, _, n = d.partition("/")
        if not ORDNER_NAME.fullmatch(o) or not DATEI_NAME.fullmatch(n):
            return self.json(400, {"ok": False, "fehler": "ungültiger Name"})
        if self.prog.auftrag():
            return self.json(409, {"ok": False, "fehler": "beschaeftigt"})
        self.prog.genutzt()
        pfad = os.path.join(self.prog.sicherungs_ordner(), o, n)
        try:
            f = open(pfad, "rb")
        except OSError:
            return self.json(404, {"ok": False, "fehler": "Sicherung nicht gefunden"})
        with f:
            groesse = os.fstat(f.fileno()).st_size
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(groesse))
            self.send_header("Cache-Control", "no-store")
            self.send_header("Connection", "close")
            self.end_headers()
            self.close_connection = True
            shutil.copyfileobj(f, self.wfile)


class Server(http.server.ThreadingHTTPServer):
    """Listens on IPv4 and IPv6 where the device has it."""
    daemon_threads = True
    address_family = socket.AF_INET6

    def server_bind(self):
        if self.address_family == socket.AF_INET6:
            self.socket.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
        super().server_bind()


def server_oeffnen(port):
    try:
        return Server(("::", port), Anfrage)
    except OSError:
        Server.address_family = socket.AF_INET
        return Server(("0.0.0.0", port), Anfrage)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--programm", required=True)
    p.add_argument("--lauf", default="")
    p.add_argument("--port", type=int, default=8099)
    p.add_argument("--ablauf-sek", type=int, default=30 * 60)
    args = p.parse_args()
    token = sys.stdin.readline().strip()
    if not re.fullmatch(r"[0-9a-f]{32}", token):
        sys.stderr.write("kein gültiges Token auf stdin\n")
        return 2
    prog = Programm(args, token)
    try:
        server = server_oeffnen(args.port)
    except OSError as f:
        sys.stderr.write("Port %d: %s\n" % (args.port, f))
        return 1
    server.prog = prog
    prog.server = server
    prog.anmelden()
    signal.signal(signal.SIGTERM, lambda *_: prog.beenden("beendet", 0))
    threading.Thread(target=prog.waechter, daemon=True).start()
    try:
        server.serve_forever(poll_interval=0.2)
    finally:
        server.server_close()
        prog.abmelden()
    return 0


if __name__ == "__main__":
    sys.exit(main())
