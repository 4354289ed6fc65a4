#!/usr/bin/env python3
"""Runs `SolvarinDemo drive` and `SolvarinDemo ragdoll` on the sample's vehicle scene: the
car prints one line a second, speeds up past 8 m/s, shifts up and keeps its rpm in range
on four wheels; the ragdoll's three parts come to rest on the floor within their swing
limits; plus the usage and load failures with their exit codes.

usage: demo_vehicles_check.py <SolvarinDemo> <project folder>
"""
import re
import sys

import democheck

DRIVE = re.compile(r"^t (\d+) speed (\d+\.\d{2}) gear (-?\d+) rpm (\d+) grounded (\d+)$")
PART = re.compile(r"^part (\d) position \((-?\d+\.\d{3}), (-?\d+\.\d{3}), (-?\d+\.\d{3})\)$")
EXCESS = re.compile(r"^max swing excess (-?\d+\.\d{2})$")
SCENE = "Scenes/Vehicles.sscene"


def main() -> int:
    demo, project = sys.argv[1], sys.argv[2]
    failures = democheck.Failures()
    drive = democheck.run([demo, "drive", project, SCENE, "8"])
    rows = [m.groups() for m in map(DRIVE.match, drive.stdout.splitlines()) if m]
    if drive.returncode != 0 or [int(r[0]) for r in rows] != list(range(1, 9)):
        failures.append(f"drive: exit {drive.returncode}, seconds {[r[0] for r in rows]}")
    else:
        if float(rows[-1][1]) <= 8.0 or int(rows[-1][2]) < 2:
            failures.append(f"drive: no speed or no shift: {rows[-1]}")
        if any(not 950 <= int(r[3]) <= 6500 or int(r[4]) != 4 for r in rows):
            failures.append("drive: rpm out of range or a wheel off the ground")
    ragdoll = democheck.run([demo, "ragdoll", project, SCENE, "5"])
    parts = [m.groups() for m in map(PART.match, ragdoll.stdout.splitlines()) if m]
    excess = [float(m.group(1)) for m in map(EXCESS.match, ragdoll.stdout.splitlines()) if m]
    if ragdoll.returncode != 0 or [p[0] for p in parts] != ["0", "1", "2"] or len(excess) != 1:
        failures.append(f"ragdoll: exit {ragdoll.returncode}, parts {parts}, excess {excess}")
    else:
        if any(abs(float(p[2]) - 0.08) > 0.03 for p in parts):
            failures.append(f"ragdoll: not resting on the floor: {parts}")
        if excess[0] > 3.0:
            failures.append(f"ragdoll: swing excess {excess[0]}")
    failures.check_exits([([demo, "drive", project], 2), ([demo, "ragdoll", project, SCENE, "0"], 2),
                          ([demo, "drive", project, "Scenes/Nope.sscene", "1"], 1),
                          ([demo, "drive", project, "Scenes/Physics.sscene", "1"], 1)])
    return democheck.report(failures, "standard output was:\n" + drive.stdout + ragdoll.stdout)


if __name__ == "__main__":
    sys.exit(main())
