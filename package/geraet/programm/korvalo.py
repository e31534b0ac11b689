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
  POST /api/wiederherstellen  d "ORDNER/NAME": restore a backup into /data,
                        then the program starts again (same token, new instance)
  POST /api/neustart    reboot the GX device (409 while a job runs)
  GET  /api/sicherung?d=ORDNER/NAME   one backup file
  POST /api/stern       d, an: mark a backup ★ (kept in every archive) or not
  POST /api/meine-pcs   liste: register the PCs the launcher page offered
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
import subprocess
import sys
import tarfile
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import angebot  # noqa: E402
import schluessel  # noqa: E402

PRIVAT = "/tmp/korvalo.d"
SEITE = PRIVAT + "/seite.json"
AUFTRAG = PRIVAT + "/auftrag"
DATEN = "/data"
NACHLAUF_SEK = 10  # an ending program still answers, so the launcher page learns why
NEUSTART_NACH_SEK = 1  # the answer to a reboot request goes out first
WIEDER_PAUSE_SEK = 3  # after a restore the device's services start again meanwhile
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
        self.neustart_mit = None  # a restore asks main to start the program again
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

    def stern(self, d, an):
        """Marks a backup ★ or not; False when there is no such backup."""
        o, _, n = d.partition("/") if isinstance(d, str) else ("", "", "")
        if not ORDNER_NAME.fullmatch(o) or not DATEI_NAME.fullmatch(n):
            return False
        pfad = os.path.join(self.sicherungs_ordner(), o, n)
        if not os.path.isfile(pfad):
            return False
        try:
            if an:
                open(pfad + ".stern", "a").close()
            elif os.path.exists(pfad + ".stern"):
                os.unlink(pfad + ".stern")
        except OSError:
            return False
        return True

    def stand(self):
        d = self.lebt()
        d.update(schluessel.pcs_liste())
        d["auftrag"] = self.auftrag()
        d["sicherungen"] = self.sicherungen()
        return d

    # -- the backup job

    def sicherung_starten(self):
        if not self.auftrag_nehmen("Sicherung auf den Stick"):
            return False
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

    # -- restore and reboot

    def auftrag_nehmen(self, text):
        """Claims the job file; False while another job runs."""
        with self.mu:
            if self.auftrag():
                return False
            try:
                fd = os.open(AUFTRAG, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
            except OSError:
                return False
            os.write(fd, text.encode())
            os.close(fd)
            return True

    def wiederherstellen_starten(self, d):
        """Restores backup d ("ORDNER/NAME") into /data in the background.
        Returns an error text, or '' when it started."""
        o, _, n = d.partition("/")
        if not ORDNER_NAME.fullmatch(o) or not DATEI_NAME.fullmatch(n):
            return "ungültiger Name"
        pfad = os.path.join(self.sicherungs_ordner(), o, n)
        if not os.path.isfile(pfad):
            return "Sicherung nicht gefunden"
        if not self.auftrag_nehmen("Wiederherstellen"):
            return "Es läuft schon ein Auftrag: " + self.auftrag()
        threading.Thread(target=self._wiederherstellen, args=(pfad,), daemon=True).start()
        return ""

    def _wiederherstellen(self, pfad):
        try:
            with tarfile.open(pfad, "r:gz") as tar:
                glieder = [g for g in tar.getmembers() if _unter_data(g)]
                for g in glieder:
                    g.name = g.name[len("data/"):] if g.name.startswith("data/") else ""
                glieder = [g for g in glieder if g.name]
                if hasattr(tarfile, "data_filter"):
                    tar.extractall(DATEN, members=glieder, filter="data")
                else:
                    tar.extractall(DATEN, members=glieder)
            os.sync()
        except (OSError, tarfile.TarError) as f:
            sys.stderr.write("Wiederherstellen fehlgeschlagen: %s\n" % f)
        finally:
            try:
                os.unlink(AUFTRAG)
            except OSError:
                pass
        # The device's services take the restored data only when they start
        # again; so does this program, with a new instance and the same token.
        with self.mu:
            self.neustart_mit = WIEDER_PAUSE_SEK
        self.server.shutdown()

    def neustart_anfordern(self):
        """Reboots the GX device shortly after the answer; False while busy."""
        if not self.auftrag_nehmen("Neustart des GX-Geräts"):
            return False

        def los():
            time.sleep(NEUSTART_NACH_SEK)
            try:
                subprocess.run(["reboot"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, timeout=30, check=False)
            except (OSError, subprocess.SubprocessError) as f:
                sys.stderr.write("Neustart fehlgeschlagen: %s\n" % f)
            try:
                os.unlink(AUFTRAG)
            except OSError:
                pass

        threading.Thread(target=los, daemon=True).start()
        return True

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


def _unter_data(glied):
    """Only plain members below data/ without a way out of it."""
    name = glied.name
    if not (name.startswith("data/") and len(name) > 5) or name.startswith("/"):
        return False
    if ".." in name.split("/") or not (glied.isreg() or glied.isdir() or glied.issym()):
        return False
    if glied.issym() and (glied.linkname.startswith("/") or ".." in glied.linkname.split("/")):
        return False
    return True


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
        weg = POST_WEGE.get(pfad)
        if weg is None:
            return self.json(404, {"ok": False, "meldung": "nicht gefunden"})
        if not self._token_ok({}):
            return self.json(403, {"ok": False, "meldung": "Zugang abgelaufen – Korvalo wurde neu gestartet"})
        koerper = self._koerper()
        if koerper is None:
            return self.json(400, {"ok": False, "meldung": "Anfrage ist kein JSON-Objekt"})
        return weg(self, koerper)

    def post_aktiv(self, koerper):
        self.prog.genutzt()
        return self.json(200, {"ok": True})

    def post_beenden(self, koerper):
        auftrag = self.prog.auftrag()
        if auftrag:
            return self.json(409, {"ok": False, "meldung": "Auf dem GX-Gerät läuft gerade ein Auftrag (%s) – "
                                   "danach beenden." % auftrag})
        self.prog.beenden("beendet", 0.5)
        return self.json(200, {"ok": True})

    def post_freigabe(self, koerper):
        self.prog.genutzt()
        if koerper.get("aktion") == "eintragen":
            status, antwort = schluessel.freigabe_eintragen(koerper.get("schluessel"), koerper.get("bis"))
        elif koerper.get("aktion") == "zurueckziehen":
            status, antwort = angebot.code_zurueckziehen(koerper.get("nr"))
        else:
            status, antwort = 400, {"ok": False, "meldung": "unbekannte Aktion"}
        return self.json(status, antwort)

    def post_meine_pcs(self, koerper):
        self.prog.genutzt()
        status, antwort = angebot.pcs_eintragen(koerper.get("liste"))
        return self.json(status, antwort)

    def post_stern(self, koerper):
        self.prog.genutzt()
        if not self.prog.stern(koerper.get("d"), koerper.get("an") is True):
            return self.json(404, {"ok": False, "meldung": "Sicherung nicht gefunden"})
        return self.json(200, {"ok": True})

    def post_sicherung(self, koerper):
        prog = self.prog
        prog.genutzt()
        if not prog.sicherung_starten():
            return self.json(409, {"ok": False, "meldung": "Es läuft schon ein Auftrag: " + prog.auftrag()})
        return self.json(200, {"ok": True})

    def post_wiederherstellen(self, koerper):
        self.prog.genutzt()
        d = koerper.get("d")
        fehler = self.prog.wiederherstellen_starten(d if isinstance(d, str) else "")
        if fehler:
            return self.json(409 if fehler.startswith("Es läuft") else 400, {"ok": False, "meldung": fehler})
        return self.json(200, {"ok": True})

    def post_neustart(self, koerper):
        self.prog.genutzt()
        if not self.prog.neustart_anfordern():
            return self.json(409, {"ok": False, "meldung": "Es läuft schon ein Auftrag: " + self.prog.auftrag()})
        return self.json(200, {"ok": True})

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


# POST endpoints of the API and their handlers.
POST_WEGE = {
    "/api/aktiv": Anfrage.post_aktiv,
    "/api/beenden": Anfrage.post_beenden,
    "/api/freigabe": Anfrage.post_freigabe,
    "/api/meine-pcs": Anfrage.post_meine_pcs,
    "/api/stern": Anfrage.post_stern,
    "/api/sicherung": Anfrage.post_sicherung,
    "/api/wiederherstellen": Anfrage.post_wiederherstellen,
    "/api/neustart": Anfrage.post_neustart,
}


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
        if prog.neustart_mit is None:
            prog.abmelden()
    if prog.neustart_mit is not None:
        neu_starten(args, token, prog.neustart_mit)
    return 0


def neu_starten(args, token, pause):
    """Starts this program again in the same process after a pause, with a
    new instance; the token goes through a pipe as at the first start."""
    time.sleep(pause)
    r, w = os.pipe()
    os.write(w, (token + "\n").encode())
    os.close(w)
    os.dup2(r, 0)
    os.close(r)
    os.execv(sys.executable, [sys.executable, os.path.abspath(__file__), "--programm", args.programm,
                              "--lauf", args.lauf, "--port", str(args.port), "--ablauf-sek", str(args.ablauf_sek)])


if __name__ == "__main__":
    sys.exit(main())
