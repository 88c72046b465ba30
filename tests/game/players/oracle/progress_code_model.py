#!/usr/bin/env python3
"""A second encoder of the series progress codes, written from the symbol layouts alone.

Reads one case per line from the file named on the command line:
    mode team_id record_hex encoding_table_hex seed addend step
(record: the 64 bytes of the team data record; encoding table: 256 bytes) and prints, per case,
the scrambled code as "n s0 s1 ...", or "none" when the mode carries no code or the list does not
fit the 40 symbols.
"""
import sys


def bits_of(value, low, count):
    return (value >> low) & ((1 << count) - 1)


def pack_bits(bit_string, width):
    """Cuts a string of '0'/'1' into symbols of `width` bits, most significant first."""
    return [int(bit_string[i:i + width], 2) for i in range(0, len(bit_string), width)]


def encode(mode, team, rec, enc):
    h = (rec[0x38] << 8) | rec[0x39]
    kind = rec[0x28]
    t = team & 31
    last = rec[0x3F]
    if mode in (1, 2):
        m = 24
        for i in range(24):
            if rec[i] & 3 == 3:
                m = i + 1
                break
        list_symbols = -(-8 * m // 5)
        if 5 + list_symbols + 1 + 1 > 40:
            return None
        s = [(kind - 1) & 3 | bits_of(h, 0, 3) << 2, bits_of(h, 3, 5), bits_of(h, 8, 5),
             bits_of(last, 0, 2) | bits_of(h, 13, 3) << 2, t]
        total_bits = 5 * list_symbols
        string = ''.join(format(rec[i], '08b') for i in range(-(-total_bits // 8)))[:total_bits]
        s += pack_bits(string, 5)
        s.append(bits_of(last, 2, 3) << 2)
    elif mode == 3:
        carried = rec[0x2D] if rec[0x2D] else rec[0x2E]
        s = [(kind - 1) & 3 | bits_of(rec[0x29], 0, 2) << 2 | (1 if rec[0x2D] else 0) << 4,
             bits_of(rec[0x2A], 0, 2) | bits_of(rec[0x2B], 0, 3) << 2,
             bits_of(rec[0x2C], 0, 5),
             bits_of(carried, 0, 5),
             bits_of(rec[0x2F], 0, 5), bits_of(rec[0x30], 0, 5), bits_of(rec[0x31], 0, 5),
             t,
             bits_of(last, 0, 5),
             bits_of(rec[0x2F], 5, 1) << 4 | bits_of(rec[0x30], 5, 1) << 3 | bits_of(rec[0x31], 5, 1) << 2]
    elif mode == 4:
        s6 = 0x10 + bits_of(rec[0x2D], 0, 4) if rec[0x2D] else bits_of(rec[0x2E], 0, 4)
        s = [(kind - 1) & 3 | bits_of(rec[0x3C], 0, 2) << 2 | bits_of(rec[0x3D], 0, 1) << 4,
             bits_of(rec[0x3B], 0, 4) | bits_of(rec[0x3D], 1, 1) << 4,
             bits_of(rec[0x2A], 0, 2) | bits_of(h, 0, 3) << 2,
             bits_of(h, 3, 5), bits_of(h, 8, 5),
             bits_of(last, 0, 2) | bits_of(h, 13, 3) << 2,
             s6, t]
        string = ''.join(format(enc[rec[0x18 + i]] & 15, '04b') for i in range(16)) + str(bits_of(rec[0x3B], 7, 1))
        s += pack_bits(string, 5)
        s.append(bits_of(last, 2, 3) << 2)
    else:
        return None
    total = sum(s)
    s[-1] |= total & 3
    s.append(bits_of(total, 2, 5))
    return s


def scramble(symbols, seed, addend, step):
    k, a = seed, addend
    out = []
    for v in symbols:
        v = ((v ^ k) + a) % 32
        out.append(v)
        k = v
        a = (a + step) % 32
    return out


def main():
    for line in open(sys.argv[1]):
        fields = line.split()
        if not fields:
            continue
        mode, team = int(fields[0]), int(fields[1])
        rec, enc = bytes.fromhex(fields[2]), bytes.fromhex(fields[3])
        seed, addend, step = (int(x) for x in fields[4:7])
        code = encode(mode, team, rec, enc)
        if code is None:
            print("none")
        else:
            print(len(code), *scramble(code, seed, addend, step))


if __name__ == "__main__":
    main()
