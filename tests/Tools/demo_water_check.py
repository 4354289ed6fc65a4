#!/usr/bin/env python3
"""The demo's water command: bodies and region samples of three points, the wave query's answer, the same lines
on a second run, and the usage for bad arguments.

Usage: demo_water_check.py <SolvarinDemo> <effects project folder>
"""
import re
import sys

import democheck

POINT = re.compile(r"^point \((\S+), (\S+)\) body (?:'([^']+)' inside ([01]) height (\S+) maxDepth (\S+) flags (\d+)|none)$")
QUERY = re.compile(r"^query serial (\d+) ready ([01]) time (\S+)$")
WAVE = re.compile(r"^wave (\d+) (\S+) (\S+) (\S+) (\S+)$")


def run(demo, *args):
    return democheck.run([demo, "water", *args], timeout=300)


def answer(demo, project):
    result = run(demo, project, "Scenes/Ocean.sscene", "12", "0,0", "12.5,-3", "500,500")
    if result.returncode != 0:
        sys.exit(f"water: exit {result.returncode}\n{result.stdout}\n{result.stderr}")
    return democheck.lines_with(result.stdout, "point ", "query ", "wave ")


def main():
    demo, project = sys.argv[1], sys.argv[2]
    failures = democheck.Failures()
    check = failures.check

    lines = answer(demo, project)
    check(len(lines) == 7, f"seven lines expected:\n" + "\n".join(lines))
    points = [POINT.match(line) for line in lines[:3]]
    check(all(points), "point lines:\n" + "\n".join(lines[:3]))
    if all(points):
        check(points[0].group(3) == "Ocean" and points[0].group(4) == "1" and points[0].group(7) == "7",
              f"the ocean covers the origin: {lines[0]}")
        check(points[1].group(3) == "Lake" and points[1].group(5) == "0.5000" and points[1].group(7) == "6",
              f"the lake, enabled first, wins where both cover: {lines[1]}")
        check(points[2].group(3) is None, f"nothing covers (500, 500): {lines[2]}")
    query = QUERY.match(lines[3]) if len(lines) > 3 else None
    check(query and query.group(1) == "1" and query.group(2) == "1" and float(query.group(3)) > 0.0,
          f"the query is answered: {lines[3:4]}")
    waves = [WAVE.match(line) for line in lines[4:]]
    check(len(waves) == 3 and all(waves), "wave lines:\n" + "\n".join(lines[4:]))
    if all(waves):
        heights = [float(w.group(2)) for w in waves]
        check(all(abs(h) < 20.0 for h in heights) and len(set(heights)) > 1, f"wave heights {heights}")
    check(answer(demo, project) == lines, "a second run prints the same lines")

    for args in ([], [project, "Scenes/Ocean.sscene", "12"], [project, "Scenes/Ocean.sscene", "0", "1,1"],
                 [project, "Scenes/Ocean.sscene", "12", "1;1"], [project, "Scenes/Ocean.sscene", "12", "nan,1"],
                 [project, "/etc/Ocean.sscene", "12", "1,1"], [project, "../Ocean.sscene", "12", "1,1"]):
        result = run(demo, *args)
        check(result.returncode == 2 and "SolvarinDemo water" in result.stderr,
              f"{args}: exit {result.returncode}, usage expected\n{result.stderr}")

    if failures:
        sys.exit("\n".join(failures))
    print("demo water ok")


if __name__ == "__main__":
    main()
