"""Single-precision model of the skater motion step, written from its description: the speed
burst, the clock step, the forces of each action state, the ground forces, the integration, the
position step with its clamp, the contact pass and the orientation rebuild.

Reads the cases the routine ran on (the player record's words before and after, the game data
constants, the globals and the stand-in neighbours' behaviour) and reports every word of the
player record that differs from the model, bit for bit.  Every single-precision operation rounds
to float32 in the order the description gives; double steps are Python floats rounded to
float32 afterwards.

Stand-ins the test uses (and this model mirrors):
  clock step   elapsed time = dt, force, applied force and drag cleared
  thrust       returns 2.0 x scale
  catch-up     returns CATCH_UP
  level table  returns LEVEL_LOW for the 13-18 / 29-34 tables, LEVEL_HIGH for the 19-24 tables
  turn         rows (x, y, z) -> (x c + z s, y, z c - x s), c and s float32 of cos and sin
  atan2        float32 of the double atan2(y, x)
"""
import math
import struct
import sys

import numpy as np

f = np.float32
np.seterr(all="ignore")

CATCH_UP = f(1.25)
LEVEL_LOW = f(1.5)
LEVEL_HIGH = f(0.75)


def from_bits(w):
    return np.array([w], dtype=np.uint32).view(np.float32)[0]


def bits(x):
    return int(np.array([x], dtype=np.float32).view(np.uint32)[0])


def double_of(hi, lo):
    return struct.unpack(">d", struct.pack(">II", hi, lo))[0]


class Record:
    """The player record as guest words; halfwords and bytes in big-endian guest order."""

    def __init__(self, words):
        self.w = dict(words)

    def fl(self, off):
        return from_bits(self.w.get(off, 0))

    def put(self, off, x):
        self.w[off] = bits(f(x))

    def word(self, off):
        return self.w.get(off, 0)

    def put_word(self, off, v):
        self.w[off] = v & 0xFFFFFFFF

    def s16(self, off):
        w = self.w.get(off & ~3, 0)
        h = (w >> 16) & 0xFFFF if (off & 2) == 0 else w & 0xFFFF
        return h - 0x10000 if h & 0x8000 else h

    def u8(self, off):
        w = self.w.get(off & ~3, 0)
        return (w >> (8 * (3 - (off & 3)))) & 0xFF

    def vec(self, off):
        return [self.fl(off), self.fl(off + 4), self.fl(off + 8)]

    def put_vec(self, off, v):
        for k in range(3):
            self.put(off + 4 * k, v[k])

    def mat(self, off):
        return [self.vec(off + 12 * r) for r in range(3)]

    def put_mat(self, off, m):
        for r in range(3):
            self.put_vec(off + 12 * r, m[r])


# Player record offsets (the body at +0x74).
BODY = 0x74
ELAPSED = BODY + 0x04
LOCAL_V = BODY + 0x08
WORLD_V = BODY + 0x14
FORCE = BODY + 0x20
APPLIED = BODY + 0x2C
DRAG = BODY + 0x38
ACCEL = BODY + 0x44
WEIGHT = BODY + 0x5C
LOCAL_WEIGHT = BODY + 0x68
INV_MASS = BODY + 0x78
SPEED = BODY + 0x7C
ORIENT = BODY + 0x80
FORWARD = ORIENT + 24
POSITION = BODY + 0xA4


def m_times_v(m, v):
    return [f(f(f(m[i][0] * v[0]) + f(m[i][1] * v[1])) + f(m[i][2] * v[2])) for i in range(3)]


def v_times_m(v, m):
    return [f(f(f(v[0] * m[0][j]) + f(v[1] * m[1][j])) + f(v[2] * m[2][j])) for j in range(3)]


def turn(m, angle):
    c = f(math.cos(float(angle)))
    s = f(math.sin(float(angle)))
    return [[f(f(r[0] * c) + f(r[2] * s)), r[1], f(f(r[2] * c) - f(r[0] * s))] for r in m]


