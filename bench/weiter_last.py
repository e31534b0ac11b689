#!/usr/bin/python3
"""Load for the relay benchmark.

  weiter_last.py quelle PORT BYTES      serve BYTES zero bytes to every client on
                                        127.0.0.1:PORT, then close (runs until killed)
  weiter_last.py ziehen PORT CONNS BYTES open CONNS connections to 127.0.0.1:PORT at
                                        once, read each to its end; print the seconds
                                        from the first connect to the last byte

ziehen fails when any connection got a byte count other than BYTES.
"""

import socket
import sys
import threading
import time

STUECK = 1 << 20


def quelle(port, menge):
    daten = memoryview(bytes(STUECK))
    hoerer = socket.create_server(("127.0.0.1", port), backlog=256, reuse_port=False)

    def senden(s):
        with s:
            rest = menge
            try:
                while rest > 0:
                    n = min(rest, STUECK)
                    s.sendall(daten[:n])
                    rest -= n
            except OSError:
                pass  # the readiness probe hangs up at once

    while True:
        s, _ = hoerer.accept()
        threading.Thread(target=senden, args=(s,), daemon=True).start()


def ziehen(port, anzahl, menge):
    gelesen = [0] * anzahl
    fehler = []
    start = threading.Barrier(anzahl + 1, timeout=60)

    def lesen(i):
        puffer = bytearray(STUECK)
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=60) as s:
                start.wait()
                while True:
                    n = s.recv_into(puffer)
                    if n == 0:
                        break
                    gelesen[i] += n
        except (OSError, threading.BrokenBarrierError) as e:
            fehler.append(repr(e))
            start.abort()

    faeden = [threading.Thread(target=lesen, args=(i,)) for i in range(anzahl)]
    anfang = time.perf_counter()
    for f in faeden:
        f.start()
    try:
        start.wait()
    except threading.BrokenBarrierError:
        pass
    for f in faeden:
        f.join()
    dauer = time.perf_counter() - anfang
    if fehler:
        sys.exit("ziehen: " + fehler[0])
    falsch = [n for n in gelesen if n != menge]
    if falsch:
        sys.exit("ziehen: %d connections short, e.g. %d of %d bytes" % (len(falsch), falsch[0], menge))
    print("%.4f" % dauer)


if __name__ == "__main__":
    if sys.argv[1] == "quelle":
        quelle(int(sys.argv[2]), int(sys.argv[3]))
    else:
        ziehen(int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]))
