#!/usr/bin/env python3
"""Access codes end to end: real launchers, the real ssh, the device program
and simulated GX devices (sim/gx). Each PC is a launcher in its own mount
namespace with a private home folder (sim/pc), so each has its own .ssh.

PC 1 logs in by password once and registers its key, then issues codes; PC 2
redeems them and connects with a key of its own; PC 3 is fresh.

Needs root. Run: python3 tests/freigabe_geraet_test.py PATH/TO/korvalo
The steps build on each other and run in order; exit status 0 when all pass."""

import http.client
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import traceback

HIER = os.path.dirname(os.path.abspath(__file__))
WURZEL = os.path.dirname(HIER)
GX = os.path.join(WURZEL, "sim", "gx")
PC = os.path.join(WURZEL, "sim", "pc")
PROGRAMM = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(
    WURZEL, "build", "default", "korvalo")
KEYS = "/data/home/root/.ssh/authorized_keys"
CODE_FORM = re.compile(r"^[2-9A-HJKMNP-Z]{4}-[2-9A-HJKMNP-Z]{4}-[2-9A-HJKMNP-Z]{4}$")
EINMAL = re.compile(r"^korvalo_freigabe_")

ergebnis = {"ok": 0, "fehl": 0}


def pruefe(name, bedingung, detail=""):
    if bedingung:
        ergebnis["ok"] += 1
        print("ok   - %s" % name)
    else:
        ergebnis["fehl"] += 1
        print("FAIL - %s %s" % (name, detail if isinstance(detail, str) else repr(detail)))


def freier_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Geraet:
    """One simulated GX device, ended with this test (also when it is killed)."""

    def __init__(self, name, *varianten):
        self.name = "fr%d%s" % (os.getpid() % 100000, name.lower())
        aus = subprocess.run([GX, "start", "--name", self.name, "--besitzer", str(os.getpid())]
                             + list(varianten), capture_output=True, text=True, timeout=120)
        if aus.returncode != 0:
            raise RuntimeError("gx start %s: %s" % (name, aus.stderr))
        self.daten = dict(z.split("=", 1) for z in aus.stdout.splitlines() if "=" in z)
        self.ip = self.daten["ADRESSE"]
        self.passwort = self.daten["PASSWORT"]

    def exec(self, befehl, eingabe=None):
        return subprocess.run([GX, "exec", self.name, "--", "sh", "-c", befehl], input=eingabe,
                              capture_output=True, text=True, timeout=60)

    def schluessel(self):
        return self.exec("cat %s 2>/dev/null" % KEYS).stdout

    def stop(self):
        subprocess.run([GX, "stop", self.name], capture_output=True, timeout=60)


class Starter:
    """A launcher as one PC: its own home (and .ssh), port and work folder."""

    def __init__(self, name, wurzel):
        self.name = name
        self.heim = os.path.join(wurzel, name)
        self.tmp = os.path.join(wurzel, name + "-tmp")
        os.makedirs(self.tmp)
        url_datei = os.path.join(self.tmp, "url.txt")
        self.protokoll = os.path.join(self.tmp, "ausgabe.txt")
        env = {"PATH": "/usr/bin:/bin", "TMPDIR": self.tmp, "KVL_KEIN_BROWSER": "1",
               "KVL_URL_DATEI": url_datei, "KVL_PORT": str(freier_port()), "KVL_SP": "de",
               "KVL_RUHE_SEK": "3600"}
        with open(self.protokoll, "wb") as aus:
            self.proc = subprocess.Popen([PC, "--heim", self.heim, "--", PROGRAMM], env=env,
                                         stdin=subprocess.DEVNULL, stdout=aus,
                                         stderr=subprocess.STDOUT)
        for _ in range(200):
            try:
                with open(url_datei) as f:
                    url = f.read()
            except OSError:
                url = ""
            m = re.match(r"^http://127\.0\.0\.1:(\d+)/#([0-9a-f]{32})\n$", url)
            if m:
                self.port, self.token = int(m.group(1)), m.group(2)
                return
            if self.proc.poll() is not None:
                break
            time.sleep(0.05)
        raise RuntimeError("launcher %s did not start: %s" % (name, self.ausgabe()))

    def api(self, befehl, daten, frist=400):
        v = http.client.HTTPConnection("127.0.0.1", self.port, timeout=frist)
        v.request("POST", "/api/" + befehl, body=json.dumps(daten).encode(),
                  headers={"X-Token": self.token, "Content-Type": "application/json"})
        r = v.getresponse()
        koerper = r.read()
        v.close()
        return r.status, json.loads(koerper)

    def ssh_dateien(self):
        ordner = os.path.join(self.heim, ".ssh")
        return sorted(os.listdir(ordner)) if os.path.isdir(ordner) else None

    def ausgabe(self):
        with open(self.protokoll, errors="replace") as f:
            return f.read()

    def oeffentlich(self):
        with open(os.path.join(self.heim, ".ssh", "korvalo_ed25519.pub")) as f:
            return f.read().split()[1]

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()


