#!/usr/bin/python3
"""Writes record_list_cases.inc: random runs of pak merges and after-game offers over the six
top-ten record lists, with the lists, the new-entry marks and the offer flag that a plain model
of the lists expects after every step. The model is written from the description of the lists
(ranking, the removal pass, the top-up, the merge and the offer), not from the C++.
Run from this folder: /usr/bin/python3 make_record_list_cases.py"""
import random

CAPACITY = 10
NAMES = ["AL", "BO", "CYD", "DEAN", "EVA", "FLO"]
# User name texts: longer ones share their first four characters with a pak key.
START_NAMES = ["WES", "XAV", "YUL", "ZED"]
USER_TEXTS = ["AL", "BO", "CYD", "DEANO", "DEAN", "EVA", "FLO", "FLOYD"]

RECORD, PAIR, VALUE = "record", "pair", "value"
KINDS = {1: RECORD, 2: RECORD, 3: PAIR, 4: VALUE, 5: VALUE, 6: VALUE}
# Mark slot k of the user lists.
USER_LISTS = [(1, 0), (2, 1), (4, 2), (5, 3), (6, 4)]


def name4(text):
    """The four name bytes a bounded copy of four characters leaves: zero-padded."""
    raw = text.encode()[:4]
    return raw + b"\0" * (4 - len(raw))


def same_name(a, b):
    """Bounded comparison of four characters: equal up to the first terminator."""
    for i in range(4):
        if a[i] != b[i]:
            return False
        if a[i] == 0:
            return True
    return True


def s16(v):
    v &= 0xFFFF
    return v - 0x10000 if v >= 0x8000 else v


def u16(v):
    return v & 0xFFFF


class Row:
    """A row: names (one or two), then won/lost/tied or a value."""

    def __init__(self, kind, names, values):
        self.kind = kind
        self.names = tuple(names)
        self.values = tuple(values)

    def copy(self):
        return Row(self.kind, self.names, self.values)

    def text(self):
        n = "+".join(x.rstrip(b"\0").decode() for x in self.names)
        if self.kind == VALUE:
            return "%s %d" % (n, self.values[0])
        return "%s %d/%d/%d" % ((n,) + self.values)


def identical(kind, r, c):
    if kind == PAIR:
        return same_name(r.names[0], c.names[0]) and same_name(r.names[1], c.names[1])
    return same_name(r.names[0], c.names[0])


def candidate_not_behind(kind, r, c):
    """True when the candidate ranks ahead of row r or equal to it (it goes before r)."""
    if kind == VALUE:
        return c.values[0] - r.values[0] >= 0
    wc, lc, tc = c.values
    wr, lr, tr = r.values
    v = (2 * wc + tc) - (2 * wr + tr)
    if v == 0:
        v = wc - wr
    if v == 0:
        v = lr - lc
    return v >= 0


