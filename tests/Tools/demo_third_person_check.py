#!/usr/bin/env python3
"""Runs `SolvarinDemo play` on the sample's Scenes/ThirdPerson.sscene with the script of docs/commands.md:
walk along -z, run, turn the orbit with a right-button drag, walk along +x, jump, zoom in, aim (the rifle
appears in the hand) and walk back while aiming, the camera held in front of the Backstop; then the melee
script: walk, run, aim and swing three times at the Dummy (the second press queues a follow-up). Checks the
watched lines with their actions and clips, the damage lines, that two runs print the same lines, and that a
`--scroll` that does not parse prints the usage (exit 2). The hero stands in its idle, arms hanging, feet in
the picture of the camera that starts 25 degrees above the pivot (a golden at frame 90), and each clip the run
plays holds a pose of its kind: the idle lowers both arms, the walk swings both thighs against each other, the
run swings both thighs and bends both knees, the idle's, the walk's and the run's arms hang (pointing well down
at every key, never held out as in the bind pose) and the melee swing turns the right arm.

usage: demo_third_person_check.py <SolvarinDemo> <sample project folder> <golden folder> <output folder>
"""
import base64
import json
import math
import os
import re
import struct
import sys
import tempfile

import democheck
from demo_reflection_fog_check import compare_golden

LINE = re.compile(r"^frame (\d+) 'Hero' position \((\S+), (\S+), (\S+)\) heading (\S+) orbit (\S+) (\S+) "
                  r"distance (\S+) camera \((\S+), (\S+), (\S+)\) aiming ([01]) grounded ([01]) "
                  r"prop ([01]) \((\S+), (\S+), (\S+)\) action (\w+) clip '([^']*)'$")
DAMAGE = re.compile(r"^frame (\d+) damage 'Dummy' \S+ 25\.000 -> health (\S+)/100\.000")

ARGS = ["600", "--hold", "10-129:W", "--hold", "70-129:Shift", "--hold", "140-150:MouseRight",
        "--mouse", "145:628,0", "--hold", "160-279:W", "--hold", "300-300:Space", "--scroll", "380:4",
        "--hold", "430-430:Q", "--hold", "440-559:S", "--watch", "Hero", "--every", "10"]

MELEE = ["400", "--hold", "10-129:W", "--hold", "70-129:Shift", "--hold", "150-150:Q", "--hold", "170-171:MouseLeft",
         "--hold", "190-191:MouseLeft", "--hold", "300-301:MouseLeft", "--watch", "Hero", "--every", "10",
         "--damage-log"]

# Field indices of a parsed line (the action and clip are kept apart, as texts).
FRAME, X, Y, Z, HEADING, YAW, PITCH, DIST, CX, CY, CZ, AIM, GROUNDED, PROP, PX, PY, PZ = range(17)


def parse(stdout):
    watched = [t for t in stdout.splitlines() if LINE.match(t)]
    lines, actions = {}, {}
    for m in map(LINE.match, watched):
        lines[int(m.group(1))] = [float(g) for g in m.groups()[:17]]
        actions[int(m.group(1))] = (m.group(18), m.group(19))
    return watched, lines, actions


def check_melee(actions, damage):
    failures = []
    expect = {0: ("Idle", "Idle"), 40: ("Walk", "Walking"), 100: ("Run", "Running"), 140: ("Idle", "Idle"),
              160: ("AimIdle", "Idle"), 180: ("Fire", "Standing Melee Attack Horizontal"),
              250: ("AimIdle", "Idle"), 310: ("Fire", "Standing Melee Attack Horizontal")}
    for frame, wanted in expect.items():
        if actions.get(frame) != wanted:
            failures.append(f"melee frame {frame}: {actions.get(frame)}, not {wanted}")
    # The queued follow-up swings again without a third press: Fire with the clip past 200, then idle.
    if actions.get(210, ("",))[0] != "Fire":
        failures.append(f"no queued follow-up swing at frame 210: {actions.get(210)}")
    frames = [int(m.group(1)) for m in damage]
    if len(frames) != 3 or not (170 <= frames[0] < 200 < frames[1] < 300 <= frames[2]):
        failures.append(f"damage lines at frames {frames}, not one per swing")
    return failures


def run(demo, project, extra=None):
    return democheck.run([demo, "play", project, "Scenes/ThirdPerson.sscene"] + (extra or ARGS))


