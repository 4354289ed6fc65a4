#!/usr/bin/env python3
"""Runs `SolvarinDemo play` on the sample's Shooting scene: the player aims at the zombie's left forearm and
fires once, then aims at the wall and fires once more. Checks the fire count, the pistol's contact on the
forearm zone (region 3, flesh), the damage line for "Zombie", the wall shot's world impact on stone without
any blood call, no component faults and exit 0; and that an `--aim` that does not parse gives the usage and
exit 2.

The forearm hit severs the arm: the detached limb appears about 14 frames later with the sample's limb
component, which logs its lifetime, and the cut's trace lines are printed: the arm is one tube joined to the
body at the shoulder, so the cut closes one boundary loop whose vertices each touch two boundary edges.

usage: demo_play_shooting_check.py <SolvarinDemo> <sample project folder>
"""
import os
import re
import sys

import democheck

SCENE = "Scenes/Shooting.sscene"
ARGS = ["240", "--aim", "20:Zombie/mixamorig:LeftForeArm", "--hold", "21-22:MouseLeft", "--aim", "80:Wall",
        "--hold", "81-82:MouseLeft", "--damage-log", "--watch", "Player", "--every", "60"]


def main() -> int:
    demo, project = sys.argv[1], sys.argv[2]
    env = dict(os.environ, SOLVARIN_DISMEMBERMENT_TRACE="1")
    result = democheck.run([demo, "play", project, SCENE] + ARGS, env=env)
    failures = []
    if result.returncode != 0:
        failures.append(f"exit {result.returncode}")
    lines = result.stdout.splitlines()
    modules = [line[len("[GameModule] "):] for line in lines if line.startswith("[GameModule] ")]

    fires = [line for line in lines if re.fullmatch(r"frame \d+ fire \d+", line)]
    if not fires or fires[0] != "frame 21 fire 1" or len(fires) != 2 or not fires[1].endswith(" fire 2"):
        failures.append(f"fire lines {fires}")

    # The forearm first, then the wall: one contact each, in that order.
    contacts = [line for line in modules if line.startswith("Pistol: contact ")]
    if len(contacts) != 2 or contacts[0] != "Pistol: contact 1 region 3 surface 5" \
            or not re.fullmatch(r"Pistol: contact 1 region \d+ surface 2", contacts[1]):
        failures.append(f"contacts {contacts}")
    if not any(re.match(r"frame \d+ damage 'Zombie' ", line) for line in lines):
        failures.append("no damage line for Zombie")
    if modules.count("Pistol: world impact surface 2") != 1:
        failures.append("the wall's world impact is not logged once")
    # Blood only for the forearm: nothing after the wall's contact.
    wall = modules.index(contacts[1]) if len(contacts) == 2 else len(modules)
    if any(line.startswith("Pistol: blood") for line in modules[wall:]):
        failures.append(f"blood after the wall shot: {modules[wall:]}")

    faults = [line for line in lines if line.startswith("component ") and not line.endswith("fault ''")]
    if faults:
        failures.append(f"faults {faults}")

    bad = democheck.run([demo, "play", project, SCENE, "10", "--aim", "Zombie"], timeout=120)
    if bad.returncode != 2 or "usage" not in bad.stderr:
        failures.append(f"unparsed --aim: exit {bad.returncode}, stderr {bad.stderr!r}")

    # The forearm's region is carried out after its 0.22 s delay: about 14 frames after the hit, the part
    # appears with the sample's limb component, which hears its lifetime.
    limb = [int(m.group(1)) for m in (re.fullmatch(r"frame (\d+) spawned 'Detached limb' mass 3\.600 component "
                                                     r"SampleGame\.Limb", l) for l in lines) if m]
    if len(limb) != 1 or not 33 <= limb[0] <= 36:
        failures.append(f"detached limb at frames {limb}")
    if modules.count("Limb: lifetime 14.000") != 1:
        failures.append("the limb's lifetime is not logged once")
    if not any(line.startswith("[Dismemberment] Humanoid bone=") for line in result.stderr.splitlines()):
        failures.append("no cut trace line")

    cut = [line for line in result.stderr.splitlines() if line.startswith(("[CutTopology] ", "[Dismemberment] "))]
    for line in cut:
        print(line)
    topology = [m for m in (re.fullmatch(r"\[CutTopology\] boundary=(\d+) degree1=0 degree2=(\d+) degree3=0 "
                                         r"degree4plus=0", line) for line in cut) if m]
    if len(topology) != 1 or int(topology[0].group(1)) == 0 or topology[0].group(1) != topology[0].group(2):
        failures.append(f"the cut's boundary is not one ring of degree-2 vertices: {cut}")
    if not any(re.fullmatch(r"\[Dismemberment\] Humanoid bone=LeftArm live=\d+ detached=\d+ loops=1 primary=1", line)
               for line in cut):
        failures.append(f"the cut does not close one loop: {cut}")

    if failures:
        failures.append(f"stdout:\n{result.stdout}\nstderr:\n{result.stderr}")
        print("\n".join(failures), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
