"""The fight meter's rise for one hit, in float32 with the double bonuses, from the rules of the
meter: prints one C++ table row per case (the inputs, then the meter's bits after the hit).

Run as: /usr/bin/python3 fight_meter_model.py (numpy); the rows go into fight_meter_test.cpp."""
import numpy as np

f32 = np.float32
f64 = np.float64

# Game data the test plants: the kind weights, the bonuses (doubles) and the snap threshold.
WEIGHTS = [f32(0.25), f32(0.4), f32(0.55), f32(0.125)]
HOLDER_BONUS = f64(0.25)
LATE_BONUS = f64(0.3)
SNAP = f64(99.5)


def meter_after(c):
    if c["flagged"]:
        h = f32(100.0)
    else:
        r = f32(c["rating"])
        h = f32(f32(30.0) + f32(f32(r - f32(30.0)) / f32(4.0))) * f32(WEIGHTS[c["kind"]] * f32(c["scale"]))
        f = f32(1.0) if c["both_flags"] else f32(c["level_factor"])
        if c["holder"]:
            f = f32(f64(f) + HOLDER_BONUS)
        no_fights = c["fights0"] == 0 and c["fights1"] == 0
        if c["mode_word"] != 0 and no_fights:
            f = f32(f64(f) + f64(0.5))
        if c["period"] > 2 and no_fights:
            f = f32(f64(f) + LATE_BONUS)
        if c["humans"]:
            f = f32(f64(f) + LATE_BONUS)
        if f > f32(0.0):
            h = f32(h * f)
        h = min(h, f32(25.0))
    i = f32(f32(f32(120.0) / f32(c["period_length"])) * h)
    if not c["undivided"]:
        i = f32(i / f32(c["fights0"] + c["fights1"] + 1))
    m = f32(f32(c["meter"]) + i)
    if f64(m) >= SNAP:
        m = f32(100.0)
    return m


def case(**kw):
    base = dict(flagged=False, rating=50, kind=0, scale=1.0, both_flags=False, level_factor=1.0, holder=False,
                mode_word=0, period=1, fights0=0, fights1=0, humans=False, period_length=120.0, undivided=False,
                meter=0.0)
    base.update(kw)
    return base


CASES = [
    ("plain full hit", case()),
    ("partial hit, low rating", case(scale=0.375, rating=10, kind=1)),
    ("negative rating", case(rating=-20, kind=2)),
    ("factor from the level table", case(level_factor=1.7, kind=3, rating=63)),
    ("both team flags ignore the table", case(both_flags=True, level_factor=3.0, rating=41)),
    ("factor 0 leaves the value unscaled", case(level_factor=0.0, kind=2)),
    ("negative factor leaves it unscaled", case(level_factor=-0.6, kind=1)),
    ("every bonus, capped at 25", case(holder=True, mode_word=1, period=3, humans=True, rating=90, kind=2)),
    ("every bonus below the cap", case(holder=True, mode_word=1, period=3, humans=True, rating=33, kind=3, level_factor=0.7)),
    ("holder bonus", case(holder=True, level_factor=0.9)),
    ("late period without fights", case(period=3, level_factor=0.8)),
    ("late period after a fight", case(period=3, fights0=1, level_factor=0.8)),
    ("mode word after a fight", case(mode_word=1, fights1=2, level_factor=0.8)),
    ("fights divide", case(fights0=1, fights1=2, rating=70)),
    ("fights do not divide", case(fights0=1, fights1=2, rating=70, undivided=True)),
    ("short period", case(period_length=60.0, kind=1)),
    ("flag bit: one hit fills", case(flagged=True, meter=3.0)),
    ("flag bit: divided by fights", case(flagged=True, fights0=1, fights1=1, period_length=240.0)),
    ("passing the snap threshold", case(meter=99.0, level_factor=0.1)),
    ("just short of the threshold", case(meter=99.0, level_factor=0.05)),
    ("a capped hit", case(meter=60.0, rating=127, kind=2, level_factor=2.0)),
]

if __name__ == "__main__":
    for name, c in CASES:
        m = meter_after(c)
        bits = int(np.array([m], dtype="<f4").view("<u4")[0])
        print(f'    {{"{name}", {int(c["flagged"])}, {c["rating"]}, {c["kind"]}, {c["scale"]}f, {int(c["both_flags"])}, '
              f'{c["level_factor"]}f, {int(c["holder"])}, {c["mode_word"]}, {c["period"]}, {c["fights0"]}, '
              f'{c["fights1"]}, {int(c["humans"])}, {c["period_length"]}f, {int(c["undivided"])}, {c["meter"]}f, '
              f'0x{bits:08X}u}},  // {float(m)!r}')
