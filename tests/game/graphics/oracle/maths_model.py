"""Single-precision model of the game's vector, matrix and angle maths and of the segment volume
contact test, written from the formulas: every single step rounds to float32 in the order the
formulas give, double steps are Python floats.  Reads cases the routines ran on (a scratch area of
guest words before and after, the argument words, the result registers) and reports each
difference bit for bit.  Also checks the rotation builders against scipy and the quadratic against
numpy.roots."""
import math
import sys

import numpy as np

f = np.float32
np.seterr(all="ignore")


def bits(x):
    return int(np.array([x], dtype=np.float32).view(np.uint32)[0])


def from_bits(w):
    return np.array([w], dtype=np.uint32).view(np.float32)[0]


def dbl(consts, address):
    return consts[address]


class Memory:
    """The scratch words, read and written as float32 one component at a time."""

    def __init__(self, words):
        self.w = list(words)

    def get(self, i):
        return from_bits(self.w[i])

    def put(self, i, x):
        self.w[i] = bits(f(x))


# The faked kernel routines: the C library in double, rounded to single.
def sine(x):
    return f(math.sin(float(x)))


def cosine(x):
    return f(math.cos(float(x)))


def atan2(y, x):
    return f(math.atan2(float(y), float(x)))


def square_root(x):
    return np.sqrt(f(x))


def approximate_length(c, x, y):
    ax = -x if float(x) < 0.0 else x
    ay = -y if float(y) < 0.0 else y
    big = ay if ax < ay else ax
    small = ay if ay <= ax else ax
    B, S = float(big), float(small)
    if S > 0.5 * B:
        if S <= 0.75 * B:
            k = 0x800B6608 if S > 0.625 * B else 0x800B6600
        else:
            k = 0x800B6618 if S > 0.875 * B else 0x800B6610
    else:
        if S <= 0.25 * B:
            k = 0x800B65E0 if S <= 0.125 * B else 0x800B65E8
        else:
            k = 0x800B65F0 if S <= 0.375 * B else 0x800B65F8
    return f(c[k] * S + B)


def factor(h):
    return f(1.0) if float(h) <= 0.0 else f(1.0 / float(h))


def flatten_normalise(c, m, v):
    h = approximate_length(c, m.get(v), m.get(v + 2))
    k = factor(h)
    m.put(v + 1, f(0.0))
    m.put(v, m.get(v) * k)
    m.put(v + 2, m.get(v + 2) * k)
    return h


def normalise(c, m, v):
    L = approximate_length(c, approximate_length(c, m.get(v), m.get(v + 2)), m.get(v + 1))
    k = factor(L)
    for i in range(3):
        m.put(v + i, m.get(v + i) * k)
    return L


def finite(x):
    return ((bits(x) >> 23) & 0xFF) != 255


def exact_normalise(c, m, v):
    s = f(0.0)
    for i, limit in ((0, 0x800B66B0), (1, 0x800B66B8), (2, 0x800B66B8)):
        x = m.get(v + i)
        if finite(x) and abs(float(x)) > c[limit]:
            s = x * x + s
    if finite(s) and float(s) > c[0x800B66C0]:
        L = square_root(s)
        k = f(1.0 / float(L))
        for i in range(3):
            m.put(v + i, m.get(v + i) * k)
        return L
    return f(0.0)


def dot(c, m, a, b):
    return (m.get(a) * m.get(b) + m.get(a + 1) * m.get(b + 1)) + m.get(a + 2) * m.get(b + 2)


def dot_row_2(c, m, v, M):
    return dot(c, m, v, M + 6)


def determinant_rows(r0, r1, r2):
    t1 = (r0[0] * r1[1]) * r2[2]
    t2 = (r0[1] * r1[2]) * r2[0]
    t3 = (r0[2] * r1[0]) * r2[1]
    t4 = (r1[1] * r2[0]) * r0[2]
    t5 = (r1[2] * r2[1]) * r0[0]
    t6 = (r1[0] * r2[2]) * r0[1]
    return ((((t1 + t2) + t3) - t4) - t5) - t6


