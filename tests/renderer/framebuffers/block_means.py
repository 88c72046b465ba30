#!/usr/bin/python3
"""Reference downsample: block means of an RGBA8 image.

block_means.py INPUT OUTPUT WIDTH HEIGHT MULTIPLIER:MISALIGN...
INPUT holds WIDTH x HEIGHT RGBA8 texels; OUTPUT receives, for each case in turn, the float32
RGBA means of the MULTIPLIER x MULTIPLIER boxes, each box shifted left by MISALIGN texels and
every texel coordinate clamped to the image.
"""
import sys

import numpy as np


def main():
    source, target = sys.argv[1], sys.argv[2]
    width, height = int(sys.argv[3]), int(sys.argv[4])
    image = np.fromfile(source, dtype=np.uint8).reshape(height, width, 4).astype(np.float64) / 255.0
    with open(target, "wb") as out:
        for case in sys.argv[5:]:
            m, misalign = (int(v) for v in case.split(":"))
            block_means(image, width, height, m, misalign).tofile(out)


def block_means(image, width, height, m, misalign):
    out_w = max(width // m, 1)
    out_h = max(height // m, 1)
    xs = np.clip(np.arange(out_w)[:, None] * m - misalign + np.arange(m)[None, :], 0, width - 1)
    ys = np.clip(np.arange(out_h)[:, None] * m + np.arange(m)[None, :], 0, height - 1)
    boxes = image[ys[:, None, :, None], xs[None, :, None, :]]  # out_h, out_w, m, m, 4
    return boxes.mean(axis=(2, 3)).astype(np.float32)


if __name__ == "__main__":
    main()
