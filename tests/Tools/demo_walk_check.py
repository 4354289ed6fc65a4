#!/usr/bin/env python3
"""Runs `SolvarinDemo walk` on the sample's physics scene: the character speeds up to
5 m/s, climbs the 0.3 m step, stops at the 0.6 m wall on the ground, and a second run
prints the same lines; plus the usage and load failures with their exit codes.

usage: demo_walk_check.py <SolvarinDemo> <project folder>
"""
import re
import sys

import democheck

LINE = re.compile(r"^frame (\d+) '([^']*)' position \((-?\d+\.\d{3}), (-?\d+\.\d{3}), (-?\d+\.\d{3})\) "
                  r"grounded ([01]) speed (\d+\.\d{3})$")


def main() -> int:
    demo, project = sys.argv[1], sys.argv[2]
    failures = democheck.Failures()
    first = democheck.run([demo, "walk", project, "Scenes/Physics.sscene", "180"])
    if first.returncode != 0:
        print(f"exit {first.returncode}\n{first.stderr}")
        return 1
    rows = []
    for line in first.stdout.splitlines():
        m = LINE.match(line)
        if m:
            rows.append((int(m.group(1)), m.group(2), float(m.group(4)), float(m.group(5)), int(m.group(6)),
                         float(m.group(7))))
    if [r[0] for r in rows] != [0, 30, 60, 90, 120, 150, 179]:
        failures.append(f"frames {[r[0] for r in rows]}")
    elif any(r[1] != "Character" for r in rows):
        failures.append("not the character")
    else:
        if not any(abs(r[2] - 1.32) < 0.05 and r[4] == 1 for r in rows):
            failures.append("never stood on the step")
        if not any(abs(r[5] - 5.0) < 0.1 for r in rows):
            failures.append("never walked at 5 m/s")
        last = rows[-1]
        if abs(last[2] - 1.02) > 0.05 or last[4] != 1:
            failures.append(f"not on the ground at the end: {last}")
        if not -5.6 < last[3] < -5.3 or last[5] > 0.5:
            failures.append(f"not stopped by the wall: {last}")
    second = democheck.run([demo, "walk", project, "Scenes/Physics.sscene", "180"])
    lines = lambda out: democheck.lines_with(out, "frame ")
    if lines(second.stdout) != lines(first.stdout):
        failures.append("a second run printed different lines")
    failures.check_exits([([demo, "walk", project], 2), ([demo, "walk", project, "Scenes/Physics.sscene", "0"], 2),
                          ([demo, "walk", project, "Scenes/Nope.sscene", "10"], 1)])
    return democheck.report(failures, "standard output was:\n" + first.stdout)


if __name__ == "__main__":
    sys.exit(main())