def determinant(c, m, r0, r1, r2):
    return determinant_rows(*[[m.get(r + i) for i in range(3)] for r in (r0, r1, r2)])


def row_times_matrix(c, m, v, out, M):
    for j in range(3):
        m.put(out + j, (m.get(v) * m.get(M + j) + m.get(v + 1) * m.get(M + 3 + j)) + m.get(v + 2) * m.get(M + 6 + j))


def transform_point(c, m, p, out, M):
    for j in range(3):
        m.put(out + j, ((m.get(p) * m.get(M + j) + m.get(p + 1) * m.get(M + 3 + j)) + m.get(p + 2) * m.get(M + 6 + j))
              + m.get(M + 9 + j))


def matrix_times_vector(c, m, v, out, M):
    for i in range(3):
        m.put(out + i, (m.get(M + 3 * i) * m.get(v) + m.get(M + 3 * i + 1) * m.get(v + 1)) + m.get(M + 3 * i + 2) * m.get(v + 2))


def multiply_transforms(c, m, A, B, out):
    for i in range(3):
        for j in range(3):
            m.put(out + 3 * i + j, (m.get(B + 3 * i) * m.get(A + j) + m.get(B + 3 * i + 1) * m.get(A + 3 + j))
                  + m.get(B + 3 * i + 2) * m.get(A + 6 + j))
    for i in range(3):
        m.put(out + 9 + i, ((m.get(B + 9) * m.get(A + i) + m.get(B + 10) * m.get(A + 3 + i)) + m.get(B + 11) * m.get(A + 6 + i))
              + m.get(A + 9 + i))


def scale_matrix(c, m, M, out, s):
    s = from_bits(s)
    for i in range(9):
        m.put(out + i, m.get(M + i) * s)


def copy_matrix(c, m, src, dst):
    for i in range(9):
        m.w[dst + i] = m.w[src + i]


WINDOWS = {"rotate_about_z": 0x800B66C8, "rotate_about_x": 0x800B66D8, "rotate_about_y": 0x800B66E8,
           "rotate_about_y_right": 0x800B66F8}
PAIRS = {"rotate_about_z": (0, 1), "rotate_about_x": (1, 2), "rotate_about_y": (0, 2)}


def rotate(name):
    def run(c, m, angle, M):
        angle = from_bits(angle)
        lo, hi = c[WINDOWS[name]], c[WINDOWS[name] + 8]
        if lo <= float(angle) <= hi:
            return None
        sn, cs = sine(angle), cosine(angle)
        if name == "rotate_about_y_right":
            places = [(M + 3 * i, M + 3 * i + 2) for i in range(3)]
        else:
            r1, r2 = PAIRS[name]
            places = [(M + 3 * r1 + j, M + 3 * r2 + j) for j in range(3)]
        for p1, p2 in places:
            e1, e2 = m.get(p1), m.get(p2)
            m.put(p1, e1 * cs - e2 * sn)
            m.put(p2, sn * e1 + e2 * cs)
        return None
    return run


def sines(m, angles):
    g = [m.get(angles + i) for i in range(3)]
    return [sine(x) for x in g], [cosine(x) for x in g]


def angles_to_matrix(c, m, M, angles):
    (s1, s2, s3), (c1, c2, c3) = sines(m, angles)
    rows = [c3 * c2, -(s3 * c2), -s2,
            s3 * c1 - (c3 * s2) * s1, c1 * c3 + (s2 * s3) * s1, -(c2 * s1),
            (c3 * s2) * c1 + s1 * s3, s1 * c3 - (s2 * s3) * c1, c2 * c1]
    for i, x in enumerate(rows):
        m.put(M + i, x)


def angles_to_matrix_second_order(c, m, M, angles):
    (s1, s2, s3), (c1, c2, c3) = sines(m, angles)
    rows = [c3 * c2, -(c1 * s3) - (s1 * s2) * c3, s3 * s1 - c3 * (c1 * s2),
            s3 * c2, c1 * c3 - s3 * (s1 * s2), -(s1 * c3) - s3 * (c1 * s2),
            s2, s1 * c2, c1 * c2]
    for i, x in enumerate(rows):
        m.put(M + i, x)


