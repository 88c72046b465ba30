#!/usr/bin/env python3
"""Turns a big-endian MIPS ELF object (mips-linux-gnu-gcc -c -march=vr4300 -mabi=32 -mno-abicalls
-fno-pic -G0 -mno-check-zero-division) into a mod symbol file and a code image.

Those flags are the ones the live recompiler takes: without -mno-check-zero-division gcc puts a
trap (teq) after every division, and the recompiler refuses trap instructions by name.

Every allocated section with contents becomes one section of the mod, in ELF order, linked at
base + its offset in the image; zero-filled sections follow as sections of their own. Defined
function symbols become functions, global ones are exported under their names. Relocations are
applied to the image for targets inside the mod and kept as relocation records; undefined
symbols become imports of one dependency (or of the one --import names, or events the mod
declares, with --event). --replace, --hook and --callback add replacements of base functions,
hooks on them and callbacks on events of dependencies.

Prints one line per mod section: "section <index> <elf name> rom <hex> ram <hex> size <hex> bss <hex>".
"""
import argparse
import struct
import sys

SHT_PROGBITS, SHT_SYMTAB, SHT_NOBITS, SHT_REL, SHT_RELA = 1, 2, 8, 9, 4
SHF_ALLOC = 2
STT_FUNC, STT_SECTION = 2, 3
STB_GLOBAL = 1
R_MIPS_NONE, R_MIPS_32, R_MIPS_26, R_MIPS_HI16, R_MIPS_LO16 = 0, 2, 4, 5, 6
TARGET_IMPORT, TARGET_EVENT = 0xFFFFFFFE, 0xFFFFFFFD


class Failure(Exception):
    pass


def read_elf(data):
    if data[:4] != b"\x7fELF" or data[4] != 1 or data[5] != 2:
        raise Failure("not a 32-bit big-endian ELF file")
    shoff, = struct.unpack_from(">I", data, 0x20)
    shentsize, shnum, shstrndx = struct.unpack_from(">HHH", data, 0x2E)
    sections = []
    for i in range(shnum):
        fields = struct.unpack_from(">10I", data, shoff + i * shentsize)
        sections.append(dict(zip(
            ("name", "type", "flags", "addr", "offset", "size", "link", "info", "align", "entsize"), fields)))
    names = sections[shstrndx]
    for s in sections:
        start = names["offset"] + s["name"]
        s["name"] = data[start:data.index(b"\0", start)].decode()
    return sections


