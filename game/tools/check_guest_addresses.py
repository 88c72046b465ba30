#!/usr/bin/env python3
"""Checks that every guest address of the translated code is written in one file only.

A guest address (a hexadecimal literal 0x80000100..0x807FFFFF) that two files of the subsystem
folders both write is a second copy: the address belongs in the owning subsystem's services
header, and the other files name it from there. Comments are not read.

Usage: check_guest_addresses.py FOLDER...
Exits with 1 and lists every address written in more than one file.
"""
import pathlib
import re
import sys

LITERAL = re.compile(r'\b0[xX](8[0-9A-Fa-f]{7})[uU]?\b')
COMMENT = re.compile(r'//[^\n]*|/\*.*?\*/', re.S)
LOWEST = 0x80000100
END = 0x80800000


def addresses_in(text):
    found = set()
    for match in LITERAL.finditer(COMMENT.sub("", text)):
        value = int(match.group(1), 16)
        if LOWEST <= value < END:
            found.add(value)
    return found


def main(folders):
    where = {}
    for folder in folders:
        folder = pathlib.Path(folder)
        if not folder.is_dir():
            continue
        for source in sorted(folder.rglob("*")):
            if source.suffix not in (".cpp", ".hpp"):
                continue
            for value in addresses_in(source.read_text()):
                where.setdefault(value, []).append(source)
    repeated = {value: files for value, files in where.items() if len(files) > 1}
    for value in sorted(repeated):
        names = ", ".join(str(f) for f in repeated[value])
        print("0x%08X is written in %s: name it once, in its owner's services.hpp" % (value, names))
    return 1 if repeated else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
