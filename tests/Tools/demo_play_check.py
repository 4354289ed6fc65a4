#!/usr/bin/env python3
"""Runs `SolvarinDemo play` on the sample's first-person scene with scripted input: the
player, its eye 1.7 m above the floor, walks along -z at 5 m/s, sprints at 8, crouches to capsule 1.2 and eye
1.0 m above the floor before the beam, walks crouched under it, stays crouched there after Control is released, turns
while the right button holds the look and from frame 400 stays where it is, dead. The
sample's "SampleGame.Hands" equipment policy logs the first call of each entry it is asked,
once. A second run prints the same lines; flags that do not parse give the usage and exit 2.
In the startup scene's cellar the player walks 10 s forward, left, back and right from where it starts and stays
on the floor each time, its eye 1.7 m above the floor, 1.0 m crouched.

usage: demo_play_check.py <SolvarinDemo> <project folder>
"""
import re
import sys

import democheck

NUM = r"(-?\d+\.\d{3})"
LINE = re.compile(rf"^frame (\d+) 'Player' position \({NUM}, {NUM}, {NUM}\) yaw {NUM} pitch {NUM} eye {NUM} "
                  rf"capsule {NUM} crouch {NUM} fov {NUM} dead ([01])$")
# The entries the script reaches: no fire, and nothing in hand at death.
HANDS = ["initial", "step", "effect", "cycle", "viewmodel", "footstep", "health view", "movement"]
SCRIPT = ["--hold", "10-330:W", "--hold", "70-130:Shift", "--hold", "150-360:Control", "--hold", "365-375:MouseRight",
          "--mouse", "370:300,0", "--kill", "400:Player", "--watch", "Player", "--every", "10"]


# The top of the floor of the startup scene's cellar.
MAIN_FLOOR = -1.0


def watched(stdout):
    """Each watched frame's (x, y, z, eye) by frame number."""
    rows = {}
    for line in stdout.splitlines():
        m = LINE.match(line)
        if m:
            rows[int(m.group(1))] = [float(m.group(i)) for i in (2, 3, 4, 7)]
    return rows


def cellar_failures(demo, project):
    """What is wrong with the walks in the startup scene's cellar and with its player's eye."""
    failures = []
    main = [demo, "play", project, "Scenes/Main.sscene"]
    for key in ("W", "A", "S", "D"):
        result = democheck.run(main + ["600", "--hold", f"0-599:{key}", "--watch", "Player", "--every", "60"])
        rows = watched(result.stdout)
        if result.returncode != 0 or sorted(rows) != list(range(0, 600, 60)) + [599]:
            failures.append(f"walking {key}: exit {result.returncode}, frames {sorted(rows)}")
            continue
        start = rows[0]
        # Standing on the floor: the capsule's centre 1.0 m above it the whole walk, after a walk of metres.
        fallen = [f for f in rows if abs(rows[f][1] - start[1]) > 0.1]
        walked = max(abs(rows[599][0] - start[0]), abs(rows[599][2] - start[2]))
        if abs(start[1] - MAIN_FLOOR - 1.0) > 0.1 or fallen or walked < 1.0:
            failures.append(f"walking {key}: y {[rows[f][1] for f in sorted(rows)]}, walked {walked:.3f} m")
    crouched = democheck.run(main + ["100", "--hold", "0-99:Control", "--watch", "Player", "--every", "90"])
    rows = watched(crouched.stdout)
    for frame, over, what in ((0, 1.7, "standing"), (90, 1.0, "crouched")):
        eye = rows[frame][1] + rows[frame][3] - MAIN_FLOOR if frame in rows else None
        if eye is None or abs(eye - over) > 0.05:
            failures.append(f"the eye {what} stands {eye} m above the floor, not {over}")
    return failures


def main() -> int:
    demo, project = sys.argv[1], sys.argv[2]
    play = [demo, "play", project, "Scenes/Player.sscene", "460"]
    first = democheck.run(play + SCRIPT)
    if first.returncode != 0:
        print(f"exit {first.returncode}\n{first.stderr}")
        return 1
    rows = {}
    for line in first.stdout.splitlines():
        m = LINE.match(line)
        if m:
            rows[int(m.group(1))] = [float(v) for v in m.groups()[1:10]] + [int(m.group(11))]
    failures = []
    if sorted(rows) != list(range(0, 460, 10)) + [459]:
        failures.append(f"frames {sorted(rows)}")
    else:
        z = lambda f: rows[f][2]
        speed = lambda a, b: (z(a) - z(b)) * 60.0 / (b - a)
        checks = [
            ("walks at 5 m/s", abs(speed(30, 60) - 5.0) < 0.1),
            ("sprints at 8 m/s", abs(speed(90, 120) - 8.0) < 0.15),
            # The capsule's front (radius 0.4) meets the beam at z = -15.6.
            ("crouched before the beam", all(rows[f][6] < 1.45 for f in rows if z(f) < -15.6)),
            # The eye counts from the capsule's centre; the floor's top is at 0.
            ("stands with its eye 1.7 m above the floor", abs(rows[0][1] + rows[0][5] - 1.7) < 0.05),
            ("crouched to capsule 1.2 and eye 1.0 m above the floor",
             abs(rows[300][6] - 1.2) < 1e-3 and abs(rows[300][1] + rows[300][5] - 1.0) < 0.05 and rows[300][7] == 1.0),
            ("walks under the beam", -20.0 < z(330) < -16.0 and z(330) < z(250)),
            ("stays crouched after release", all(rows[f][7] == 1.0 for f in (370, 390, 459))),
            ("turns while the look is held", rows[380][3] < -5.0 and rows[360][3] == 0.0),
            ("dead from frame 400", all(rows[f][9] == (1 if f >= 400 else 0) for f in rows)),
            ("stays where it is", rows[459][:4] == rows[400][:4]),
        ]
        failures += [name for name, ok in checks if not ok]
    hands = democheck.lines_with(first.stdout, "[GameModule] Hands: ")
    if sorted(hands) != sorted(f"[GameModule] Hands: {entry}" for entry in HANDS):
        failures.append(f"module lines {hands}")
    second = democheck.run(play + SCRIPT)
    lines = lambda out: democheck.lines_with(out, "frame ", "[GameModule] ")
    if lines(second.stdout) != lines(first.stdout):
        failures.append("a second run printed different lines")
    for bad in (["--hold", "10:W"], ["--hold", "30-10:W"], ["--hold", "1-2:NoSuchKey"], ["--mouse", "5:1"],
                ["--mouse", "5:x,1"], ["--kill", "x:Player"], ["--every", "0"], ["--every", "-3"], ["--watch"]):
        result = democheck.run(play + bad)
        if result.returncode != 2 or "usage: SolvarinDemo play" not in result.stderr:
            failures.append(f"{' '.join(bad)}: exit {result.returncode}")
    failures += cellar_failures(demo, project)
    return democheck.report(failures, "standard output was:\n" + first.stdout)


if __name__ == "__main__":
    sys.exit(main())
