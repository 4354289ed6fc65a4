#!/usr/bin/env python3
"""The sense command over the sample's creatures: the Player behind the wall is not seen, the noise at frame
30 is heard through the doorway (the portal path, about 0.36, beats the direct value muffled by the wall,
0.126), and with --walk the Zombie routes through the doorway into the far room. Ignored noise kinds, a run
without --walk, and usage (exit 2) for bad arguments.

Usage: demo_sense_check.py <SolvarinDemo> <sample project folder>
"""
import re
import sys

import democheck

LINE = re.compile(r"frame (\d+) seen ([01]) heard ([01]) strength (-?\d+\.\d{3}) "
                  r"position \((-?\d+\.\d{3}), (-?\d+\.\d{3}), (-?\d+\.\d{3})\) cell '([^']*)' "
                  r"steer \((-?\d+\.\d{3}), (-?\d+\.\d{3})\) route (\d+)$")


def run(demo, project, *extra):
    r = democheck.run([demo, "sense", project, "Scenes/Creatures.sscene", *extra], timeout=300)
    lines = democheck.lines_with(r.stdout, "frame ")
    return r.returncode, lines, r.stderr


def parse(lines, failures):
    rows = []
    for line in lines:
        m = LINE.match(line)
        if not m:
            failures.append(f"malformed line {line!r}")
            continue
        g = m.groups()
        rows.append({"frame": int(g[0]), "seen": g[1] == "1", "heard": g[2] == "1", "strength": float(g[3]),
                     "position": tuple(float(v) for v in g[4:7]), "cell": g[7],
                     "steer": (float(g[8]), float(g[9])), "route": int(g[10])})
    return rows


def main():
    demo, project = sys.argv[1], sys.argv[2]
    failures = []

    code, lines, err = run(demo, project, "Zombie", "Player", "240", "--noise", "30:Player:1:30", "--walk")
    rows = parse(lines, failures)
    if code != 0 or not rows:
        failures.append(f"walk run: exit {code}, {len(rows)} lines, stderr {err[-300:]!r}")
    else:
        frames = [row["frame"] for row in rows]
        if frames[:2] != [0, 30] or any(f not in frames for f in range(0, 240, 30)):
            failures.append(f"lines every 30 frames and on changes: {frames}")
        early = [row for row in rows if row["frame"] <= 30]
        if any(row["seen"] for row in early):
            failures.append("the target was seen through the wall")
        heard = [row for row in rows if row["heard"]]
        if [row["frame"] for row in heard] != [30]:
            failures.append(f"heard on frames {[row['frame'] for row in heard]}")
        elif not (0.35 <= heard[0]["strength"] <= 0.38):
            failures.append(f"strength through the doorway {heard[0]['strength']}")
        elif heard[0]["position"] != (0.0, 0.92, -4.0):
            failures.append(f"the zombie moved before it heard anything: {heard[0]['position']}")
        routed = [row for row in rows if row["route"] == 2 and row["cell"] == "Near Room"]
        if not routed or routed[0]["steer"] != (0.75, -8.1):
            failures.append(f"no route to the doorway's near side: {routed[:1]}")
        if not any(row["route"] == 1 and row["steer"] == (0.75, -11.9) for row in rows):
            failures.append("no steering to the doorway's far side")
        if rows[-1]["cell"] != "Far Room" or rows[-1]["position"][2] > -11.0:
            failures.append(f"the zombie did not reach the far room: {rows[-1]}")
        if run(demo, project, "Zombie", "Player", "240", "--noise", "30:Player:1:30", "--walk")[:2] != (code, lines):
            failures.append("a second run printed other lines")

    # Kinds 0 and 5 publish nothing; without --walk the zombie stays put.
    code, lines, err = run(demo, project, "Zombie", "Player", "90", "--noise", "10:Player:0:30", "--noise",
                           "20:Player:5:30", "--noise", "30:Player:1:30")
    rows = parse(lines, failures)
    if code != 0 or [row["frame"] for row in rows if row["heard"]] != [30]:
        failures.append(f"ignored kinds: exit {code}, lines {lines}")
    if rows and rows[-1]["position"] != (0.0, 0.92, -4.0):
        failures.append(f"the zombie moved without --walk: {rows[-1]}")

    for name, args in [("no frames", ["Zombie", "Player"]), ("zero frames", ["Zombie", "Player", "0"]),
                       ("bad frames", ["Zombie", "Player", "ten"]),
                       ("noise without loudness", ["Zombie", "Player", "10", "--noise", "3:Player:1"]),
                       ("noise with a bad frame", ["Zombie", "Player", "10", "--noise", "x:Player:1:3"]),
                       ("noise without its value", ["Zombie", "Player", "10", "--noise"]),
                       ("unknown option", ["Zombie", "Player", "10", "--run"]),
                       ("walk twice", ["Zombie", "Player", "10", "--walk", "--walk"]),
                       ("missing creature", ["Nobody", "Player", "10"]),
                       ("missing noise source", ["Zombie", "Player", "10", "--noise", "3:Nobody:1:3"])]:
        code, lines, err = run(demo, project, *args)
        if code != 2 or lines or "usage: SolvarinDemo sense" not in err:
            failures.append(f"{name}: exit {code}, {len(lines)} lines, stderr {err[-200:]!r}")

    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
