#!/usr/bin/env python3
"""The free camera's start from a projection, computed with numpy: for each line of the input
(16 view and 16 projection values, row-major, row-vector convention) one line of the output
with the view's inverse (16 values) and the near plane, far plane and vertical field of view."""
import sys

import numpy as np


def main(source, target):
    with open(source) as lines, open(target, "w") as out:
        for line in lines:
            values = [float(v) for v in line.split()]
            if len(values) != 32:
                continue
            view = np.array(values[:16], dtype=np.float32).astype(np.float64).reshape(4, 4)
            p = np.array(values[16:], dtype=np.float32).astype(np.float64).reshape(4, 4)
            world = np.linalg.inv(view)
            near = max(1e-5, (p[3, 3] + p[3, 2]) / (p[2, 2] + p[2, 3]))
            far = max(1e-4, (p[3, 2] - p[3, 3]) / (p[2, 2] - p[2, 3]))
            fov = max(0.01, 2.0 * np.arctan(-p[2, 3] / p[1, 1]))
            out.write(" ".join(repr(float(v)) for v in list(world.flatten()) + [near, far, fov]) + "\n")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
