#!/usr/bin/env python3
"""Strict UTF-8 decoding by Python's own decoder, the reference of the conversion tests.
Reads one case per line (the input bytes in hex, possibly empty) and writes one line per case:
"ok" and the UTF-16 code units in hex (four digits each), or "error".
Usage: utf8_reference.py INPUT_FILE OUTPUT_FILE"""
import sys

with open(sys.argv[1]) as cases, open(sys.argv[2], "w", newline="\n") as out:
    for line in cases:
        data = bytes.fromhex(line.strip())
        try:
            text = data.decode("utf-8", errors="strict")
        except UnicodeDecodeError:
            out.write("error\n")
            continue
        units = text.encode("utf-16-le")
        words = [units[i] | (units[i + 1] << 8) for i in range(0, len(units), 2)]
        out.write("ok" + "".join(" %04x" % word for word in words) + "\n")
