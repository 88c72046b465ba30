"""Model of the camera-matrix search over a display list, in numpy: projections are loaded or
multiplied (the new matrix on the left) in list order, and the first vertex load under a
perspective projection gives the matrix.  Reads one list per line, steps separated by ';':
'L' or 'M' followed by the 16 fixed-point elements as signed 32-bit numbers, or 'V'.  Prints one
line per list: 'none', or 'found' and the 16 elements row by row."""
import sys

import numpy as np


def matrix_of(numbers):
    return (np.array(numbers, dtype=np.int64).astype(np.float64) / 65536.0).reshape(4, 4)


def search(steps):
    projection = np.identity(4)
    for step in steps:
        parts = step.split()
        if parts[0] == "L":
            projection = matrix_of(parts[1:])
        elif parts[0] == "M":
            projection = matrix_of(parts[1:]) @ projection
        elif np.abs(projection[0:3, 3]).sum() > 1e-6:
            return projection
    return None


for line in open(sys.argv[1]):
    line = line.strip()
    found = search([step for step in line.split(";") if step.strip()])
    if found is None:
        print("none")
    else:
        print("found " + " ".join(repr(float(v)) for v in found.flatten()))
