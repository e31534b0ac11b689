#!/usr/bin/env python3
"""Start-up time to the first answered request, and idle memory, of the
launcher. The baseline is socat serving a fixed HTTP reply, started and
asked the same way in the same run. Given a Windows build too, it starts
korvalo.exe the same way under Wine (a throw-away prefix whose Wine server
stays up for the run, as the Wine tests have it) and sets it against the
Linux launcher.

usage: bench/start.py [path/to/korvalo] [runs] [path/to/korvalo.exe]
"""
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import time

PROG = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "../build/default/korvalo")
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 20
EXE = sys.argv[3] if len(sys.argv) > 3 else None
WINE = os.environ.get("KVL_WINE") or "/usr/lib/wine/wine64"


def frei():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    p = s.getsockname()[1]
    s.close()
    return p


def antwortet(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1) as s:
            s.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % port)
            return s.recv(64).startswith(b"HTTP/1.1 200")
    except OSError:
        return False


def lauf(argv, env, port, rss=False):
    t0 = time.perf_counter()
    p = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    while not antwortet(port):
        if time.perf_counter() - t0 > 10:
            p.kill()
            raise SystemExit("%s did not answer" % argv[0])
    dauer = time.perf_counter() - t0
    kib = None
    if rss:
        time.sleep(1)
        with open("/proc/%d/status" % p.pid) as f:
            kib = int(next(z for z in f if z.startswith("VmRSS:")).split()[1])
    p.terminate()
    p.wait()
    return dauer, kib


def starter(rss=False):
    port = frei()
    with tempfile.TemporaryDirectory() as t:
        env = {"PATH": os.environ["PATH"], "HOME": t, "TMPDIR": t, "KVL_KEIN_BROWSER": "1",
               "KVL_PORT": str(port)}
        return lauf([PROG], env, port, rss)


def unter_wine(ordner):
    """korvalo.exe under Wine; a launcher of one round ends before the next
    starts, or the next would hand over to it through the named start event."""
    port = frei()
    env = dict(os.environ, WINEPREFIX=os.path.join(ordner, "prefix"), WINEDEBUG="-all",
               TMPDIR=os.path.join(ordner, "tmp"), KVL_KEIN_BROWSER="1", KVL_PORT=str(port))
    with open(os.path.join(ordner, "display")) as f:
        env["DISPLAY"] = ":" + f.read().strip()
    # The launcher needs an ssh on its search path: the Wine tests' stand-in.
    env["WINEPATH"] = "Z:" + os.path.join(os.path.dirname(os.path.abspath(EXE)), "tests", "windows", "pfad")
    dauer, _ = lauf([WINE, EXE], env, port)
    while antwortet(port):
        time.sleep(0.05)
    return dauer


def socat(rss=False):
    port = frei()
    with tempfile.NamedTemporaryFile("wb") as f:
        f.write(b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok")
        f.flush()
        # read the request head, then send the fixed reply
        antwort = "sed -n '/^.$/q'; cat " + f.name
        return lauf(["socat", "TCP-LISTEN:%d,bind=127.0.0.1,reuseaddr,fork" % port, "SYSTEM:" + antwort],
                    dict(os.environ), port, rss)


s = statistics.median(starter()[0] for _ in range(RUNS))
b = statistics.median(socat()[0] for _ in range(RUNS))
rs, rb = starter(True)[1], socat(True)[1]
print("start to first answer: launcher %.1f ms, socat %.1f ms, ratio %.2f" % (s * 1e3, b * 1e3, s / b))
print("idle RSS: launcher %d KiB, socat %d KiB, ratio %.2f" % (rs, rb, rs / rb))

if EXE:
    wine_sh = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../tests/windows/wine.sh")
    ordner = tempfile.mkdtemp()
    try:
        subprocess.run(["bash", wine_sh, "start", ordner], check=True, stdout=subprocess.DEVNULL)
        unter_wine(ordner)  # Wine loads its DLLs once
        w = statistics.median(unter_wine(ordner) for _ in range(RUNS))
        print("start to first answer: korvalo.exe under Wine %.1f ms, Linux launcher %.1f ms, ratio %.2f"
              % (w * 1e3, s * 1e3, w / s))
        print("korvalo.exe %d bytes" % os.path.getsize(EXE))
    finally:
        subprocess.run(["bash", wine_sh, "stopp", ordner])
