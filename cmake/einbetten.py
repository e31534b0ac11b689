#!/usr/bin/env python3
"""Writes a C++ source that returns the bytes of a file from a function.

usage: einbetten.py INPUT OUTPUT.cpp HEADER FUNCTION
"""
import sys

eingabe, ausgabe, kopf, funktion = sys.argv[1:5]
with open(eingabe, "rb") as f:
    daten = f.read()
zeilen = []
for i in range(0, len(daten), 20):
    zeilen.append("    " + ",".join(str(b) for b in daten[i:i + 20]) + ",")
text = f"""// Generated from {eingabe.rsplit('/', 1)[-1]} at build time; do not edit.
#include "{kopf}"

namespace kvl {{

namespace {{
const unsigned char daten[] = {{
{chr(10).join(zeilen) if zeilen else "    0,"}
}};
}}  // namespace

std::string_view {funktion}() {{
    return {{reinterpret_cast<const char*>(daten), {len(daten)}}};
}}

}}  // namespace kvl
"""
with open(ausgabe, "w") as f:
    f.write(text)