class Lists:
    def __init__(self):
        self.rows = {n: [] for n in KINDS}
        self.count = {n: 0 for n in KINDS}
        self.marks = [0xFF] * 20
        self.pair_marks = [0xFF] * 2
        self.flag = 0

    def insert(self, n, cand, replace):
        """Sorted insert of `cand` into list n; returns (inserted, position or None)."""
        kind = KINDS[n]
        rows = self.rows[n]
        if self.count[n] > 0:
            removed = False
            i = 0
            while i < self.count[n]:
                if identical(kind, rows[i], cand):
                    if not replace:
                        return False, None
                    if removed:
                        self.count[n] = 0
                        break
                    removed = True
                    for j in range(i, self.count[n] - 1):
                        rows[j] = rows[j + 1].copy()
                    self.count[n] -= 1
                    continue
                i += 1
        if replace:
            self.top_up(n)
        count = self.count[n]
        p = count
        while p > 0 and candidate_not_behind(kind, rows[p - 1], cand):
            p -= 1
        if p == count:
            if count == CAPACITY:
                return False, p
            rows[count] = cand.copy()
            self.count[n] += 1
            return True, p
        full = count == CAPACITY
        last = count - 1 - (1 if full else 0)
        for j in range(last, p - 1, -1):
            rows[j + 1] = rows[j].copy()
        rows[p] = cand.copy()
        if not full:
            self.count[n] += 1
        return True, p

    def top_up(self, n):
        """Re-offers the storage rows in storage order while the list has room."""
        if self.count[n] >= CAPACITY:
            return 0
        i = 0
        while True:
            ok, _ = self.insert(n, self.rows[n][i].copy(), False)
            if not ok:
                break
            i += 1
            if i == CAPACITY or self.count[n] >= CAPACITY:
                break
        return i

    def merge(self, pak):
        for e in pak["entries"]:
            if e is None:
                continue
            key = e["key"]
            self.insert(1, Row(RECORD, [key], e["rec1"]), False)
            self.insert(2, Row(RECORD, [key], e["rec2"]), False)
            self.insert(4, Row(VALUE, [key], [s16(e["goals"])]), False)
            self.insert(5, Row(VALUE, [key], [s16(e["assists"])]), False)
            self.insert(6, Row(VALUE, [key], [s16(e["difference"])]), False)
        for p in pak["pairs"]:
            self.insert(3, Row(PAIR, [p["first"], p["second"]], p["rec"]), False)

    def offer_pair(self, p):
        ok, pos = self.insert(3, Row(PAIR, [p["first"], p["second"]], p["rec"]), True)
        return pos if ok and pos < CAPACITY else 0xFF

    def after_game(self, users, teams):
        self.flag = 0
        for u, user in enumerate(users):
            if user is None:
                for _, k in USER_LISTS:
                    self.marks[4 * k + u] = 0xFF
                continue
            self.flag = 1
            key = name4(user["text"])
            cands = {
                1: Row(RECORD, [key], user["rec1"]),
                2: Row(RECORD, [key], user["rec2"]),
                4: Row(VALUE, [key], [s16(user["goals"])]),
                5: Row(VALUE, [key], [s16(user["assists"])]),
                6: Row(VALUE, [key], [s16(user["difference"])]),
            }
            for n, k in USER_LISTS:
                ok, pos = self.insert(n, cands[n], True)
                self.marks[4 * k + u] = pos if ok and pos < CAPACITY else 0xFF
        for t, (first, second) in enumerate(teams):
            if first is None:
                self.pair_marks[t] = 0xFF
            else:
                self.flag = 2
                self.pair_marks[t] = self.offer_pair(first)
            if second is not None:
                self.flag = 2
                self.pair_marks[t] = self.offer_pair(second)

    def texts(self):
        out = []
        for n in KINDS:
            out.append("%d: %s" % (self.count[n], ", ".join(r.text() for r in self.rows[n])))
        return out


# ---------------------------------------------------------------------------------------------
# Random runs.

def small(rng):
    return rng.choice([0, 0, 1, 1, 2, 3, 4, 5, 6, 8])


def record_values(rng):
    return (small(rng), small(rng), small(rng))


def total(rng):
    # Mostly small totals; now and then one whose low 16 bits read as negative.
    if rng.random() < 0.1:
        return rng.choice([0x8000, 0x18001, 0xFFFF, 0x12345])
    return small(rng)


def difference(rng):
    return rng.choice([-3, -1, 0, 0, 1, 2, 5, -32768, 32767]) if rng.random() < 0.3 else rng.randint(-4, 4)


def random_row(rng, kind):
    if kind == PAIR:
        a, b = rng.sample(NAMES, 2)
        return Row(PAIR, [name4(a), name4(b)], record_values(rng))
    if kind == VALUE:
        return Row(VALUE, [name4(rng.choice(NAMES))], [s16(total(rng))])
    return Row(RECORD, [name4(rng.choice(NAMES))], record_values(rng))


def ranked_start(rng, lists):
    """Ten rows of ten distinct owners, ranked, as the game's own data starts the lists."""
    for n, kind in KINDS.items():
        built = Lists()
        built.rows[n] = [None] * CAPACITY
        names = rng.sample(NAMES + START_NAMES, CAPACITY)
        for i, name in enumerate(names):
            row = random_row(rng, kind)
            row.names = (name4(name),) + ((name4(names[(i + 1) % CAPACITY]),) if kind == PAIR else ())
            built.insert(n, row, False)
        lists.rows[n] = built.rows[n]
        lists.count[n] = built.count[n]


def random_start(rng, lists):
    """Any rows and counts, repeated names included."""
    for n, kind in KINDS.items():
        rows = [random_row(rng, kind) for _ in range(CAPACITY)]
        lists.rows[n] = rows
        lists.count[n] = rng.choice([10, 10, 10, 10, 7, 3, 1, 0])


def random_pair(rng):
    a, b = rng.sample(NAMES, 2)
    return {"first": name4(a), "second": name4(b), "rec": record_values(rng)}


