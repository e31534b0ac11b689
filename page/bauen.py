#!/usr/bin/env python3
"""Placeholder page until the real page lands: one small document."""
import sys

with open(sys.argv[1], "w", encoding="utf-8") as f:
    f.write("<!doctype html><html lang=\"de\"><meta charset=\"utf-8\"><title>Korvalo</title>"
            "<body><p>Korvalo Starter</p></body></html>\n")
