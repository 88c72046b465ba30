"""Single-precision model of the camera's frame: the follow mode when it is installed, then the
movement limit with its crossing nudge, the vertical guard and the eye motion, written from the
formulas: every single step rounds to float32 in the order the formulas give, double steps are
Python floats.  Reads one frame per line (the camera words before, the inputs, the words after)
and reports every word that differs, bit for bit."""
import math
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


# The tracking and side views: kind 0 end view 2, 1 end view 3, 2 fixed view, 3 and 4 side views.
def sine(x):
    return f(math.sin(float(x)))


def cosine(x):
    return f(math.cos(float(x)))


def clamp(v, lo, hi):
    return lo if v < lo else (hi if v > hi else v)


def view_frame(c):
    kind, p, dt = c["kind"], c["params"], c["frame_time"]
    focus, target, eye = c["focus"], list(c["target"]), list(c["eye"])
    state = c["track_state"]
    if kind >= 3:
        dz = f(focus[2] - target[2])
        if state == 0:
            tracking = abs(dz) > p[4]
            state = 1 if tracking else 0
        else:
            tracking = not (abs(dz) < p[5])
            state = state if tracking else 0
        if tracking:
            target[0], target[1] = p[6], f(0.0)
            target[2] = f(float(abs(dz)) * float(f(dt * dz)) / float(p[5]) + float(target[2]))
        target[2] = clamp(target[2], p[2], p[3])
        c["target"], c["eye"], c["track_state"] = target, [p[7], p[8], clamp(target[2], p[0], p[1])], state
        return
    end_view = kind < 2
    bands = 4 if end_view else 5
    dx, dz = f(focus[0] - target[0]), f(focus[2] - target[2])
    # Resting starts tracking (state 1); tracking stops (state 0) or keeps its state.
    if state == 0:
        tracking = abs(dx) > p[bands] or abs(dz) > p[bands + 1]
        state = 1 if tracking else 0
    else:
        tracking = not (abs(dx) < p[bands + 2] and abs(dz) < p[bands + 3])
        state = state if tracking else 0
    length = f(0.0)
    if tracking:
        length = np.sqrt(f(f(dx * dx) + f(dz * dz)))
        target[0] = f(target[0] + f(f(f(dt * dx) * length) / p[bands + 3]))
        target[2] = f(target[2] + f(f(f(dz * dt) * length) / p[bands + 3]))
    d = p[0]
    if end_view:
        r = length if tracking else d
        widening = f(r - f(f(2.0) * eye[1]))
        half = f(p[1] + (widening if widening > 0.0 else f(0.0)))
        target[0] = clamp(target[0], f(-half), half)
        target[2] = clamp(target[2], p[2], p[3])
    else:
        target[0] = clamp(target[0], p[1], p[2])
        target[2] = clamp(target[2], p[3], p[4])
    pitch, yaw = c["pitch"], c["yaw"]
    sp, cp, sy, cy = sine(pitch), cosine(pitch), sine(yaw), cosine(yaw)
    eye = [f(target[0] + f(d * f(cp * sy))), f(target[1] - f(d * sp)), f(target[2] + f(d * f(cy * cp)))]
    limit = p[8]
    if kind == 0 and c["view"] == 6 and eye[2] < limit:
        eye[1] = f(eye[1] - f(eye[2] - limit))
        eye[2] = limit
    elif kind == 1 and c["view"] == 4 and eye[2] > limit:
        eye[1] = f(eye[1] + f(eye[2] - limit))
        eye[2] = limit
    c["target"], c["eye"], c["track_state"] = target, eye, state


VIEW_INPUT = [("kind", 1), ("view", 1), ("track_state", 1), ("frame_time", 1), ("pitch", 1), ("yaw", 1),
              ("params", 9), ("focus", 3), ("eye", 3), ("target", 3)]
VIEW_OUTPUT = [("eye", 3), ("target", 3), ("track_state", 1)]


# The words of a frame line: name and count, in order.
INPUT = [("frame_time", 1), ("view", 1), ("smoothing", 1), ("follow", 1), ("eye_point_set", 1),
         ("target_point_set", 1), ("eye", 3), ("target", 3), ("previous_eye", 3), ("previous_target", 3),
         ("eye_point", 3), ("target_point", 3), ("box_min", 3), ("box_max", 3), ("min_distance", 1),
         ("max_distance", 1), ("dead_zone", 1), ("max_step", 1)]
INTEGERS = {"view", "smoothing", "follow", "eye_point_set", "target_point_set", "kind", "track_state"}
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
        views = line.startswith("view ")
        before, after = (line[5:] if views else line).split("->")
        c = parse([int(w, 16) for w in before.split()], VIEW_INPUT if views else INPUT)
        real = [int(w, 16) for w in after.split()]
        if views:
            view_frame(c)
        else:
            frame(c)
        model = []
        for name, n in (VIEW_OUTPUT if views else OUTPUT):
            if name == "track_state":
                model.append(c[name] & 0xFFFFFFFF)
                continue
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
