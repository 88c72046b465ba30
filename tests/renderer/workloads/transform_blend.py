"""Reference blend of row-vector 4x4 transforms, decomposed with numpy and rotated with scipy.

Input: a little-endian file of cases, each 16 floats prev, 16 floats cur, 1 float weight.
Output: 16 floats per case, the matrix at that weight with every component blended and the
rotation taken from scipy's Slerp (shortest arc). The renderer's quaternion blend moves along
the same arc but reaches angle phi at weight w, with k = sin(w theta) / sin(theta), as the
normalised a + (b - a) k: the reference asks Slerp for phi / theta.
"""
import sys

import numpy as np
from scipy.spatial.transform import Rotation, Slerp


def decompose(m):
    lin = m[:3, :3].astype(np.float64)
    t = m[3, :3].astype(np.float64)
    r0 = lin[0].copy()
    sx = np.linalg.norm(r0)
    r0 /= sx
    kz = r0 @ lin[1]
    r1 = lin[1] - kz * r0
    sy = np.linalg.norm(r1)
    r1 /= sy
    kz /= sy
    ky = r0 @ lin[2]
    r2 = lin[2] - ky * r0
    kx = r1 @ r2
    r2 -= kx * r1
    sz = np.linalg.norm(r2)
    r2 /= sz
    ky /= sz
    kx /= sz
    rows = np.array([r0, r1, r2])
    scale = np.array([sx, sy, sz])
    if np.linalg.det(rows) < 0:
        rows = -rows
        scale = -scale
    return t, Rotation.from_matrix(rows.T), scale, np.array([kx, ky, kz])


def compose(t, rotation, scale, skew):
    kx, ky, kz = skew
    k = np.array([[1, 0, 0], [kz, 1, 0], [ky, kx, 1]])
    lin = np.diag(scale) @ k @ rotation.as_matrix().T
    m = np.eye(4)
    m[:3, :3] = lin
    m[3, :3] = t
    return m


def main():
    data = np.fromfile(sys.argv[1], dtype="<f4").reshape(-1, 33)
    out = []
    for case in data:
        prev = case[:16].reshape(4, 4)
        cur = case[16:32].reshape(4, 4)
        w = float(case[32])
        tp, rp, sp, kp = decompose(prev)
        tc, rc, sc, kc = decompose(cur)
        slerp = Slerp([0.0, 1.0], Rotation.concatenate([rp, rc]))
        theta = (rp.inv() * rc).magnitude() / 2.0  # the quaternions' angle
        if theta > 1e-6:
            k = np.sin(w * theta) / np.sin(theta)
            w = np.arctan2(k * np.sin(theta), 1.0 - k + k * np.cos(theta)) / theta
        rotation = slerp([w])[0]
        w = float(case[32])
        out.append(compose(tp + (tc - tp) * w, rotation, sp + (sc - sp) * w, kp + (kc - kp) * w))
    np.asarray(out, dtype="<f4").tofile(sys.argv[2])


main()