def eintrag(antwort, ip):
    return next((e for e in antwort.get("je", []) if e.get("ip") == ip), {})


def code_zeile(geraet, nr):
    return next((z for z in geraet.schluessel().splitlines() if "nr=%s " % nr in z), "")


AUSGEGEBEN = []  # every code issued, for the final search for secrets


def ausgeben(pc, geraete):
    status, a = pc.api("freigabe-mehrere", {"ips": [g.ip for g in geraete]}, 200 * len(geraete) + 30)
    if status != 200 or not a.get("ok"):
        raise RuntimeError("freigabe-mehrere: %d %r" % (status, a))
    AUSGEGEBEN.append(a["code"])
    return a


def einloesen(pc, geraet, code):
    return pc.api("freigabe-einloesen", {"ip": geraet.ip, "code": code}, 330)[1]


# ------------------------------------------------------------------ steps

def schritt_schluesseldatei(w):
    """A key file of the test-vector mode logs in to a device with the real ssh."""
    ordner = os.path.join(w["wurzel"], "werte")
    os.makedirs(ordner)
    with open(os.path.join(ordner, "ein.txt"), "w") as f:
        f.write("code K7M2-PQ9X-WT3A\n")
    r = subprocess.run([PROGRAMM], env={"KVL_PRUEFWERTE": ordner, "PATH": "/usr/bin:/bin"},
                       timeout=30)
    pruefe("test-vector mode ends with 0", r.returncode == 0, r.returncode)
    with open(os.path.join(ordner, "aus.txt")) as f:
        zeile = f.read().split("|")[4]
    a = w["A"]
    vorher = a.schluessel()
    a.exec("mkdir -p $(dirname %s) && cat >> %s" % (KEYS, KEYS), zeile + "\n")
    datei = os.path.join(ordner, "schluessel-1")
    r = subprocess.run(["ssh", "-F", "none", "-T", "-o", "BatchMode=yes", "-o",
                        "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o",
                        "IdentitiesOnly=yes", "-o", "PreferredAuthentications=publickey", "-i",
                        datei, "-o", "LogLevel=ERROR", "root@" + a.ip, "echo angemeldet"],
                       stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
    pruefe("ssh logs in with a written key file", r.stdout.strip() == "angemeldet",
           r.stdout + r.stderr)
    a.exec("cat > %s" % KEYS, vorher)


def schritt_pc1_verbindet(w):
    """PC 1 logs in once with the root password and registers its own key."""
    pc1 = w["pc1"]
    for name in ("D", "C", "B", "A"):  # A last: it stays PC 1's current connection
        g = w[name]
        status, a = pc1.api("verbinden", {"ip": g.ip, "passwort": g.passwort, "schluessel": "ja"},
                            330)
        pruefe("PC 1 connects to %s and registers its key" % name,
               status == 200 and a.get("ok") and a.get("schluessel") == "ok", a)


def schritt_ausgeben(w):
    """One code for two devices and one that does not answer."""
    a = ausgeben(w["pc1"], [w["A"], w["B"], w["S"]])
    w["code"] = a["code"]
    pruefe("code in display form", CODE_FORM.match(a["code"] or ""), a)
    pruefe("bis is a week ahead, as text",
           abs(int(a["bis"]) - (time.time() + 604800)) < 600, a.get("bis"))
    for name in ("A", "B"):
        e = eintrag(a, w[name].ip)
        pruefe("issued on %s" % name, e.get("ok") is True and re.fullmatch(r"[0-9a-f]{8}",
                                                                            e.get("nr", "")), e)
        z = code_zeile(w[name], e.get("nr", "-"))
        pruefe("one-time entry on %s with its expiry" % name, "bis=%s " % a["bis"] in z, z)
        pruefe("the code itself is not on %s" % name,
               a["code"].replace("-", "") not in w[name].schluessel())
    e = eintrag(a, w["S"].ip)
    pruefe("the silent device has its diagnosis", e.get("ok") is False and e.get("art") == "netz",
           e)
    pruefe("PC 1 printed the code line",
           "Freigabe-Code erstellt (gilt einmal je GX-Geraet, 7 Tage)." in w["pc1"].ausgabe())


def schritt_einloesen(w):
    """PC 2 redeems the code on both devices, then connects with its own key."""
    pc2 = w["pc2"]
    for name in ("A", "B"):
        a = einloesen(pc2, w[name], w["code"].lower())
        pruefe("PC 2 redeems on %s" % name,
               a.get("ok") is True and a.get("freigabe") == "eingetragen"
               and a.get("anmeldung") == "schluessel" and a.get("url", "").startswith("http://"),
               a)
        pruefe("PC 2's key is registered on %s as a PC" % name,
               re.search(r"^ssh-ed25519 %s korvalo-pc " % re.escape(pc2.oeffentlich()),
                         w[name].schluessel(), re.M), w[name].schluessel())
        pruefe("no one-time entry left on %s for this code" % name,
               "korvalo-freigabe" not in w[name].schluessel())
    pruefe("PC 2 remembers both devices", set(a.get("ips", [])) == {w["A"].ip, w["B"].ip}, a)
    status, a = pc2.api("verbinden", {"ip": w["A"].ip, "passwort": "", "schluessel": ""}, 330)
    pruefe("PC 2 connects again by key, no password",
           status == 200 and a.get("ok") and a.get("anmeldung") == "schluessel", a)
    pruefe("PC 2 has its key and no one-time key file",
           "korvalo_ed25519" in pc2.ssh_dateien()
           and not any(EINMAL.match(n) for n in pc2.ssh_dateien()), pc2.ssh_dateien())
    a = einloesen(pc2, w["A"], w["code"])
    pruefe("the same code again: code", a.get("art") == "code" and a.get("ok") is False, a)


def schritt_abgelaufen(w):
    a = ausgeben(w["pc1"], [w["B"]])
    nr = eintrag(a, w["B"].ip)["nr"]
    w["B"].exec("sed -i 's/ nr=%s bis=[0-9]* / nr=%s bis=1000 /' %s" % (nr, nr, KEYS))
    r = einloesen(w["pc2"], w["B"], a["code"])
    pruefe("an expired code: abgelaufen", r.get("art") == "abgelaufen", r)
    pruefe("its entry is gone from the device", code_zeile(w["B"], nr) == "")


def schritt_voll_und_belegt(w):
    c = w["C"]
    erster = ausgeben(w["pc1"], [c])["code"]
    zweiter = ausgeben(w["pc1"], [c])["code"]
    # A second PC registered by other means: now 2 PCs and 2 open codes.
    datei = os.path.join(w["wurzel"], "anderer")
    subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", datei], check=True)
    with open(datei + ".pub") as f:
        anderer = f.read().split()[1]
    c.exec("cat >> %s" % KEYS, "ssh-ed25519 %s korvalo-pc 2024-01-01 anderer@pc\n" % anderer)
    r = einloesen(w["pc2"], c, erster)
    pruefe("a full device: voll naming its 2 PCs",
           r.get("art") == "voll" and "schon 2 PCs eingetragen" in r.get("meldung", ""), r)
    status, a = w["pc1"].api("freigabe-mehrere", {"ips": [c.ip]}, 230)
    pruefe("issuing on a full device: keines with voll naming 2",
           status == 200 and a.get("art") == "keines"
           and eintrag(a, c.ip).get("art") == "voll"
           and "schon 2 PCs" in eintrag(a, c.ip).get("meldung", ""), a)

    c.exec("mkdir -p -m 700 /tmp/korvalo.d && mkdir /tmp/korvalo.d/schluessel.sperre")
    r = einloesen(w["pc2"], c, zweiter)
    pruefe("keys busy on the device: belegt", r.get("art") == "belegt", r)
    c.exec("rmdir /tmp/korvalo.d/schluessel.sperre")


def schritt_format(w):
    pc3 = w["pc3"]
    r = einloesen(pc3, w["A"], "ABCD-2345-EFG0")
    pruefe("a code with an invalid character: format",
           r.get("art") == "format" and r.get("meldung") == r.get("fehler")
           == "Der Code hat 12 Zeichen (Ziffern 2–9 und Buchstaben ohne I, L, O)", r)
    pruefe("no ssh ran and no key file was made (no .ssh at all)", pc3.ssh_dateien() is None,
           pc3.ssh_dateien())
    pruefe("nothing printed about registering", "Freigabe-Code:" not in pc3.ausgabe())


def schritt_geaendert(w):
    # B, not A: PC 2 has restarted the device page on A since PC 1 connected
    # there, so PC 1's page address of A is stale by now.
    a = ausgeben(w["pc1"], [w["B"]])
    subprocess.run([GX, "neuer-hostschluessel", w["B"].name], capture_output=True, timeout=60)
    r = einloesen(w["pc2"], w["B"], a["code"])
    pruefe("a changed host key: geaendert", r.get("art") == "geaendert", r)


def schritt_eingetragen_nicht_verbunden(w):
    d = w["D"]
    a = ausgeben(w["pc1"], [d])
    d.exec("umount -l /run/media/sda1")  # the install has nowhere to go now
    r = einloesen(w["pc2"], d, a["code"])
    pruefe("registered, connect failed: ok false, freigabe eingetragen",
           r.get("ok") is False and r.get("freigabe") == "eingetragen"
           and r.get("meldung", "").startswith("Dieser PC ist jetzt freigegeben")
           and r.get("art") and isinstance(r.get("infos"), list), r)
    pruefe("PC 2's key is on that device", w["pc2"].oeffentlich() in d.schluessel())


def schritt_nichts_bleibt(w):
    for name in ("pc1", "pc2", "pc3"):
        dateien = w[name].ssh_dateien() or []
        pruefe("no one-time key file left with %s" % name,
               not any(EINMAL.match(n) for n in dateien), dateien)


def schritt_archiv(w):
    """PC 1 puts a device backup into its customer archive."""
    pc1 = w["pc1"]
    sicherung = b"\x1f\x8b" + os.urandom(4096)
    v = http.client.HTTPConnection("127.0.0.1", pc1.port, timeout=60)
    v.request("POST", "/api/archiv-ablegen", body=sicherung,
              headers={"X-Token": pc1.token, "Content-Type": "application/octet-stream",
                       "X-Geraet": "kunde-a", "X-Datei": "gx-a_2026-12-15_1400.tgz"})
    r = v.getresponse()
    a = json.loads(r.read())
    v.close()
    pruefe("PC 1 archives a backup", r.status == 200 and a.get("ok") is True, a)


def geheimnisse_in(ordner, geheim):
    """(file, secret) for every file below `ordner` that holds one of `geheim`."""
    funde = []
    for wurzel, _, dateien in os.walk(ordner):
        for name in dateien:
            pfad = os.path.join(wurzel, name)
            try:
                with open(pfad, "rb") as f:
                    inhalt = f.read()
            except OSError:
                continue
            funde += [(pfad, g) for g in geheim if g.encode() in inhalt]
    return funde


def schritt_keine_geheimnisse(w):
    """No root password and no access code in any file the launchers leave or in their output."""
    geheim = [w[n].passwort for n in ("A", "B", "C", "D")]
    for code in AUSGEGEBEN:
        geheim += [code, code.replace("-", ""), code.lower(), code.replace("-", "").lower()]
    for name in ("pc1", "pc2", "pc3"):
        pc = w[name]
        pruefe("no secret in the home folder of %s" % name, not geheimnisse_in(pc.heim, geheim),
               geheimnisse_in(pc.heim, geheim))
        pruefe("no secret in the temp folder or console output of %s" % name,
               not geheimnisse_in(pc.tmp, geheim), geheimnisse_in(pc.tmp, geheim))


SCHRITTE = [schritt_schluesseldatei, schritt_pc1_verbindet, schritt_ausgeben, schritt_einloesen,
            schritt_abgelaufen, schritt_voll_und_belegt, schritt_format, schritt_geaendert,
            schritt_eingetragen_nicht_verbunden, schritt_nichts_bleibt, schritt_archiv,
            schritt_keine_geheimnisse]


def main():
    if os.geteuid() != 0:
        print("needs root")
        return 2
    wurzel = tempfile.mkdtemp(prefix="kvl-freigabe-")
    w = {"wurzel": wurzel}
    geraete, starter = [], []
    try:
        for name, varianten in (("A", ()), ("B", ()), ("C", ()), ("D", ()), ("S", ("--still",))):
            w[name] = Geraet(name, *varianten)
            geraete.append(w[name])
        for name in ("pc1", "pc2", "pc3"):
            w[name] = Starter(name, wurzel)
            starter.append(w[name])
        for schritt in SCHRITTE:
            print("# " + schritt.__name__)
            try:
                schritt(w)
            except Exception:
                ergebnis["fehl"] += 1
                print("FAIL - %s raised:\n%s" % (schritt.__name__, traceback.format_exc()))
    finally:
        for s in starter:
            s.stop()
        if ergebnis["fehl"]:
            for s in starter:
                print("--- output of %s\n%s" % (s.name, s.ausgabe()))
        for g in geraete:
            g.stop()
        shutil.rmtree(wurzel, ignore_errors=True)
    print("%d passed, %d failed" % (ergebnis["ok"], ergebnis["fehl"]))
    return 0 if ergebnis["fehl"] == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
