#!/usr/bin/env python3
"""Where a build's time went, per folder, from the build folder's .ninja_log.

    tools/build-times.py [--depth N] [--top N] BUILD_DIR [BUILD_DIR ...]

Every step counts once with its last recorded time (ninja keeps the latest run of each output),
so after a cold build the figures are the cold build's. A step's time is its wall time: summed
over a parallel build it is close to the compiler's CPU time, and inflated when other work shares
the machine. Steps are grouped by the source folder they belong to (an object file under
tests/game/kernel/CMakeFiles/... belongs to tests/game/kernel), cut to the first N components.
"""
import argparse
import collections
import os
import sys


def read_steps(build_dir):
    """The build's steps as (output, seconds): one per command run, the latest run of each."""
    path = os.path.join(build_dir, ".ninja_log")
    try:
        with open(path, encoding="utf-8", errors="replace") as log:
            header = log.readline().strip()
            if not header.startswith("# ninja log v"):
                sys.exit(f"build-times: {path} is not a ninja log (first line {header!r})")
            latest = {}
            for number, line in enumerate(log, start=2):
                fields = line.rstrip("\n").split("\t")
                if len(fields) != 5:
                    sys.exit(f"build-times: {path} line {number} has {len(fields)} fields, not 5")
                start, end, _, output, command_hash = fields
                latest[output] = (int(start), int(end), command_hash)
    except OSError as error:
        sys.exit(f"build-times: cannot read {path}: {error.strerror}")
    # A command with several outputs has one line per output, all with its times and hash.
    steps = {}
    for output, (start, end, command_hash) in latest.items():
        steps.setdefault((start, end, command_hash), (output, (end - start) / 1000.0))
    return list(steps.values())


def folder_of(output, build_dir, depth):
    absolute_build = os.path.abspath(build_dir)
    if os.path.isabs(output):
        output = os.path.relpath(output, absolute_build)
        if output.startswith(".."):
            return "(outside the build folder)"
    parts = output.split("/")
    if "CMakeFiles" in parts:
        parts = parts[: parts.index("CMakeFiles")]
    else:
        parts = parts[:-1]
    return "/".join(parts[:depth]) if parts else "(top)"


def kind_of(output):
    if output.endswith((".o", ".obj", ".gch")):
        return "compile"
    name = os.path.basename(output)
    if name.endswith((".a", ".so", ".exe", ".dll", ".module")) or "." not in name:
        return "link"
    return "other"


def report(build_dir, depth, top):
    steps = read_steps(build_dir)
    kinds = ("compile", "link", "other")
    folders = collections.defaultdict(lambda: dict.fromkeys(kinds, 0.0))
    counts = collections.Counter()
    for output, seconds in steps:
        folder = folder_of(output, build_dir, depth)
        folders[folder][kind_of(output)] += seconds
        counts[folder] += 1
    total = sum(seconds for _, seconds in steps)
    width = max([len("folder")] + [len(f) for f in folders])
    print(f"{build_dir}: {len(steps)} steps, {total:.0f} s summed")
    print(f"  {'folder':<{width}} {'steps':>6} {'compile':>9} {'link':>8} {'other':>8} {'total':>9} {'share':>6}")
    for folder, times in sorted(folders.items(), key=lambda item: -sum(item[1].values())):
        folder_total = sum(times.values())
        share = 100.0 * folder_total / total if total else 0.0
        print(f"  {folder:<{width}} {counts[folder]:>6} {times['compile']:>9.1f} {times['link']:>8.1f}"
              f" {times['other']:>8.1f} {folder_total:>9.1f} {share:>5.1f}%")
    if top:
        print(f"  the {min(top, len(steps))} longest steps:")
        for output, seconds in sorted(steps, key=lambda step: -step[1])[:top]:
            print(f"  {seconds:>9.1f}  {output}")
    return total


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build_dirs", nargs="+", metavar="BUILD_DIR")
    parser.add_argument("--depth", type=int, default=2, help="folder components to group by (default 2)")
    parser.add_argument("--top", type=int, default=0, help="also list the N longest steps")
    args = parser.parse_args()
    if args.depth < 1:
        parser.error(f"--depth must be at least 1, not {args.depth}")
    totals = [report(build_dir, args.depth, args.top) for build_dir in args.build_dirs]
    if len(totals) > 1:
        print(f"all {len(totals)} build folders: {sum(totals):.0f} s summed")


if __name__ == "__main__":
    main()