def matrix_to_angles(c, m, M, out):
    e = lambda r, k: m.get(M + 3 * r + k)
    E = c[0x800B6628]
    if abs(float(e(1, 2))) < E and abs(float(e(2, 2))) < E:
        F = from_bits(c["f800B6634"]) if e(0, 2) >= 0.0 else from_bits(c["f800B6630"])
        res = [atan2(e(2, 1), e(1, 1)), F, f(0.0)]
    else:
        g1 = atan2(-e(1, 2), e(2, 2)) if e(2, 2) >= 0.0 else atan2(e(1, 2), -e(2, 2))
        q = e(2, 2) / cosine(g1)
        g2 = atan2(-e(0, 2), q)
        g3 = atan2(-e(0, 1) / q, e(0, 0) / q)
        res = [g1, g2, g3]
    for i in range(3):
        m.put(out + i, res[i])


def quaternion_to_matrix(c, m, M, q, flag):
    x, y, z, w = (m.get(q + i) for i in range(4))
    if flag == 0:
        n = ((y * y + x * x) + z * z) + w * w
        s = f(0.0) if float(n) <= 0.0 else f(2.0 / float(n))
    else:
        s = f(2.0)
    xs, ys, zs = x * s, y * s, z * s
    xx, yy, zz = xs * x, y * ys, z * zs
    m.put(M + 0, f(1.0 - float(yy + zz)))
    m.put(M + 4, f(1.0 - float(xx + zz)))
    m.put(M + 8, f(1.0 - float(yy + xx)))
    p, r = x * ys, zs * w
    m.put(M + 1, -(p + r))
    m.put(M + 3, r - p)
    p, r = y * zs, w * xs
    m.put(M + 5, -(p + r))
    m.put(M + 7, r - p)
    p, r = x * zs, w * ys
    m.put(M + 2, p - r)
    m.put(M + 6, r + p)


def interpolate_keys(c, m, t, k0, k1, out):
    t = from_bits(t)
    if float(t) < c[0x800B6638]:
        copy = k0
    elif float(t) > c[0x800B6640]:
        copy = k1
    else:
        for i in range(4):
            v = (m.get(k1 + i) - m.get(k0 + i)) * t + m.get(k0 + i)
            if float(v) > 1.0:
                v = f(float(v) - 2.0)
            elif float(v) < -1.0:
                v = f(float(v) + 2.0)
            m.put(out + i, v)
        return None
    for i in range(4):
        m.w[out + i] = m.w[copy + i]


def wrap_between(x, H, S1, L, S2):
    while float(x) > H:
        x = f(float(x) - S1)
    while float(x) <= L:
        x = f(float(x) + S2)
    return x


def wrap_turn(c, m, x):
    x = from_bits(x)
    T = c[0x800B6648]
    while float(x) >= T:
        x = f(float(x) - T)
    while float(x) < 0.0:
        x = f(float(x) + T)
    return x


def wrap_angle(c, m, x):
    return wrap_between(from_bits(x), c[0x800B6650], c[0x800B6658], c[0x800B6660], c[0x800B6668])


def angle_sum(c, m, a, b):
    return wrap_between(from_bits(a) + from_bits(b), c[0x800B6670], c[0x800B6678], c[0x800B6688], c[0x800B6680])


def angle_difference(c, m, a, b):
    return wrap_between(from_bits(a) - from_bits(b), c[0x800B6690], c[0x800B6698], c[0x800B66A8], c[0x800B66A0])


def direction_to_angles(c, m, v, yaw, pitch):
    x, y, z = (m.get(v + i) for i in range(3))
    m.put(yaw, atan2(x, z))
    m.put(pitch, atan2(y, approximate_length(c, x, z)))


def random_float(c, m, limit, r):
    return f((float(f(r & 0x7FFF) * from_bits(limit))) / c[0x800B6620])


