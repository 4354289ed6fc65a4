#!/usr/bin/env python3
"""Runs `SolvarinDemo simulate` on the sample's physics scene and checks its transcript:
crates and other dynamic bodies at rest on the floor, asleep at the end, the crate
that falls through the trigger box heard entering and leaving it, twice the same
output, and the usage and load failures with their exit codes.

usage: demo_simulate_check.py <SolvarinDemo> <project folder>
"""
import os
import re
import sys

import democheck

LINE = re.compile(r"^frame (\d+) '([^']*)' position \((-?\d+\.\d{3}), (-?\d+\.\d{3}), (-?\d+\.\d{3})\) (awake|asleep)$")
HOOK = re.compile(r"^frame (\d+) (OnCollisionEnter|OnCollisionExit|OnTriggerEnter|OnTriggerExit) '([^']*)' other '([^']*)'$")


def main() -> int:
    demo, project = sys.argv[1], sys.argv[2]
    failures = democheck.Failures()
    first = democheck.run([demo, "simulate", project, "Scenes/Physics.sscene", "240"])
    if first.returncode != 0:
        print(f"exit {first.returncode}\n{first.stderr}")
        return 1
    bodies = {}
    hooks = []
    for line in first.stdout.splitlines():
        m = LINE.match(line)
        if m:
            bodies.setdefault(m.group(2), []).append((int(m.group(1)), float(m.group(4)), m.group(6)))
        m = HOOK.match(line)
        if m:
            hooks.append((m.group(2), m.group(3), m.group(4)))
    for crate, start in (("Crate 1", 2.0), ("Crate 2", 4.0), ("Crate 3", 6.0)):
        track = bodies.get(crate, [])
        if [f for f, _, _ in track] != [0, 60, 120, 180, 239]:
            failures.append(f"{crate}: frames {[f for f, _, _ in track]}")
            continue
        if abs(track[0][1] - start) > 0.01:
            failures.append(f"{crate}: starts at {track[0][1]}")
        if abs(track[-1][1] - 0.5) > 0.02:
            failures.append(f"{crate}: ends at {track[-1][1]}")
        if track[-1][2] != "asleep":
            failures.append(f"{crate}: still awake at the end")
    for name in ("Ball", "Capsule"):
        if name not in bodies:
            failures.append(f"{name}: not printed")
    for hook in (("OnTriggerEnter", "Crate 3", "Trigger Zone"), ("OnTriggerEnter", "Trigger Zone", "Crate 3"),
                 ("OnTriggerExit", "Crate 3", "Trigger Zone"), ("OnCollisionEnter", "Crate 1", "Floor")):
        if hook not in hooks:
            failures.append(f"missing {hook}")
    second = democheck.run([demo, "simulate", project, "Scenes/Physics.sscene", "240"])
    lines = lambda out: democheck.lines_with(out, "frame ")
    if lines(second.stdout) != lines(first.stdout):
        failures.append("a second run printed different lines")
    failures.check_exits([([demo, "simulate", project], 2),
                          ([demo, "simulate", project, "Scenes/Physics.sscene", "x"], 2),
                          ([demo, "simulate", project, "Scenes/Nope.sscene", "10"], 1)])
    # A missing project folder is named once; a missing scene file says why it cannot load.
    nowhere = os.path.join(project, "no-such-project")
    for args, line in (([nowhere, "Scenes/Physics.sscene", "10"], f"SolvarinDemo: no project folder at {nowhere}"),
                       ([project, "Scenes/Nope.sscene", "10"],
                        f"SolvarinDemo: cannot load {os.path.join(project, 'Scenes/Nope.sscene')}: "
                        "the file does not exist")):
        run = democheck.run([demo, "simulate", *args])
        said = [l for l in run.stderr.splitlines() if l.strip()]
        if run.returncode != 1 or said != [line]:
            failures.append(f"{args[:2]}: exit {run.returncode}, {said}")
    return democheck.report(failures, "standard output was:\n" + first.stdout)


if __name__ == "__main__":
    sys.exit(main())
