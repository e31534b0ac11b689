#!/usr/bin/env python3
"""Draws the launcher's icon: the one picture of every platform.

The picture is ours: a USB stick with a lightning bolt on a rounded square,
drawn from the geometry below. The Windows icon holds it at each of the eight
sizes the tray and Explorer ask for (so small sizes stay sharp instead of
being scaled down), images of 32-bit colour, the 256 pixel one PNG-compressed
as Windows expects; the desktop's menu entry takes PNGs of the hicolor sizes
and the same shapes as SVG.

    ikone.py ico ZIEL.ico
    ikone.py png GROESSE ZIEL.png
    ikone.py svg ZIEL.svg
"""

import struct
import sys
import zlib

GROESSEN = (16, 20, 24, 32, 40, 48, 64, 256)

HINTERGRUND = (0x1F, 0x5F, 0xA8)
STICK = (0xFF, 0xFF, 0xFF)
STECKER = (0xC9, 0xD6, 0xE6)
BLITZ = (0xF2, 0xA9, 0x00)

# Coordinates on a 0..1 square, y downwards.
BLITZ_ECKEN = [(0.56, 0.36), (0.40, 0.60), (0.50, 0.60), (0.44, 0.80),
               (0.62, 0.52), (0.52, 0.52), (0.58, 0.36)]


def im_rechteck(x, y, links, oben, rechts, unten, radius):
    if x < links or x > rechts or y < oben or y > unten:
        return False
    dx = max(links + radius - x, 0, x - (rechts - radius))
    dy = max(oben + radius - y, 0, y - (unten - radius))
    return dx * dx + dy * dy <= radius * radius


def im_vieleck(x, y, ecken):
    drin = False
    for i, (x1, y1) in enumerate(ecken):
        x2, y2 = ecken[i - 1]
        if (y1 > y) != (y2 > y) and x < (x2 - x1) * (y - y1) / (y2 - y1) + x1:
            drin = not drin
    return drin


# The shapes from the top one down: rounded rectangles as
# (left, top, right, bottom, radius), the bolt as its corners.
FORMEN = [
    (BLITZ, BLITZ_ECKEN),
    (STICK, (0.30, 0.26, 0.70, 0.90, 0.07)),
    (STECKER, (0.38, 0.08, 0.62, 0.28, 0.02)),
    (HINTERGRUND, (0.02, 0.02, 0.98, 0.98, 0.20)),
]


def farbe(x, y):
    """Colour of the topmost shape at one point of the picture, None outside all."""
    for f, form in FORMEN:
        if im_vieleck(x, y, form) if isinstance(form[0], tuple) else im_rechteck(x, y, *form):
            return f
    return None


def als_svg():
    teile = []
    for (r, g, b), form in reversed(FORMEN):
        fuellung = f'fill="#{r:02x}{g:02x}{b:02x}"'
        if isinstance(form[0], tuple):
            ecken = " ".join(f"{x * 256:g},{y * 256:g}" for x, y in form)
            teile.append(f'  <polygon points="{ecken}" {fuellung}/>')
        else:
            links, oben, rechts, unten, radius = (v * 256 for v in form)
            teile.append(f'  <rect x="{links:g}" y="{oben:g}" width="{rechts - links:g}" '
                         f'height="{unten - oben:g}" rx="{radius:g}" {fuellung}/>')
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">\n'
            + "\n".join(teile) + "\n</svg>\n").encode()


def bild(n):
    """Rows of RGBA pixels, top row first, with 4x4 samples per pixel."""
    teile = 4 if n <= 64 else 2
    zeilen = []
    for py in range(n):
        zeile = bytearray()
        for px in range(n):
            r = g = b = a = 0
            for sy in range(teile):
                for sx in range(teile):
                    f = farbe((px + (sx + 0.5) / teile) / n, (py + (sy + 0.5) / teile) / n)
                    if f:
                        r, g, b, a = r + f[0], g + f[1], b + f[2], a + 1
            if a:
                zeile += bytes((r // a, g // a, b // a, 255 * a // (teile * teile)))
            else:
                zeile += b"\0\0\0\0"
        zeilen.append(bytes(zeile))
    return zeilen


def als_png(n, zeilen):
    def block(art, daten):
        return (struct.pack(">I", len(daten)) + art + daten +
                struct.pack(">I", zlib.crc32(art + daten) & 0xFFFFFFFF))
    roh = b"".join(b"\0" + z for z in zeilen)
    return (b"\x89PNG\r\n\x1a\n" + block(b"IHDR", struct.pack(">IIBBBBB", n, n, 8, 6, 0, 0, 0)) +
            block(b"IDAT", zlib.compress(roh, 9)) + block(b"IEND", b""))


def als_dib(n, zeilen):
    kopf = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 32, 0, 0, 0, 0, 0, 0)
    farben = b"".join(
        bytes(b for px in range(n) for b in (z[4 * px + 2], z[4 * px + 1], z[4 * px], z[4 * px + 3]))
        for z in reversed(zeilen))
    masken_zeile = ((n + 31) // 32) * 4
    return kopf + farben + b"\0" * (masken_zeile * n)  # AND mask unused with alpha


def als_ico():
    bilder = []
    for n in GROESSEN:
        zeilen = bild(n)
        bilder.append((n, als_png(n, zeilen) if n >= 256 else als_dib(n, zeilen)))
    kopf = struct.pack("<HHH", 0, 1, len(bilder))
    ort = 6 + 16 * len(bilder)
    verzeichnis, daten = b"", b""
    for n, inhalt in bilder:
        verzeichnis += struct.pack("<BBBBHHII", n % 256, n % 256, 0, 0, 1, 32, len(inhalt), ort)
        ort += len(inhalt)
        daten += inhalt
    return kopf + verzeichnis + daten


def main():
    art, ziel = (sys.argv[1], sys.argv[-1]) if len(sys.argv) > 2 else ("", "")
    if art == "ico" and len(sys.argv) == 3:
        inhalt = als_ico()
    elif art == "png" and len(sys.argv) == 4:
        n = int(sys.argv[2])
        inhalt = als_png(n, bild(n))
    elif art == "svg" and len(sys.argv) == 3:
        inhalt = als_svg()
    else:
        sys.exit(__doc__)
    with open(ziel, "wb") as aus:
        aus.write(inhalt)


if __name__ == "__main__":
    main()