def set_up_volume(c, m, V, p, q, r):
    d = [m.get(q + i) - m.get(p + i) for i in range(3)]
    L = square_root((d[0] * d[0] + d[1] * d[1]) + d[2] * d[2])
    if float(L) >= c[0x800B65C0]:
        for k in range(3):
            m.put(V + 3 + k, d[k] / L)
            m.put(V + k, m.get(p + k) + d[k] / f(2.0))
        h = L / f(2.0)
    else:
        m.put(V + 3, f(0.0)); m.put(V + 4, f(0.0)); m.put(V + 5, f(1.0))
        for k in range(3):
            m.w[V + k] = m.w[p + k]
        h = f(0.0) / f(2.0)
    m.w[V + 13] = r
    for k in range(4):
        m.w[V + 6 + k] = m.w[V + k]
    m.put(V + 12, h + from_bits(r))
    m.w[V + 10] = m.w[V + 4]
    m.w[V + 11] = m.w[V + 5]


def move_volume(c, m, V, M):
    transform_point(c, m, V, V + 6, M)
    row_times_matrix(c, m, V + 3, V + 9, M)


def volume_contact(c, m, A, B, cv):
    g = lambda base, i: m.get(base + i)
    d = [g(B, 6 + i) - g(A, 6 + i) for i in range(3)]
    R = g(B, 12) + g(A, 12)
    if (d[1] * d[1] + d[0] * d[0]) + d[2] * d[2] > R * R:
        return f(0.0)
    a = [g(A, 9 + i) for i in range(3)]
    b = [g(B, 9 + i) for i in range(3)]
    n = [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]
    N = (n[1] * n[1] + n[0] * n[0]) + n[2] * n[2]
    if N == 0:
        s = t = f(0.0)
    else:
        s = determinant_rows(d, b, n) / N
        if not (-g(A, 12) <= s + g(B, 13) and s - g(B, 13) <= g(A, 12)):
            return f(0.0)
        t = determinant_rows(d, a, n) / N
        if not (-g(B, 12) <= t + g(A, 13) and t - g(A, 13) <= g(B, 12)):
            return f(0.0)
    P = [g(A, 6 + i) + s * a[i] for i in range(3)]
    Q = [g(B, 6 + i) + t * b[i] for i in range(3)]
    for i in range(3):
        m.put(cv + i, Q[i] - P[i])
    v = [m.get(cv + i) for i in range(3)]
    D2 = (v[0] * v[0] + v[1] * v[1]) + v[2] * v[2]
    K = (g(B, 13) + g(A, 13))
    K = K * K
    return K - D2 if K > D2 else f(0.0)


def solve_quadratic(c, m, a, b, k, r1, r2):
    a, b, k = from_bits(a), from_bits(b), from_bits(k)
    if a != 0:
        D = b * b
        F = (a * f(4.0)) * k
        if F > D:
            return 0
        S = square_root(D - F)
        h = f(0.5) / a
        m.put(r1, ((-b) - S) * h)
        m.put(r2, (S - b) * h)
        return 2
    if b != 0:
        m.put(r1, -k / b)
        return 1
    return 0


ROUTINES = {name: fn for name, fn in globals().items() if callable(fn) and name in (
    "approximate_length flatten_normalise normalise exact_normalise dot dot_row_2 determinant row_times_matrix "
    "transform_point matrix_times_vector multiply_transforms scale_matrix copy_matrix angles_to_matrix "
    "angles_to_matrix_second_order matrix_to_angles quaternion_to_matrix interpolate_keys wrap_turn wrap_angle "
    "angle_sum angle_difference direction_to_angles random_float set_up_volume move_volume volume_contact "
    "solve_quadratic").split()}
ROUTINES["approximate_length"] = lambda c, m, x, y: approximate_length(c, from_bits(x), from_bits(y))
for _name in WINDOWS:
    ROUTINES[_name] = rotate(_name)
# Float arguments travel as bits; these take their first one or two that way in f12/f14.
FLOAT_RESULT = {"approximate_length", "flatten_normalise", "normalise", "exact_normalise", "dot", "dot_row_2",
                "determinant", "wrap_turn", "wrap_angle", "angle_sum", "angle_difference", "random_float",
                "volume_contact"}
