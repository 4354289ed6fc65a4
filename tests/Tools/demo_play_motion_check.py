#!/usr/bin/env python3
"""Runs `SolvarinDemo play` on the sample's ModuleMotion scene for 180 frames and checks what the sample
module's motion and sound components log: the Wave clip's "step" marker once per second of play, the hand
every 60 frames ending within 0.05 m of the "Target" box it reaches for, the probe's ray, overlap and
grounded character, the ragdoll's three parts above the floor, the car's speed rising every 60 frames, and
the emitter answer and voice volume without an audio backend, and that volume in the scene `--save` writes
after play. No component faults and the run exits 0.

usage: demo_play_motion_check.py <SolvarinDemo> <sample project folder>
"""
import json
import math
import os
import re
import sys
import tempfile

import democheck

SCENE = "Scenes/ModuleMotion.sscene"
FRAMES = 180
COMPONENTS = ["SampleGame.Waver", "SampleGame.Prober", "SampleGame.Limp", "SampleGame.Driver",
              "SampleGame.Speaker"]
EXACT = ["Prober: ray hit 'Floor' distance 4.500", "Prober: overlap 2", "Prober: character grounded 1",
         "Speaker: emitter 0 volume 0.500"]
NUMBER = r"(-?\d+\.\d{3})"


def entity_named(path, name):
    with open(path, encoding="utf-8") as f:
        scene = json.load(f)
    for entity in scene.get("entities", scene):
        if entity.get("name") == name:
            return entity
    raise SystemExit(f"no entity {name} in {path}")


def main() -> int:
    demo, project = sys.argv[1], sys.argv[2]
    failures = []
    with tempfile.TemporaryDirectory(prefix="demo_play_motion_") as work:
        saved = os.path.join(work, "Played.sscene")
        result = democheck.run([demo, "play", project, SCENE, str(FRAMES), "--save", saved])
        # The voice setter works on the authored source without a backend, so the played scene keeps it.
        volume = entity_named(saved, "Radio")["components"]["AudioSource"]["volume"] if os.path.exists(saved) else None
    if volume != 0.5:
        failures.append(f"saved Radio volume {volume}")
    if result.returncode != 0:
        failures.append(f"exit {result.returncode}")
    lines = result.stdout.splitlines()
    modules = [line[len("[GameModule] "):] for line in lines if line.startswith("[GameModule] ")]

    for line in EXACT:
        if modules.count(line) != 1:
            failures.append(f"'{line}' {modules.count(line)} times")

    # The marker at 0.5 s of a 1 s looping clip: frames near 30, 90 and 150, one each.
    steps = [int(m.group(1)) for m in (re.fullmatch(r"Waver: event step at frame (\d+)", l) for l in modules) if m]
    if len(steps) != FRAMES // 60 or any(abs(f - (30 + 60 * i)) > 3 for i, f in enumerate(steps)):
        failures.append(f"step events at frames {steps}")

    hands = [tuple(float(v) for v in m.groups()) for m in
             (re.fullmatch(rf"Waver: hand \({NUMBER}, {NUMBER}, {NUMBER}\)", l) for l in modules) if m]
    # A root entity: its local position is its world position.
    target = entity_named(os.path.join(project, SCENE), "Target")["components"]["Transform"]["position"]
    if len(hands) != FRAMES // 60:
        failures.append(f"hand lines {hands}")
    elif math.dist(hands[-1], target) > 0.05:
        failures.append(f"hand ends at {hands[-1]}, {math.dist(hands[-1], target):.3f} m from the box {target}")

    parts = {int(m.group(1)): float(m.group(2)) for m in
             (re.fullmatch(rf"Limp: part (\d) y {NUMBER}", l) for l in modules) if m}
    if sorted(parts) != [0, 1, 2] or any(y <= 0.0 for y in parts.values()):
        failures.append(f"ragdoll parts {parts}")

    speeds = [float(m.group(1)) for m in
              (re.fullmatch(rf"Driver: speed {NUMBER} gear (-?\d+)", l) for l in modules) if m]
    if len(speeds) != FRAMES // 60 or any(abs(b) <= abs(a) for a, b in zip(speeds, speeds[1:])):
        failures.append(f"vehicle speeds {speeds}")

    ends = [line for line in lines if line.startswith("component ")]
    expected_ends = [f"component {c} '{n}' enabled 1 fault ''" for c, n in
                     zip(COMPONENTS, ["Arm Skin", "Prober", "Limp", "Car", "Speaker"])]
    if sorted(ends) != sorted(expected_ends):
        failures.append(f"component lines {ends}")
    refusals = [line for line in modules if re.search(r"refused|cannot|no |missed|none", line)]
    if refusals:
        failures.append(f"refusals {refusals}")

    if failures:
        failures.append(f"stdout:\n{result.stdout}\nstderr:\n{result.stderr}")
    return democheck.report(failures)


if __name__ == "__main__":
    sys.exit(main())