def check(lines):
    failures = []
    f0 = lines[0]
    if abs(f0[X]) > 1e-3 or abs(f0[Y] - 0.9) > 1e-3 or abs(f0[Z]) > 1e-3 or abs(f0[HEADING]) > 0.01 \
            or abs(f0[YAW]) > 0.01 or abs(f0[PITCH] - 25.0) > 0.01 or abs(f0[DIST] - 3.6) > 1e-3:
        failures.append(f"frame 0: {f0}")
    walk = (lines[60][Z] - lines[30][Z]) / 0.5
    run_speed = (lines[120][Z] - lines[90][Z]) / 0.5
    if not -2.2 < walk < -1.8 or not -4.3 < run_speed < -3.7:
        failures.append(f"walk {walk:.2f} m/s, run {run_speed:.2f} m/s along z")
    if not -6.5 < lines[150][Z] < -5.9:
        failures.append(f"the run stops at z {lines[150][Z]}")
    if not 80.0 < lines[160][YAW] < 100.0:
        failures.append(f"orbit yaw after the drag: {lines[160][YAW]}")
    second = lines[270][X] - lines[180][X]
    if not (second > 2.5 and abs(lines[270][Z] - lines[180][Z]) < 0.05 and 80.0 < lines[270][HEADING] < 100.0):
        failures.append(f"second walk: dx {second}, heading {lines[270][HEADING]}")
    peak = max(v[Y] for f, v in lines.items() if 300 <= f <= 360)
    if peak < lines[290][Y] + 0.5 or lines[360][GROUNDED] != 1:
        failures.append(f"jump: peak {peak}, grounded at 360: {lines[360][GROUNDED]}")
    if abs(lines[420][DIST] - 1.8) > 1e-3:
        failures.append(f"distance after the scroll: {lines[420][DIST]}")
    if any(v[PROP] for f, v in lines.items() if f < 430) or not lines[430][AIM] or not lines[430][PROP]:
        failures.append("the prop shows only from the aim toggle at frame 430")
    for frame in range(430, 600, 10):
        v = lines[frame]
        reach = math.dist((v[PX], v[PZ]), (v[X], v[Z]))
        if v[PROP] and (math.dist((v[PX], v[PY], v[PZ]), (v[X], v[Y], v[Z])) > 1.2 or not 0.8 < v[PY] < 2.2):
            failures.append(f"frame {frame}: prop at ({v[PX]}, {v[PY]}, {v[PZ]}), {reach:.2f} m out")
    back = (lines[540][X] - lines[450][X]) / 1.5
    if not -1.95 < back < -1.65 or not 80.0 < lines[540][HEADING] < 100.0:
        failures.append(f"walking back while aiming: {back:.2f} m/s, heading {lines[540][HEADING]}")
    if min(v[CX] for f, v in lines.items() if f >= 440) < -0.85:
        failures.append("the camera went behind the Backstop")
    for frame, v in sorted(lines.items()):
        # Skipped while the camera eases from the scene camera, after the drag and around the aim toggle.
        if frame < 30 or 140 <= frame <= 200 or 420 <= frame <= 470:
            continue
        yaw, pitch = math.radians(v[YAW]), math.radians(v[PITCH])
        fwd = (math.cos(pitch) * math.sin(yaw), -math.cos(yaw) * math.cos(pitch))
        right = (-fwd[1], fwd[0])
        n = math.hypot(*right)
        offset = ((v[CX] - v[X]) * right[0] + (v[CZ] - v[Z]) * right[1]) / n
        expected = 0.78 if v[AIM] else 0.35
        if abs(offset - expected) > 0.08:
            failures.append(f"frame {frame}: camera {offset:.3f} m right of the line of sight, not {expected}")
    return failures


def rotate(q, v):
    """The vector `v` turned by the unit quaternion `q` (x, y, z, w)."""
    x, y, z, w = q
    t = (2 * (y * v[2] - z * v[1]), 2 * (z * v[0] - x * v[2]), 2 * (x * v[1] - y * v[0]))
    return (v[0] + w * t[0] + y * t[2] - z * t[1], v[1] + w * t[1] + z * t[0] - x * t[2],
            v[2] + w * t[2] + x * t[1] - y * t[0])


