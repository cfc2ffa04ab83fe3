#!/usr/bin/env python3
"""Prints one side-by-side hyperfine run: each command's median (with its fastest and slowest
run), and the ratio of each of our commands (named vantrel-...) to every other command, all of
medians, since a disk's flushes vary a lot from run to run.

ratios.py JSON [--pages N] [--memory PREFIX] [--pair A B]... [--at-most A B LIMIT]...
          [--peak-at-most NAME MB]...
  --pages N        also the time per page of a run over N pages
  --memory PREFIX  also the peak resident size of each command, read from PREFIX.NAME.kb
                   (GNU time's %M, one line a run; the largest is shown)
  --pair A B       also the ratio of A to B, for comparisons that are not ours against a peer
  --own-time NAME FILE
                   also the median of the seconds in FILE (one a line), that the command NAME
                   timed itself, shown as NAME-run and usable in --pair
  --at-most A B LIMIT
                   also whether the ratio of A to B is within the goal set for it
  --peak-at-most NAME MB
                   also whether NAME's peak resident size (of --memory) is within MB
A goal missed is printed as such; it does not change the exit status, since one run of a
benchmark is not a verdict.
"""

import argparse
import json
import os
import statistics


def peak_megabytes(prefix, name):
    path = f"{prefix}.{name}.kb"
    if not os.path.exists(path):
        return None
    with open(path) as runs:
        kilobytes = [int(line) for line in runs if line.strip().isdigit()]
    return max(kilobytes) / 1024 if kilobytes else None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("json")
    parser.add_argument("--pages", type=int)
    parser.add_argument("--memory")
    parser.add_argument("--pair", nargs=2, action="append", default=[])
    parser.add_argument("--own-time", nargs=2, action="append", default=[])
    parser.add_argument("--at-most", nargs=3, action="append", default=[])
    parser.add_argument("--peak-at-most", nargs=2, action="append", default=[])
    args = parser.parse_args()

    with open(args.json) as export:
        results = json.load(export)["results"]
    for name, path in args.own_time:
        with open(path) as runs:
            seconds = sorted(float(line) for line in runs if line.strip())
        results.append({"command": f"{name}-run", "median": statistics.median(seconds),
                        "min": seconds[0], "max": seconds[-1]})
    medians = {r["command"]: r["median"] for r in results}
    for r in results:
        line = f"  {r['command']:16s} {r['median']:9.3f} s  ({r['min']:.3f}–{r['max']:.3f})"
        if args.pages:
            line += f"  {r['median'] / args.pages * 1e6:8.1f} us a page"
        if args.memory:
            peak = peak_megabytes(args.memory, r["command"])
            if peak is not None:
                line += f"  peak {peak:9.1f} MB"
        print(line)

    ours = [name for name in medians if name.startswith("vantrel")]
    peers = [name for name in medians if not name.startswith("vantrel")]
    for name in ours:
        if peers:
            against = ", ".join(f"{medians[name] / medians[p]:.2f} x {p}" for p in peers)
            print(f"  {name}: {against}")
    for a, b in args.pair:
        print(f"  {a}: {medians[a] / medians[b]:.2f} x {b}")
    for a, b, limit in args.at_most:
        ratio = medians[a] / medians[b]
        verdict = "met" if ratio <= float(limit) else "MISSED"
        print(f"  goal {a} at most {float(limit):.2f} x {b}: {ratio:.2f}, {verdict}")
    for name, limit in args.peak_at_most:
        peak = peak_megabytes(args.memory, name) if args.memory else None
        if peak is None:
            print(f"  goal {name} peak at most {limit} MB: not measured")
        else:
            verdict = "met" if peak <= float(limit) else "MISSED"
            print(f"  goal {name} peak at most {limit} MB: {peak:.1f} MB, {verdict}")


if __name__ == "__main__":
    main()