def read_symbols(data, sections):
    symtab = next((s for s in sections if s["type"] == SHT_SYMTAB), None)
    if symtab is None:
        return []
    strtab = sections[symtab["link"]]
    symbols = []
    for k in range(symtab["size"] // 16):
        name, value, size, info, _, shndx = struct.unpack_from(">IIIBBH", data, symtab["offset"] + 16 * k)
        start = strtab["offset"] + name
        symbols.append({"name": data[start:data.index(b"\0", start)].decode(), "value": value, "size": size,
                        "type": info & 15, "bind": info >> 4, "shndx": shndx})
    for symbol in symbols:
        if symbol["type"] == STT_SECTION:
            symbol["name"] = sections[symbol["shndx"]]["name"]
    return symbols


def convert(data, base, dependency, event_names, import_deps=None, replacements=(), hooks=(), callbacks=()):
    import_deps = import_deps or {}
    sections = read_elf(data)
    symbols = read_symbols(data, sections)

    # Place the sections: contents first, zero-filled ones after.
    image = bytearray()
    mod_sections = []  # dicts: elf index, name, rom, ram, size, bss
    by_elf_index = {}
    for index, s in enumerate(sections):
        if s["type"] == SHT_PROGBITS and s["flags"] & SHF_ALLOC and s["size"] > 0:
            align = max(4, s["align"])
            while len(image) % align:
                image.append(0)
            rom = len(image)
            image += data[s["offset"]:s["offset"] + s["size"]]
            by_elf_index[index] = len(mod_sections)
            mod_sections.append({"elf": index, "name": s["name"], "rom": rom, "ram": base + rom, "size": s["size"],
                                 "bss": 0, "relocs": [], "funcs": []})
    while len(image) % 16:
        image.append(0)
    bss_end = len(image)
    for index, s in enumerate(sections):
        if s["type"] == SHT_NOBITS and s["flags"] & SHF_ALLOC and s["size"] > 0:
            align = max(4, s["align"])
            bss_end = (bss_end + align - 1) // align * align
            by_elf_index[index] = len(mod_sections)
            mod_sections.append({"elf": index, "name": s["name"], "rom": len(image), "ram": base + bss_end,
                                 "size": 0, "bss": s["size"], "relocs": [], "funcs": []})
            bss_end += s["size"]

    imports, import_index = [], {}
    events, event_index = [], {}

    def outside_target(name):
        if name in event_names:
            if name not in event_index:
                event_index[name] = len(events)
                events.append(name)
            return TARGET_EVENT, event_index[name]
        if name not in import_index:
            import_index[name] = len(imports)
            imports.append(name)
        return TARGET_IMPORT, import_index[name]

    for rel in sections:
        if rel["type"] == SHT_RELA:
            raise Failure("RELA relocations are not expected in o32 objects")
        if rel["type"] != SHT_REL or rel["info"] not in by_elf_index:
            continue
        section = mod_sections[by_elf_index[rel["info"]]]
        original = data[sections[section["elf"]]["offset"]:sections[section["elf"]]["offset"] + section["size"]]
        pending_hi = []  # (offset, symbol index) waiting for their LO16
        for k in range(rel["size"] // 8):
            offset, info = struct.unpack_from(">II", data, rel["offset"] + 8 * k)
            rtype, symbol = info & 0xFF, symbols[info >> 8]
            if rtype == R_MIPS_NONE:
                continue
            if rtype not in (R_MIPS_32, R_MIPS_26, R_MIPS_HI16, R_MIPS_LO16):
                raise Failure(f"relocation type {rtype} at {section['name']}+0x{offset:x} is not supported")
            word, = struct.unpack_from(">I", original, offset)
            local = symbol["shndx"] in by_elf_index
            if local:
                target = mod_sections[by_elf_index[symbol["shndx"]]]
                target_word, symbol_address = 0x80000000 | by_elf_index[symbol["shndx"]], target["ram"] + symbol["value"]
            elif symbol["shndx"] == 0:
                target_word, symbol_address = None, 0
            else:
                raise Failure(f"relocation against {symbol['name']} in a section the mod does not load")

            if rtype == R_MIPS_HI16:
                pending_hi.append((offset, info >> 8, word))
                continue
            if rtype == R_MIPS_LO16:
                low = word & 0xFFFF
                addend_low = low - 0x10000 if low & 0x8000 else low
                matched = [h for h in pending_hi if h[1] == info >> 8]
                pending_hi = [h for h in pending_hi if h[1] != info >> 8]
                high = (matched[-1][2] & 0xFFFF) if matched else section.get("last_hi", {}).get(info >> 8, 0)
                section.setdefault("last_hi", {})[info >> 8] = high
                addend = ((high << 16) + addend_low) & 0xFFFFFFFF
                value = (symbol_address + addend) & 0xFFFFFFFF
                for hi_offset, _, hi_word in matched:
                    record_target = ((symbol["value"] + addend) & 0xFFFFFFFF) if local else None
                    emit(section, image, hi_offset, R_MIPS_HI16, target_word, record_target, symbol, outside_target,
                         (hi_word & 0xFFFF0000) | (((value + 0x8000) >> 16) & 0xFFFF) if local else None)
                emit(section, image, offset, R_MIPS_LO16, target_word,
                     ((symbol["value"] + addend) & 0xFFFFFFFF) if local else None, symbol, outside_target,
                     (word & 0xFFFF0000) | (value & 0xFFFF) if local else None)
            elif rtype == R_MIPS_26:
                addend = (word & 0x03FFFFFF) << 2
                value = (symbol_address + addend) & 0xFFFFFFFF
                emit(section, image, offset, rtype, target_word, (symbol["value"] + addend) if local else None,
                     symbol, outside_target, (word & 0xFC000000) | ((value >> 2) & 0x03FFFFFF) if local else None)
            else:  # R_MIPS_32
                value = (symbol_address + word) & 0xFFFFFFFF
                emit(section, image, offset, rtype, target_word, (symbol["value"] + word) & 0xFFFFFFFF if local else None,
                     symbol, outside_target, value if local else None)
        if pending_hi:
            raise Failure(f"HI16 relocation without LO16 in {section['name']}")

    for symbol in symbols:
        if symbol["type"] == STT_FUNC and symbol["shndx"] in by_elf_index:
            if symbol["size"] % 4 or symbol["value"] % 4:
                raise Failure(f"function {symbol['name']} is not made of whole words")
            mod_sections[by_elf_index[symbol["shndx"]]]["funcs"].append(symbol)

    strings = bytearray()

    def string(text):
        start = len(strings)
        strings.extend(text.encode())
        return start, len(text.encode())

    function_records, exports = [], []
    for section in mod_sections:
        section["funcs"].sort(key=lambda f: f["value"])
        section["relocs"].sort(key=lambda r: r[0])
        for f in section["funcs"]:
            if f["bind"] == STB_GLOBAL:
                exports.append((len(function_records), f["name"]))
            function_records.append(f)

    function_index = {f["name"]: i for i, f in enumerate(function_records)}

    def function_of(name):
        if name not in function_index:
            raise Failure(f"no function {name}")
        return function_index[name]

    dependencies = []

    def dependency_of(name):
        if name not in dependencies:
            dependencies.append(name)
        return dependencies.index(name)

    import_dependency = [dependency_of(import_deps.get(name, dependency)) for name in imports]
    dependency_events = []  # (dependency index, event name)
    callback_records = []
    for function, dep, event in callbacks:
        key = (dependency_of(dep), event)
        if key not in dependency_events:
            dependency_events.append(key)
        callback_records.append((dependency_events.index(key), function_of(function)))
    replacement_records = [(function_of(f), rom, vram, 0) for f, rom, vram in replacements]
    hook_records = [(function_of(f), rom, vram, 1 if at_return else 0) for f, rom, vram, at_return in hooks]

    dependency_records = [string(name) for name in dependencies]
    import_records = [string(name) for name in imports]
    dependency_event_records = [(string(event), dep) for dep, event in dependency_events]
    export_records = [(index, string(name)) for index, name in exports]
    event_records = [string(name) for name in events]
    while len(strings) % 4:
        strings.append(0)

    out = bytearray(b"N64ZSYMS")
    out += struct.pack("<10I", 1, len(mod_sections), len(dependencies), len(imports), len(dependency_events),
                       len(replacement_records), len(exports), len(callback_records), len(events), len(hook_records))
    out += struct.pack("<I", len(strings))
    out += strings
    for section in mod_sections:
        out += struct.pack("<7I", 0, section["rom"], section["ram"], section["size"], section["bss"],
                           len(section["funcs"]), len(section["relocs"]))
        for f in section["funcs"]:
            out += struct.pack("<II", f["value"], f["size"])
        for offset, rtype, target_value, target in section["relocs"]:
            out += struct.pack("<4I", offset, rtype, target_value, target)
    for start, size in dependency_records:
        out += struct.pack("<3I", 0, start, size)
    for (start, size), dep in zip(import_records, import_dependency):
        out += struct.pack("<3I", start, size, dep)
    for (start, size), dep in dependency_event_records:
        out += struct.pack("<3I", start, size, dep)
    for record in replacement_records:
        out += struct.pack("<4I", *record)
    for index, (start, size) in export_records:
        out += struct.pack("<3I", index, start, size)
    for record in callback_records:
        out += struct.pack("<2I", *record)
    for start, size in event_records:
        out += struct.pack("<2I", start, size)
    for record in hook_records:
        out += struct.pack("<4I", *record)
    return bytes(out), bytes(image), mod_sections


def emit(section, image, offset, rtype, target_word, target_value, symbol, outside_target, patched):
    if target_word is None:
        target_word, target_value = outside_target(symbol["name"])
    else:
        struct.pack_into(">I", image, section["rom"] + offset, patched & 0xFFFFFFFF)
    section["relocs"].append((offset, rtype, target_value & 0xFFFFFFFF, target_word))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("elf")
    parser.add_argument("--syms", required=True, help="symbol file to write")
    parser.add_argument("--binary", required=True, help="code image to write")
    parser.add_argument("--base", default="0x81000000", help="guest address of the image's first byte")
    parser.add_argument("--dependency", default="base", help="mod id the undefined functions are imported from")
    parser.add_argument("--event", action="append", default=[], help="an undefined symbol that is an event of the mod")
    parser.add_argument("--import", dest="imports", action="append", default=[],
                        help="NAME=MOD: the undefined function NAME is imported from MOD ('*' the program)")
    parser.add_argument("--replace", action="append", default=[], help="FUNC=SECTION_ROM:VRAM")
    parser.add_argument("--hook", action="append", default=[], help="FUNC=SECTION_ROM:VRAM[:return]")
    parser.add_argument("--callback", action="append", default=[], help="FUNC=MOD:EVENT")
    args = parser.parse_args()

    def split(text):
        name, _, rest = text.partition("=")
        return name, rest.split(":")

    import_deps = {name: parts[0] for name, parts in map(split, args.imports)}
    replacements = [(name, int(p[0], 0), int(p[1], 0)) for name, p in map(split, args.replace)]
    hooks = [(name, int(p[0], 0), int(p[1], 0), len(p) > 2 and p[2] == "return") for name, p in map(split, args.hook)]
    callbacks = [(name, p[0], p[1]) for name, p in map(split, args.callback)]
    with open(args.elf, "rb") as f:
        data = f.read()
    try:
        syms, image, mod_sections = convert(data, int(args.base, 0), args.dependency, set(args.event), import_deps,
                                            replacements, hooks, callbacks)
    except (Failure, struct.error, ValueError, IndexError) as error:
        print(f"{args.elf}: {error}", file=sys.stderr)
        return 1
    with open(args.syms, "wb") as f:
        f.write(syms)
    with open(args.binary, "wb") as f:
        f.write(image)
    for index, s in enumerate(mod_sections):
        print(f"section {index} {s['name']} rom {s['rom']:x} ram {s['ram']:x} size {s['size']:x} bss {s['bss']:x}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
