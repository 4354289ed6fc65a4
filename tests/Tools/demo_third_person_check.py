#!/usr/bin/env python3
"""Runs `SolvarinDemo play` on a copy of the sample project with a third-person scene made from the sample's
Player scene: the floor, "Hero" (the player's capsule with a plain `ThirdPersonController` in place of the
first-person one, radius 0.35, height 1.8, on the floor) and a root "Camera" level with the orbit pivot 3.6 m
behind it, plus a wall across the camera's path later in the run. The watched lines show the walk along -z at
about 2 m/s, the right-button drag turning the orbit, the next walk along +x, the scroll easing the distance,
and the camera 0.35 m right of the body's line of sight whenever it has settled. A `--scroll` that does not parse prints the usage
(exit 2).

usage: demo_third_person_check.py <SolvarinDemo> <sample project folder>
"""
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

LINE = re.compile(r"^frame (\d+) 'Hero' position \((\S+), (\S+), (\S+)\) heading (\S+) orbit (\S+) (\S+) "
                  r"distance (\S+) camera \((\S+), (\S+), (\S+)\) aiming ([01]) grounded ([01]) "
                  r"prop ([01]) \((\S+), (\S+), (\S+)\)$")


def make_project(sample, work):
    project = os.path.join(work, "Project")
    shutil.copytree(sample, project, ignore=shutil.ignore_patterns("Source", "*.tmp"))
    with open(os.path.join(sample, "Scenes", "Player.sscene")) as f:
        scene = json.load(f)
    by_name = {e["name"]: e for e in scene["entities"]}
    floor = by_name["Floor"]
    hero = json.loads(json.dumps(by_name["Player"]))
    hero["name"] = "Hero"
    comps = hero["components"]
    for key in ("FirstPersonController", "Health", "GameComponents"):
        comps.pop(key, None)
        comps["$componentEnabled"].pop(key, None)
    comps["ThirdPersonController"] = {}
    comps["$componentEnabled"]["ThirdPersonController"] = True
    comps["CharacterController"].update({"radius": 0.35, "height": 1.8})
    comps["PhysicsCollider"].update({"radius": 0.35, "height": 1.8})
    comps["Transform"]["position"] = [0.0, 0.92, 0.0]
    camera = json.loads(json.dumps(by_name["Camera"]))
    camera.pop("parent", None)
    camera["components"]["Transform"]["position"] = [0.0, 2.52, 3.6]
    light = by_name["Directional Light"]
    scene = dict(scene, name="ThirdPerson", entities=[floor, hero, camera, light])
    with open(os.path.join(project, "Scenes", "ThirdPersonCheck.sscene"), "w") as f:
        json.dump(scene, f)
    return project


ARGS = ["300", "--hold", "10-69:W", "--hold", "80-90:MouseRight", "--mouse", "85:628,0", "--hold", "100-159:W",
        "--scroll", "170:4", "--watch", "Hero", "--every", "10"]


def run(demo, project, extra=None):
    return subprocess.run([demo, "play", project, "Scenes/ThirdPersonCheck.sscene"] + (extra or ARGS),
                          capture_output=True, text=True, timeout=600)


def main():
    demo, sample = sys.argv[1], sys.argv[2]
    failures = []
    with tempfile.TemporaryDirectory() as work:
        project = make_project(sample, work)
        first = run(demo, project)
        second = run(demo, project)
        if first.returncode != 0:
            print(f"exit {first.returncode}: {first.stderr[-800:]}")
            return 1
        lines = {}
        for text in first.stdout.splitlines():
            m = LINE.match(text)
            if m:
                values = [float(v) for v in m.groups()]
                lines[int(values[0])] = values
        watched = [t for t in first.stdout.splitlines() if LINE.match(t)]
        if watched != [t for t in second.stdout.splitlines() if LINE.match(t)]:
            failures.append("two runs print different lines")
        if 0 not in lines or 299 not in lines:
            print("missing watched lines:\n" + first.stdout[-2000:])
            return 1
        f0 = lines[0]
        if abs(f0[1]) > 1e-3 or abs(f0[3]) > 1e-3 or abs(f0[4]) > 1e-3 or abs(f0[5]) > 0.01 or abs(f0[6]) > 0.01 \
                or abs(f0[7] - 3.6) > 0.01:
            failures.append(f"frame 0: {f0}")
        # 60 frames of walking at 2.2 m/s, after the motor's acceleration: about 2.1 m along -z.
        walked = lines[70][3] - lines[10][3]
        if not -2.3 < walked < -1.8 or abs(lines[70][1]) > 0.02:
            failures.append(f"first walk: dz {walked}, x {lines[70][1]}")
        yaw = lines[100][5]
        if not 60.0 < yaw < 120.0:
            failures.append(f"orbit yaw after the drag: {yaw}")
        moved_x = lines[160][1] - lines[100][1]
        if not (moved_x > 1.5 and abs(lines[160][3] - lines[100][3]) < 0.1 and abs(lines[160][4] - yaw) < 5.0):
            failures.append(f"second walk: dx {moved_x}, heading {lines[160][5]}")
        if abs(lines[290][7] - 1.8) > 0.01:
            failures.append(f"distance after the scroll: {lines[290][7]}")
        for frame, v in sorted(lines.items()):
            pos = (v[1], v[2], v[3])
            cam = (v[8], v[9], v[10])
            y, p = math.radians(v[5]), math.radians(v[6])
            fwd = (math.cos(p) * math.sin(y), -math.sin(p), -math.cos(y) * math.cos(p))
            right = (-fwd[2], 0.0, fwd[0])
            n = math.hypot(right[0], right[2])
            # Skipped while the camera eases from the scene camera and after the drag (its position smooths at 10/s).
            if n < 1e-6 or frame < 30 or 85 <= frame <= 120:
                continue
            right = (right[0] / n, 0.0, right[2] / n)
            offset = (cam[0] - pos[0]) * right[0] + (cam[2] - pos[2]) * right[2]
            if abs(offset - 0.35) > 0.08:
                failures.append(f"frame {frame}: camera {offset:.3f} m right of the body")
        bad = run(demo, project, ["10", "--scroll", "5:x"])
        if bad.returncode != 2 or "usage:" not in bad.stderr:
            failures.append(f"a bad --scroll: exit {bad.returncode}")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
