#!/usr/bin/env python3
"""The play command over the sample's creatures: the Zombie's regional damage and rig lines for a head,
a left-arm and a lethal torso hit (flinch, a queued cut carried out after its 0.22 s delay, the corpse
ragdoll after its delay), the zombie despawned after its death delay, the same in a second run.

Usage: demo_creatures_check.py <SolvarinDemo> <sample project folder>
"""
import sys

import democheck

HITS = ["--hit", "10:Dummy:Torso:40", "--hit", "20:Zombie:Head:30", "--hit", "40:Zombie:Arm:20",
        "--hit", "60:Zombie:Torso:200", "--hit", "90:Dummy:Torso:150"]

CREATURE_LINES = [
    "frame 20 regional 'Zombie' region Head left 1 queued 0",
    "frame 20 rig 'Zombie' powered",
    "frame 40 regional 'Zombie' region Arm left 1 queued 1",
    "frame 54 regional 'Zombie' region Arm left 1 queued 0",
    # The severed arm lives on as a body beside the zombie; its collider ignores the zombie, powered ragdoll
    # parts included, so it does not nudge it and the torso hit lands on its centre line.
    "frame 60 regional 'Zombie' region Torso left 1 queued 0",
    "frame 83 rig 'Zombie' ragdoll",
]


def run(demo, project):
    r = democheck.run([demo, "play", project, "Scenes/Creatures.sscene", "600", *HITS], timeout=300)
    lines = democheck.lines_with(r.stdout, "frame ", "entity ")
    return r.returncode, lines


def main():
    demo, project = sys.argv[1], sys.argv[2]
    failures = []
    code, lines = run(demo, project)
    creature = [line for line in lines if " regional " in line or " rig " in line]
    if code != 0 or creature != CREATURE_LINES:
        failures.append(f"exit {code}, creature lines {creature}")
    # The dead zombie despawns after its death delay, within the 600 frames.
    if lines[-2:] != ["entity 'Dummy' destroyed", "entity 'Zombie' destroyed"]:
        failures.append(f"end lines {lines[-2:]}")
    again = run(demo, project)
    if again != (code, lines):
        failures.append("a second run printed other lines")
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
