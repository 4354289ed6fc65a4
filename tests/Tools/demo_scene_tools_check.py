#!/usr/bin/env python3
"""Runs `SolvarinDemo scene-tools` on the sample project and checks its transcript: the HLOD of
the platform and both crates, the two reimports, the preview framing and the free camera's lines.

usage: demo_scene_tools_check.py <SolvarinDemo> <project folder>
"""
import math
import re
import sys

import democheck

NUM = r"(-?\d+\.\d{4})"
PATTERNS = [
    r"hlod sources 3 submeshes 3 triangles 36 from 36 lodStart 30 lodEnd 38",
    r"reimport texture Assets/Textures/Checker\.png false",
    r"reimport model Assets/Models/Crate\.obj false",
    rf"preview camera \({NUM}, {NUM}, {NUM}\) look \({NUM}, {NUM}, {NUM}\)",
    re.escape("[CinematicCamera] Enabled (F4 exit, WASD move, E/Q vertical, Shift boost, Ctrl precision, "
              "[/] speed, Z/X FOV)"),
    re.escape("[CinematicCamera] Speed 10 m/s"),
    re.escape("[CinematicCamera] Speed 20 m/s"),
    re.escape("[CinematicCamera] Speed 40 m/s"),
    # Z narrows the played view's 55 degrees (the startup scene's player camera) by 5.
    re.escape("[CinematicCamera] FOV 50"),
    re.escape("[CinematicCamera] Disabled"),
]


def main() -> int:
    demo, project = sys.argv[1], sys.argv[2]
    run = democheck.run([demo, "scene-tools", project], timeout=300)
    lines = run.stdout.splitlines()
    failures = []
    if run.returncode != 0:
        failures.append(f"exit {run.returncode}")
    if len(lines) != len(PATTERNS):
        failures.append(f"{len(lines)} lines, expected {len(PATTERNS)}")
    for pattern, line in zip(PATTERNS, lines):
        m = re.fullmatch(pattern, line)
        if not m:
            failures.append(f"line {line!r} does not match {pattern!r}")
        elif m.groups():
            values = [float(v) for v in m.groups()]
            camera, look = values[:3], values[3:]
            if math.dist(camera, look) < 1.25 - 1e-3 or camera[1] <= look[1]:
                failures.append(f"the preview camera at {camera} does not frame {look} from above")
    bad = run.returncode == 0 and democheck.run([demo, "scene-tools"], timeout=None).returncode
    if bad != 2:
        failures.append(f"a missing project folder exits {bad}, expected 2")
    if failures:
        print("\n".join(failures) + "\nstandard output was:\n" + run.stdout + "\nstandard error was:\n" + run.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