def clip_turns(project):
    """Per clip of the sample humanoid, per bone its keys turn: the largest angle (radians) they turn it by from
    the bind pose, and how far the bone points down at its highest key (the downward share of the way to its
    child, 1 straight down, 0 level as in the bind pose)."""
    with open(os.path.join(project, "Assets", "Models", "Humanoid.gltf")) as f:
        gltf = json.load(f)
    data = base64.b64decode(gltf["buffers"][0]["uri"].split(",", 1)[1])
    names = [node.get("name", "") for node in gltf["nodes"]]

    def quaternions(index):
        accessor = gltf["accessors"][index]
        view = gltf["bufferViews"][accessor["bufferView"]]
        start = view.get("byteOffset", 0)
        return [struct.unpack_from("<4f", data, start + 16 * i) for i in range(accessor["count"])]

    turns = {}
    for clip in gltf["animations"]:
        bones = turns.setdefault(clip["name"], {})
        for channel in clip["channels"]:
            node = gltf["nodes"][channel["target"]["node"]]
            keys = quaternions(clip["samplers"][channel["sampler"]]["output"])
            angle = max(2 * math.acos(min(1.0, abs(q[3]))) for q in keys)
            child = gltf["nodes"][node["children"][0]]["translation"] if node.get("children") else (0, 0, 0)
            length = math.hypot(*child) or 1.0
            down = min(-rotate(q, child)[1] / length for q in keys)
            bones[names[channel["target"]["node"]].replace("mixamorig:", "")] = (angle, down)
    return turns


# What each clip the controller plays must turn, and by at least how much (radians): a pose of its kind.
POSES = {
    "Idle": {"LeftArm": 1.2, "RightArm": 1.2},
    "Walking": {"LeftUpLeg": 0.3, "RightUpLeg": 0.3, "LeftArm": 1.0, "RightArm": 1.0},
    "Running": {"LeftUpLeg": 0.5, "RightUpLeg": 0.5, "LeftLeg": 1.0, "RightLeg": 1.0, "LeftArm": 1.0,
                "RightArm": 1.0},
    "Standing Melee Attack Horizontal": {"RightArm": 1.0},
}
# The clips whose arms hang, pointing well down at every key (the bind pose holds them level, straight out).
HANGING = ("Idle", "Walking", "Running")


def check_poses(project, played):
    failures = []
    turns = clip_turns(project)
    for clip in sorted(played):
        wanted = POSES.get(clip)
        if wanted is None:
            failures.append(f"the run plays {clip!r}, whose pose nothing checks")
            continue
        bones = turns.get(clip, {})
        for bone, least in wanted.items():
            if bones.get(bone, (0.0, 0.0))[0] < least:
                failures.append(f"{clip}: {bone} turns {bones.get(bone, (0.0, 0.0))[0]:.2f}, not {least}")
        for arm in ("LeftArm", "RightArm") if clip in HANGING else ():
            down = bones.get(arm, (0.0, 0.0))[1]
            if down < 0.6:
                failures.append(f"{clip}: {arm} points down by {down:.2f} at its highest, held out, not hanging")
    return failures


def main():
    demo, project, golden_folder, output_folder = sys.argv[1:5]
    first = run(demo, project)
    second = run(demo, project)
    if first.returncode != 0:
        print(f"exit {first.returncode}: {first.stderr[-800:]}")
        return 1
    watched, lines, _ = parse(first.stdout)
    if any(f not in lines for f in range(0, 600, 10)):
        print("missing watched lines:\n" + first.stdout[-2000:])
        return 1
    failures = check(lines)
    if watched != parse(second.stdout)[0]:
        failures.append("two runs print different lines")
    melee = [run(demo, project, MELEE) for _ in range(2)]
    watched, _, actions = parse(melee[0].stdout)
    damage = [m for m in map(DAMAGE.match, melee[0].stdout.splitlines()) if m]
    failures += check_melee(actions, damage)
    if melee[0].returncode != 0 or melee[0].stdout != melee[1].stdout:
        failures.append(f"melee runs: exit {melee[0].returncode}, same output {melee[0].stdout == melee[1].stdout}")
    played = {clip for _, clip in actions.values()} | {clip for _, clip in parse(first.stdout)[2].values()}
    failures += check_poses(project, played)
    with tempfile.TemporaryDirectory() as scratch:
        standing = os.path.join(scratch, "hero_idle.png")
        shot = run(demo, project, ["90", "--size", "480x270", "--out", standing])
        if shot.returncode != 0:
            failures.append(f"the standing hero: exit {shot.returncode}")
        else:
            compare_golden("third_person_idle", standing, golden_folder, output_folder,
                           lambda ok, why: ok or failures.append(why))
    bad = run(demo, project, ["10", "--scroll", "5:x"])
    if bad.returncode != 2 or "usage:" not in bad.stderr:
        failures.append(f"a bad --scroll: exit {bad.returncode}")
    return democheck.report(failures)


if __name__ == "__main__":
    sys.exit(main())
