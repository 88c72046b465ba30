#!/usr/bin/env python3
"""Expected results of the colour and depth conversions, computed in float32 from their formulas.

usage: conversion_tables.py OUT_DIR
Writes rgba16.txt (every 16-bit RGBA 5-5-5-1 word), z16.txt (every 16-bit depth pixel) and
float4_to_rgba32.txt (a sweep of channel values, exact halves included, four per line).
Floats are written as the hexadecimal bits of their float32 value.
"""
import os
import sys

import numpy as np

F = np.float32


def bits(value):
    return '%08x' % int(np.array([value], dtype=np.float32).view(np.uint32)[0])


def rgba16(word):
    def channel(x):
        return F((x << 3) | (x >> 2)) / F(255.0)
    red = (word >> 11) & 31
    green = (word >> 6) & 31
    blue = (word >> 1) & 31
    alpha = F(1.0) if word & 1 else F(0.0)
    return channel(red), channel(green), channel(blue), alpha


def z16(pixel):
    e = pixel >> 13
    m = (pixel >> 2) & 0x7FF
    shift = 6 - e if e <= 6 else 0
    depth = (m << shift) + 0x40000 - (0x40000 >> e)
    return F(depth) / F(262143.0)


JUST_BELOW_TWO = np.array([0x3FFFFFFF], dtype=np.uint32).view(np.float32)[0]


def channel_byte(v):
    v = F(v)
    x = v * F(255.0)
    if x > F(255.0):
        x = F(255.0)
    if not (x >= F(0.0)):  # below zero, and a channel that is not a number, give 0
        x = F(0.0)
    t = int(x)
    fraction = x - F(t)
    return t + 1 if int(fraction * JUST_BELOW_TWO) == 1 else t


def sweep():
    values = []
    # Every float32 whose product with 255 is exactly k + 0.5, and its two neighbours.
    for k in range(256):
        target = F(k + 0.5)
        guess = F((k + 0.5) / 255.0)
        for step in range(-4, 5):
            candidate = guess
            for _ in range(abs(step)):
                candidate = np.nextafter(candidate, F(np.inf if step > 0 else -np.inf), dtype=np.float32)
            if candidate * F(255.0) == target:
                values.append(candidate)
                values.append(np.nextafter(candidate, F(np.inf), dtype=np.float32))
                values.append(np.nextafter(candidate, F(-np.inf), dtype=np.float32))
    # A regular sweep past both ends of the range, and the special values.
    values.extend(F(i / 4096.0) for i in range(-600, 4096 + 600))
    values.extend([F(np.inf), F(-np.inf), F(np.nan), F(-0.0), F(1e30), F(-1e30), F(254.5 / 255.0)])
    while len(values) % 4:
        values.append(F(0.5))
    return values


def main():
    out = sys.argv[1]
    with open(os.path.join(out, 'rgba16.txt'), 'w') as f:
        for word in range(65536):
            f.write('%04x %s\n' % (word, ' '.join(bits(c) for c in rgba16(word))))
    with open(os.path.join(out, 'z16.txt'), 'w') as f:
        for pixel in range(65536):
            f.write('%04x %s\n' % (pixel, bits(z16(pixel))))
    values = sweep()
    with open(os.path.join(out, 'float4_to_rgba32.txt'), 'w') as f:
        for i in range(0, len(values), 4):
            r, g, b, a = values[i:i + 4]
            word = (channel_byte(r) << 24) | (channel_byte(g) << 16) | (channel_byte(b) << 8) | channel_byte(a)
            f.write('%s %s %s %s %08x\n' % (bits(r), bits(g), bits(b), bits(a), word))


if __name__ == '__main__':
    main()