def random_pak(rng):
    entries = []
    for _ in range(6):
        if rng.random() < 0.4:
            entries.append(None)
            continue
        entries.append({"key": name4(rng.choice(NAMES)), "rec1": record_values(rng), "rec2": record_values(rng),
                        "goals": total(rng), "assists": total(rng), "difference": difference(rng) & 0xFFFF})
    pairs = [random_pair(rng) for _ in range(rng.choice([0, 1, 2, 3, 14]))]
    return {"port": rng.randint(0, 3), "entries": entries, "pairs": pairs}


def random_game(rng):
    users = []
    for _ in range(4):
        if rng.random() < 0.3:
            users.append(None)
            continue
        users.append({"text": rng.choice(USER_TEXTS), "rec1": record_values(rng), "rec2": record_values(rng),
                      "goals": total(rng), "assists": total(rng), "difference": difference(rng) & 0xFFFF})
    teams = []
    for _ in range(2):
        shape = rng.choice(["none", "first", "first", "both", "second"])
        first = random_pair(rng) if shape in ("first", "both") else None
        second = None
        if shape == "both":
            second = dict(first, rec=record_values(rng))
        elif shape == "second":
            second = random_pair(rng)
        teams.append((first, second))
    return users, teams


def c_name(raw):
    return "{" + ", ".join("0x%02X" % b for b in raw) + "}"


def c_rec(v):
    return "{%d, %d, %d}" % v


def c_entry(e):
    if e is None:
        return "std::nullopt"
    return "PakUser{%s, %s, %s, 0x%X, 0x%X, 0x%X}" % (c_name(e["key"]), c_rec(e["rec1"]), c_rec(e["rec2"]),
                                                       e["goals"], e["assists"], e["difference"])


def c_pair(p):
    if p is None:
        return "std::nullopt"
    return "Pair{%s, %s, %s}" % (c_name(p["first"]), c_name(p["second"]), c_rec(p["rec"]))


def c_user(u):
    if u is None:
        return "std::nullopt"
    return "GameUser{\"%s\", %s, %s, 0x%X, 0x%X, 0x%X}" % (u["text"], c_rec(u["rec1"]), c_rec(u["rec2"]),
                                                         u["goals"], u["assists"], u["difference"])


def c_row(kind, r):
    if kind == PAIR:
        return "{%s, %s, {%d, %d, %d}}" % ((c_name(r.names[0]), c_name(r.names[1])) + r.values)
    if kind == VALUE:
        return "{%s, {}, {%d, 0, 0}}" % (c_name(r.names[0]), r.values[0])
    return "{%s, {}, {%d, %d, %d}}" % ((c_name(r.names[0]),) + r.values)


def c_expect(lists):
    marks = ", ".join("0x%02X" % m for m in lists.marks)
    pair_marks = ", ".join("0x%02X" % m for m in lists.pair_marks)
    texts = ",\n       ".join('"%s"' % t for t in lists.texts())
    return "Expected{{%s},\n      {%s}, %d,\n      {%s}}" % (marks, pair_marks, lists.flag, texts)


def main():
    rng = random.Random(18140)
    out = ["// Made by make_record_list_cases.py: random merges and after-game offers with the lists,",
           "// marks and offer flag the model of the six lists expects after each step."]
    for run in range(20):
        lists = Lists()
        if run % 2 == 0:
            ranked_start(rng, lists)
        else:
            random_start(rng, lists)
        out.append("ListRun{\"run_%d\",\n  {" % run)
        for n, kind in KINDS.items():
            rows = ", ".join(c_row(kind, r) for r in lists.rows[n])
            out.append("    StartList{%d, {%s}}," % (lists.count[n], rows))
        out.append("  },\n  {")
        for _ in range(10):
            if rng.random() < 0.4:
                pak = random_pak(rng)
                lists.merge(pak)
                entries = ", ".join(c_entry(e) for e in pak["entries"])
                pairs = ", ".join(c_pair(p) for p in pak["pairs"])
                out.append("    Step{Merge{%d, {%s}, {%s}}, {}, {}," % (pak["port"], entries, pairs))
            else:
                users, teams = random_game(rng)
                lists.after_game(users, teams)
                us = ", ".join(c_user(u) for u in users)
                ts = ", ".join("{%s, %s}" % (c_pair(a), c_pair(b)) for a, b in teams)
                out.append("    Step{std::nullopt, {%s}, {%s}," % (us, ts))
            out.append("      %s}," % c_expect(lists))
        out.append("  }},")
    with open("record_list_cases.inc", "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