class Step:
    def __init__(self, rec, k, g, tuning):
        self.r = rec
        self.k = k
        self.g = g
        self.t = tuning
        self.thrust_scales = []

    def kf(self, a):
        return from_bits(self.k[a])

    def kd(self, a):
        return double_of(self.k[a], self.k[a + 4])

    # Speed burst.
    def burst(self):
        r = self.r
        if r.word(0x158) & 1 == 0:
            return
        clock = from_bits(self.g["clock"])
        if f(clock - r.fl(0x15C)) > f(0.5):
            r.put_word(0x164, 0)
            r.put(0x168, f(0.0))
            return
        if r.s16(0x1A0) == 0:
            r.put(0x168, f(0.0))
            return
        computer = r.u8(0x2B4) == 2
        case = self.g["situation"]
        impulse = from_bits(self.t[(0x118 if computer else 0x10C) + 4 * case])
        cap = from_bits(self.t[(0x130 if computer else 0x124) + 4 * case])
        scale = self.kf(0x800AFEA4 if computer else 0x800AFEA8)
        impulse = f(impulse * scale)
        cap = f(cap * scale)
        if self.g["option"] == 0:
            impulse = f(impulse * f(0.25))
        speed = r.fl(SPEED)
        if r.word(0x164) == 1:
            v = f(f(speed - r.fl(0x168)) + impulse)
        else:
            v = f(speed + impulse)
        new = cap if cap < v else v
        r.put(0x168, impulse)
        fwd = r.vec(FORWARD)
        world = [f(new * c) for c in fwd]
        if r.u8(0x14D) != 0:
            world = [f(-c) for c in world]
        r.put_vec(WORLD_V, world)
        r.put_vec(LOCAL_V, m_times_v(r.mat(ORIENT), world))
        r.put_word(0x164, 1)
        r.put(SPEED, new)

    def drag(self, m, n):
        r = self.r
        v = r.fl(LOCAL_V + 8)
        if abs(float(v)) < self.kd(0x800AFE50):
            return
        t = f(v * m)
        d = f(t * t)
        if d < n:
            d = f(n)
        if v > f(0.0):
            r.put(DRAG + 8, f(r.fl(DRAG + 8) - d))
        else:
            r.put(DRAG + 8, f(r.fl(DRAG + 8) + d))

    def rotate(self, angle, rederive):
        r = self.r
        m = turn(r.mat(ORIENT), angle)
        r.put_mat(ORIENT, m)
        if rederive:
            r.put_vec(LOCAL_V, m_times_v(m, r.vec(WORLD_V)))

    def limited_turn(self):
        r = self.r
        v = r.fl(0x130)
        dt = r.fl(ELAPSED)
        if v == f(0.0):
            return
        if v > f(0.0):
            a = f(float(dt) * self.kd(0x800AFE68))
            a = a if a < v else v
        else:
            a = f(float(dt) * self.kd(0x800AFE70))
            a = a if a > v else v
        self.rotate(a, True)

    def free_turn(self):
        r = self.r
        a = f(f(r.fl(ELAPSED) * r.fl(0x130)) * f(4.0))
        self.rotate(a, True)

    def snap_world(self):
        r = self.r
        v = r.vec(WORLD_V)
        lim = self.kd(0x800AFE78)
        if abs(float(v[0])) <= lim:
            v[0] = f(0.0)
        if abs(float(v[2])) <= lim:
            v[2] = f(0.0)
        r.put_vec(WORLD_V, v)

    def thrust(self, scale):
        self.thrust_scales.append(bits(scale))
        self.r.put(APPLIED + 8, f(f(2.0) * f(scale)))

    def states(self):
        r = self.r
        s = r.s16(0x144)
        computer = r.u8(0x2B4) == 2
        drive = r.s16(0x1A0) != 0
        option = self.g["option"]
        dt = r.fl(ELAPSED)
        if s in (0, 1, 2, 86):
            self.snap_world()
            self.drag(self.kf(0x800B00D0 if computer else 0x800B00D4), f(20.0))
        elif s in (3, 4, 91):
            if computer:
                self.drag(self.kf(0x800B00B8), f(20.0))
            else:
                self.drag(self.kf(0x800B00BC), f(15.0))
        elif 5 <= s <= 8:
            v = r.fl(0x130)
            a = f(float(f(dt * v)) / self.kd(0x800B00C8))
            if abs(a) > abs(v):
                a = v
            self.rotate(a, False)
            if r.fl(SPEED) < f(6.0):
                r.put_vec(WORLD_V, [f(0.0)] * 3)
                r.put_vec(LOCAL_V, [f(0.0)] * 3)
        elif s in (10, 11):
            self.snap_world()
            self.drag(f(2.0), f(30.0))
        elif 13 <= s <= 18:
            self.limited_turn()
            if drive:
                if option == 0:
                    self.thrust(f(CATCH_UP * self.kf(0x800B00B0)))
                else:
                    self.thrust(LEVEL_LOW)
        elif 19 <= s <= 24:
            if drive:
                self.free_turn()
                sp = r.fl(SPEED)
                sp = sp if sp < f(25.0) else f(25.0)
                if option == 0:
                    self.thrust(f(f(f(sp / f(25.0)) * f(1.75)) * CATCH_UP))
                else:
                    self.thrust(f(f(float(sp) * self.kd(0x800B00A8)) * LEVEL_HIGH))
        elif 29 <= s <= 34:
            if drive:
                self.free_turn()
                if option == 0:
                    self.thrust(f(CATCH_UP * self.kf(0x800B00B4)))
                else:
                    self.thrust(LEVEL_LOW)
        elif s in (36, 37, 50, 123) or 40 <= s <= 47:
            self.drag(f(1.0), f(10.0))
        elif s == 51:
            if s == r.s16(0x140):
                self.limited_turn()
            if r.word(0x174) == 0:
                self.drag(self.kf(0x800B00E4), f(40.0))
            else:
                self.drag(self.kf(0x800B00E0), f(10.0))
        elif s in (52, 75) or 65 <= s <= 70:
            if s == r.s16(0x140):
                self.limited_turn()
        elif s in (62, 63, 64):
            self.limited_turn()
        elif s in (71, 72, 73, 119, 120, 121):
            if drive:
                self.free_turn()
            r.put(APPLIED + 8, self.kf(0x800B00D8))
        elif s == 74:
            if drive:
                self.free_turn()
            r.put(APPLIED + 8, self.kf(0x800B00DC))
        elif s in (114, 115, 116):
            self.drag(self.kf(0x800B00C0), f(30.0))
            self.limited_turn()
        elif s in (124, 125):
            self.drag(self.kf(0x800B00E8), f(15.0))
        elif s == 126:
            self.drag(f(1.0), f(10.0))
            self.limited_turn()

    def add(self, target, v):
        r = self.r
        r.put_vec(target, [f(a + b) for a, b in zip(r.vec(target), v)])

    def ground(self):
        r = self.r
        m = r.mat(ORIENT)
        lw = m_times_v(m, r.vec(WEIGHT))
        r.put_vec(LOCAL_WEIGHT, lw)
        self.add(FORCE, lw)
        if float(r.fl(POSITION + 4)) >= self.kd(0x800AFE58):
            self.add(FORCE, r.vec(DRAG))
            return
        self.add(FORCE, r.vec(APPLIED))
        if r.fl(POSITION + 4) < f(0.0):
            r.put(POSITION + 4, f(0.0))
            r.put(WORLD_V + 4, f(0.0))
            r.put_vec(LOCAL_V, m_times_v(m, r.vec(WORLD_V)))
        support = [f(-c) for c in r.vec(LOCAL_WEIGHT)]
        vx = r.fl(LOCAL_V)
        sq = f(vx * vx)
        if vx > f(3.0):
            side = f(f(-2.0) * sq)
        elif vx < f(-3.0):
            side = f(f(2.0) * sq)
        elif vx > f(0.25):
            side = f(-f(sq + f(10.0)))
        elif vx < f(-0.25):
            side = f(sq + f(10.0))
        else:
            side = f(0.0)
            if vx != f(0.0):
                r.put(LOCAL_V, f(0.0))
                r.put_vec(WORLD_V, v_times_m(r.vec(LOCAL_V), m))
        support[0] = f(support[0] + side)
        self.add(FORCE, support)
        self.drag(self.kf(0x800AFE60), f(10.0))
        vz = r.fl(LOCAL_V + 8)
        fz = r.fl(FORCE + 8)
        if (f(-8.0) < vz < f(0.0) and fz > f(0.0)) or (f(0.0) < vz < f(8.0) and fz < f(0.0)):
            r.put(LOCAL_V + 8, f(0.0))
            r.put_vec(WORLD_V, v_times_m(r.vec(LOCAL_V), m))
        self.add(FORCE, r.vec(DRAG))

    def integrate(self):
        r = self.r
        im = r.fl(INV_MASS)
        dt = r.fl(ELAPSED)
        a = [f(c * im) for c in r.vec(FORCE)]
        r.put_vec(ACCEL, a)
        lv = [f(v + f(x * dt)) for v, x in zip(r.vec(LOCAL_V), a)]
        r.put_vec(LOCAL_V, lv)
        w = v_times_m(lv, r.mat(ORIENT))
        r.put_vec(WORLD_V, w)
        r.put(SPEED, np.sqrt(f(f(f(w[0] * w[0]) + f(w[1] * w[1])) + f(w[2] * w[2]))))

    def position(self):
        r = self.r
        dt = r.fl(ELAPSED)
        scale = r.fl(0x29C)
        d = [f(f(v * dt) * scale) for v in r.vec(WORLD_V)]
        for k in (0, 2):
            if d[k] > f(30.0):
                d[k] = f(30.0)
            elif d[k] < f(-30.0):
                d[k] = f(-30.0)
        self.add(POSITION, d)

    def rebuild(self):
        r = self.r
        me = 5 * r.u8(0x2A6) + r.u8(0x2A7)
        if self.g["ticks"] & 7 != me:
            return
        fwd = r.vec(FORWARD)
        heading = f(math.atan2(float(fwd[0]), float(fwd[2])))
        identity = [[f(1.0 if i == j else 0.0) for j in range(3)] for i in range(3)]
        r.put_mat(ORIENT, turn(identity, heading))

    def run(self):
        self.burst()
        r = self.r
        r.put(ELAPSED, from_bits(self.g["dt"]))
        for off in range(FORCE, DRAG + 12, 4):
            r.put(off, f(0.0))
        self.states()
        self.ground()
        self.integrate()
        self.position()
        contact = r.u8(0x2B4) != 5
        self.rebuild()
        return contact


