#!/usr/bin/env python3
"""Expected primitive draw list of one layer's depth-sorted primitives, computed in float32.

usage: debug_draw_model.py CASES_JSON
A list of cases, one per layer: {"origin": [x, y, z], "kinds": [triangles, lines, points]}, each
kind a list of primitives, each primitive a list of vertices [x, y, z] (float32 bits in
hexadecimal). Within one kind no two primitives have the same key, so the sort of each kind is
fully defined. Prints per case the draw-list entries as JSON: [[kind, [primitive numbers]], ...].
"""
import json
import sys

import numpy as np

F = np.float32


def value(text):
    return np.array([int(text, 16)], dtype=np.uint32).view(np.float32)[0]


def key(primitive, origin):
    # Mean over the primitive's vertices of the squared distance to the view origin.
    total = F(0)
    for vertex in primitive:
        dx, dy, dz = (value(vertex[i]) - origin[i] for i in range(3))
        total = total + (dx * dx + dy * dy + dz * dz)
    return total / F(len(primitive))


def merge(case):
    origin = [value(v) for v in case['origin']]
    queues = []
    for primitives in case['kinds']:
        keyed = [(key(p, origin), number) for number, p in enumerate(primitives)]
        keyed.sort(key=lambda entry: -entry[0])  # farthest first
        queues.append(keyed)
    taken = [0, 0, 0]
    entries = []
    last = 0  # triangles are considered first at the start of a layer
    while any(taken[k] < len(queues[k]) for k in range(3)):
        while taken[last] >= len(queues[last]):
            last = (last + 1) % 3
        best = last
        for step in (1, 2):
            other = (last + step) % 3
            if taken[other] < len(queues[other]) and queues[other][taken[other]][0] > queues[best][taken[best]][0]:
                best = other
        number = queues[best][taken[best]][1]
        taken[best] += 1
        if entries and entries[-1][0] == best:
            entries[-1][1].append(number)
        else:
            entries.append([best, [number]])
        last = best
    return entries


def main():
    with open(sys.argv[1]) as f:
        cases = json.load(f)
    print(json.dumps([merge(case) for case in cases]))


if __name__ == '__main__':
    main()
