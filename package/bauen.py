#!/usr/bin/env python3
"""Placeholder device package until the device program lands."""
import base64, gzip, io, os, sys, tarfile

aus = sys.argv[1]
start = b"#!/bin/sh\necho 'FEHLER=Geraeteprogramm fehlt'\n"
puffer = io.BytesIO()
with tarfile.open(fileobj=puffer, mode="w", format=tarfile.USTAR_FORMAT) as tar:
    for name, daten, modus in [("Korvalo/VERSION", b"0\n", 0o644), ("Korvalo/start.sh", start, 0o755)]:
        info = tarfile.TarInfo(name)
        info.size, info.mode, info.mtime, info.uid, info.gid = len(daten), modus, 1700000000, 0, 0
        info.uname = info.gname = "root"
        tar.addfile(info, io.BytesIO(daten))
gz = gzip.compress(puffer.getvalue(), mtime=0)
b64 = base64.b64encode(gz).decode()
with open(os.path.join(aus, "paket.txt"), "w") as f:
    for i in range(0, len(b64), 76):
        f.write("::B64:" + b64[i:i + 76] + "\n")
with open(os.path.join(aus, "fern.txt"), "w") as f:
    f.write("sh -c 'echo FEHLER=Geraeteprogramm fehlt'\n")
