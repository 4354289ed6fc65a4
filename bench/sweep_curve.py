#!/usr/bin/env python3
"""Reads a size sweep's Google Benchmark JSON and says which sizes fall off the curve.

Usage: sweep_curve.py <report.json> [benchmark name, default BM_OceanSweep]

Each size's median time (the median aggregate where the run had repetitions) is set against the time
interpolated linearly by pixel count between its two neighbours in pixel order; a size over 1.5x that is off
the curve. Prints one line a size and exits 1 when any size is off.
"""
import json
import re
import statistics
import sys

LIMIT = 1.5


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__.strip().splitlines()[2])
    name = sys.argv[2] if len(sys.argv) == 3 else "BM_OceanSweep"
    try:
        with open(sys.argv[1], encoding="utf-8") as f:
            benchmarks = json.load(f).get("benchmarks", [])
    except (OSError, ValueError) as error:
        sys.exit("sweep_curve.py: %s: %s" % (sys.argv[1], error))
    pattern = re.compile(r"^%s/(\d+)/(\d+)/" % re.escape(name))
    runs, medians = {}, {}
    for b in benchmarks:
        match = pattern.match(b.get("run_name", b.get("name", "")))
        if not match or b.get("error_occurred"):
            continue
        size = (int(match.group(1)), int(match.group(2)))
        kind = b.get("aggregate_name", "")
        if kind in ("", "median"):
            (medians if kind else runs).setdefault(size, []).append(float(b["real_time"]))
    times = medians or runs
    sizes = sorted(times, key=lambda s: (s[0] * s[1], s))
    if len(sizes) < 3:
        sys.exit("sweep_curve.py: fewer than three sizes of %s in %s" % (name, sys.argv[1]))
    cost = {s: statistics.median(times[s]) for s in sizes}
    off = 0
    for i, s in enumerate(sizes):
        line = "%dx%d %.2f" % (s[0], s[1], cost[s])
        if 0 < i < len(sizes) - 1:
            a, b = sizes[i - 1], sizes[i + 1]
            pa, pb, p = a[0] * a[1], b[0] * b[1], s[0] * s[1]
            t = (p - pa) / (pb - pa) if pb != pa else 0.5
            expected = cost[a] + t * (cost[b] - cost[a])
            ratio = cost[s] / expected if expected > 0 else float("inf")
            line += " %.2fx" % ratio
            if ratio > LIMIT:
                line += " off the curve"
                off += 1
        print(line)
    return 1 if off else 0


if __name__ == "__main__":
    sys.exit(main())