def main(path):
    consts = {}
    cases = []
    cur = None
    with open(path) as src:
        for line in src:
            p = line.split()
            if not p:
                continue
            if p[0] == "K":
                consts[int(p[1], 16)] = int(p[2], 16)
            elif p[0] == "C":
                cur = {"name": " ".join(p[1:]), "g": {}, "t": {}, "in": {}, "out": {}, "scales": [], "contact": 0}
                cases.append(cur)
            elif p[0] == "G":
                cur["g"][p[1]] = int(p[2], 16)
            elif p[0] == "T":
                cur["t"][int(p[1], 16)] = int(p[2], 16)
            elif p[0] == "I":
                cur["in"][int(p[1], 16)] = int(p[2], 16)
            elif p[0] == "O":
                cur["out"][int(p[1], 16)] = int(p[2], 16)
            elif p[0] == "S":
                cur["scales"].append(int(p[1], 16))
            elif p[0] == "P":
                cur["contact"] = int(p[1])
    bad = 0
    for c in cases:
        rec = Record(c["in"])
        step = Step(rec, consts, c["g"], c["t"])
        contact = step.run()
        for off in sorted(c["out"]):
            want = rec.word(off)
            got = c["out"][off]
            if want != got:
                bad += 1
                print("%s: +0x%03X routine %08X model %08X (%r vs %r)" % (c["name"], off, got, want, from_bits(got), from_bits(want)))
        if step.thrust_scales != c["scales"]:
            bad += 1
            print("%s: thrust scales routine %s model %s" % (c["name"], c["scales"], step.thrust_scales))
        if int(contact) != c["contact"]:
            bad += 1
            print("%s: contact pass routine %d model %d" % (c["name"], c["contact"], int(contact)))
    if not cases:
        print("no cases")
        bad = 1
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
