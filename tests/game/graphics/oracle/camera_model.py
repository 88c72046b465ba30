"""Single-precision model of the camera's frame: the follow mode when it is installed, then the
movement limit with its crossing nudge, the vertical guard and the eye motion, written from the
formulas: every single step rounds to float32 in the order the formulas give, double steps are
Python floats.  Reads one frame per line (the camera words before, the inputs, the words after)
and reports every word that differs, bit for bit."""
import sys

import numpy as np

f = np.float32
np.seterr(all="ignore")

COEFFICIENTS = [0.05 * (k + 1) for k in range(8)]
CROSSING_RATIO = f(2.0)
GUARD_STEP = 0.01


def bits(x):
    return int(np.array([x], dtype=np.float32).view(np.uint32)[0])


def from_bits(w):
    return np.array([w], dtype=np.uint32).view(np.float32)[0]


def approximate_length(x, y):
    ax = -x if float(x) < 0.0 else x
    ay = -y if float(y) < 0.0 else y
    big = ay if ax < ay else ax
    small = ay if ay <= ax else ax
    b, s = float(big), float(small)
    # One coefficient per eighth of the ratio small / big.
    if s > 0.5 * b:
        if s <= 0.75 * b:
            k = 5 if s > 0.625 * b else 4
        else:
            k = 7 if s > 0.875 * b else 6
    else:
        if s <= 0.25 * b:
            k = 0 if s <= 0.125 * b else 1
        else:
            k = 2 if s <= 0.375 * b else 3
    return f(COEFFICIENTS[k] * s + b)


def normalise(v):
    length = approximate_length(approximate_length(v[0], v[2]), v[1])
    k = f(1.0) if float(length) <= 0.0 else f(1.0 / float(length))
    return [f(c * k) for c in v], length


def sub(a, b):
    return [f(a[i] - b[i]) for i in range(3)]


def along(p, u, k):
    return [f(p[i] + f(u[i] * k)) for i in range(3)]


def follow(c):
    if c["eye_point_set"] and c["target_point_set"]:
        e, t = list(c["eye_point"]), list(c["target_point"])
    else:
        e, t = [f(0.0), f(50.0), f(0.0)], [f(0.0), f(0.0), f(0.0)]
    for i in range(3):
        if t[i] < c["box_min"][i]:
            t[i] = c["box_min"][i]
        elif t[i] > c["box_max"][i]:
            t[i] = c["box_max"][i]
    step = c["max_step"]
    u, length = normalise(sub(t, c["target"]))
    if length > step:
        t = along(c["target"], u, step)
    elif length < c["dead_zone"]:
        t = list(c["target"])
    u, length = normalise([f(e[0] - t[0]), f(0.0), f(e[2] - t[2])])
    if c["min_distance"] > length:
        e = along(e, u, f(c["min_distance"] - length))
    elif c["max_distance"] < length:
        e = along(e, u, f(c["max_distance"] - length))
    u, length = normalise(sub(e, c["eye"]))
    if step < length:
        e = along(c["eye"], u, step)
    c["eye"], c["target"] = e, t


def smooth(c):
    s = c["smoothing"]
    if s < 0:
        c["smoothing"] = 1
    elif s > 0:
        step = f(float(c["frame_time"]) * 80.0)
        u, length = normalise(sub(c["target"], c["previous_target"]))
        if length > step:
            c["target"] = along(c["previous_target"], u, step)
        eye, pe, tz = c["eye"], c["previous_eye"], c["target"][2]
        e = sub(eye, pe)
        if 3 <= c["view"] <= 6 and f(CROSSING_RATIO * abs(e[2])) > abs(e[0]):
            if (pe[2] < tz < eye[2]) or (pe[2] > tz > eye[2]):
                e[0] = f(e[0] + f(40.0))
        u, length = normalise(e)
        if length > step:
            c["eye"] = along(pe, u, step)
    c["previous_target"] = list(c["target"])
    c["previous_eye"] = list(c["eye"])
    if c["eye"][0] == c["target"][0] and c["eye"][2] == c["target"][2]:
        c["eye"][2] = f(float(c["eye"][2]) - GUARD_STEP)


def frame(c):
    kept = list(c["eye"])
    if c["follow"]:
        follow(c)
    smooth(c)
    dt = c["frame_time"]
    m = [f(f(c["eye"][i] - kept[i]) * dt) for i in range(3)]
    c["motion"] = m
    c["motion_squared"] = f(f(f(m[0] * m[0]) + f(m[1] * m[1])) + f(m[2] * m[2]))


# The words of a frame line: name and count, in order.
INPUT = [("frame_time", 1), ("view", 1), ("smoothing", 1), ("follow", 1), ("eye_point_set", 1),
         ("target_point_set", 1), ("eye", 3), ("target", 3), ("previous_eye", 3), ("previous_target", 3),
         ("eye_point", 3), ("target_point", 3), ("box_min", 3), ("box_max", 3), ("min_distance", 1),
         ("max_distance", 1), ("dead_zone", 1), ("max_step", 1)]
INTEGERS = {"view", "smoothing", "follow", "eye_point_set", "target_point_set"}
OUTPUT = [("eye", 3), ("target", 3), ("previous_eye", 3), ("previous_target", 3), ("motion", 3),
          ("motion_squared", 1), ("smoothing", 1)]


def parse(words, layout):
    c, i = {}, 0
    for name, n in layout:
        chunk = words[i:i + n]
        i += n
        if name in INTEGERS:
            c[name] = int(np.array([chunk[0]], dtype=np.uint32).view(np.int32)[0])
        else:
            values = [from_bits(w) for w in chunk]
            c[name] = values[0] if n == 1 else values
    return c


def main(path):
    frames = failures = 0
    for line in open(path):
        before, after = line.split("->")
        c = parse([int(w, 16) for w in before.split()], INPUT)
        real = [int(w, 16) for w in after.split()]
        frame(c)
        model = []
        for name, n in OUTPUT:
            v = c[name]
            if name == "smoothing":
                model.append(v & 0xFFFFFFFF)
            else:
                model.extend(bits(x) for x in (v if n > 1 else [v]))
        frames += 1
        problems = ["word %d: model %08X routine %08X" % (i, m, r) for i, (m, r) in enumerate(zip(model, real)) if m != r]
        if problems:
            failures += 1
            if failures <= 20:
                print("frame %d: %s" % (frames, "; ".join(problems)))
    print("%d frames, %d differ" % (frames, failures))
    return 1 if failures or frames == 0 else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