INT_RESULT = {"solve_quadratic"}
# The scratch word where the test copies contact_vector around a contact test.
CONTACT_VECTOR_WORD = 60


def check_scipy(m, name, args):
    """The rotation builders against scipy's rotations, to a small tolerance."""
    from scipy.spatial.transform import Rotation
    M0 = args[0]
    got = np.array([float(m.get(M0 + i)) for i in range(9)]).reshape(3, 3)
    if name == "angles_to_matrix":
        g = [float(m.get(args[1] + i)) for i in range(3)]
        want = Rotation.from_euler("XYZ", [g[0], -g[1], g[2]]).as_matrix()
    elif name == "angles_to_matrix_second_order":
        g = [float(m.get(args[1] + i)) for i in range(3)]
        want = Rotation.from_euler("ZYX", [g[2], -g[1], g[0]]).as_matrix()
    else:
        x, y, z, w = (float(m.get(args[1] + i)) for i in range(4))
        if x == y == z == w == 0.0 or (args[2] != 0 and abs(x * x + y * y + z * z + w * w - 1.0) > 1e-6):
            return None
        # Points are row vectors on the left, and the game's quaternion turns the other way
        # about x and z: the transpose of the rotation of (-x, y, -z, w).
        want = Rotation.from_quat([-x, y, -z, w]).as_matrix().T
    err = float(np.max(np.abs(got - want)))
    return None if err <= 2e-6 else "scipy differs by %g" % err


def check_roots(args, count):
    a, b, k = (float(from_bits(w)) for w in args[:3])
    if a == 0.0:
        return None
    roots = np.roots([a, b, k])
    real = sorted(r.real for r in roots if abs(r.imag) <= 1e-9 * max(1.0, abs(r.real)))
    disc = b * b - 4.0 * a * k
    if count == 0:
        return None if disc < 0 or abs(disc) <= 1e-5 * b * b else "no roots but numpy.roots finds %s" % real
    if not real:
        return None if abs(disc) <= 1e-5 * max(b * b, abs(4 * a * k)) else "roots but numpy.roots finds none"
    return None


def main(path):
    consts = {}
    failures = 0
    cases = 0
    for line in open(path):
        parts = line.split("|")
        head = parts[0].split()
        if head[0] == "double":
            consts[int(head[1], 16)] = float(np.array([int(head[2], 16)], dtype=np.uint64).view(np.float64)[0])
            continue
        if head[0] == "single":
            consts["f%08X" % int(head[1], 16)] = int(head[2], 16)
            continue
        name, args = head[0], [int(a, 16) for a in head[1:]]
        before = [int(w, 16) for w in parts[1].split()]
        after = [int(w, 16) for w in parts[2].split()]
        f0, v0 = (int(w, 16) for w in parts[3].split())
        m = Memory(before)
        call_args = list(args)
        if name == "volume_contact":
            call_args.append(CONTACT_VECTOR_WORD)
        if name == "solve_quadratic":
            pass
        result = ROUTINES[name](consts, m, *call_args)
        cases += 1
        problems = []
        for i, (w_model, w_real) in enumerate(zip(m.w, after)):
            if w_model != w_real:
                problems.append("word %d: model %08X routine %08X" % (i, w_model, w_real))
        if name in FLOAT_RESULT and bits(result) != f0:
            problems.append("f0: model %08X routine %08X" % (bits(result), f0))
        if name in INT_RESULT:
            if result != v0:
                problems.append("v0: model %d routine %d" % (result, v0))
            note = check_roots(args, v0)
            if note:
                problems.append(note)
        if name in ("angles_to_matrix", "angles_to_matrix_second_order", "quaternion_to_matrix"):
            note = check_scipy(m, name, args)
            if note:
                problems.append(note)
        if problems:
            failures += 1
            if failures <= 40:
                print("%s %s: %s" % (name, " ".join("%08X" % a for a in args), "; ".join(problems)))
    print("%d cases, %d differ" % (cases, failures))
    return 1 if failures or cases == 0 else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
