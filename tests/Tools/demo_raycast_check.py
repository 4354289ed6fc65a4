#!/usr/bin/env python3
"""Runs `SolvarinDemo raycast` on the sample's physics scene: a ray onto the floor, one
onto a crate, one into the sky, and the usage and load failures with their exit codes. A ray into
the main scene, whose game components are the sample module's, runs under valgrind: the scene goes
before its module's statics do, so the run reads no freed memory at its exit (an address-sanitized
build, which valgrind cannot run, checks that itself on every run).

usage: demo_raycast_check.py <SolvarinDemo> <project folder> [--sanitized]
"""
import shutil
import sys

import democheck


def main() -> int:
    demo, project = sys.argv[1], sys.argv[2]
    scene = "Scenes/Physics.sscene"
    failures = democheck.Failures()
    cases = (
        (["0", "10", "5", "0", "-1", "0", "20"],
         "hit 'Floor' distance 10.000 point (0.000, 0.000, 5.000) normal (0.000, 1.000, 0.000)"),
        (["0", "10", "0", "0", "-1", "0", "20"],
         "hit 'Crate 2' distance 5.500 point (0.000, 4.500, 0.000) normal (0.000, 1.000, 0.000)"),
        (["-7", "10", "-6.5", "0", "-2", "0", "20"],
         "hit 'Wall' distance 9.400 point (-7.000, 0.600, -6.500) normal (0.000, 1.000, 0.000)"),
        (["0", "10", "5", "0", "1", "0", "20"], "no hit"),
        (["0", "10", "5", "0", "-1", "0", "5"], "no hit"),
    )
    for args, expected in cases:
        result = democheck.run([demo, "raycast", project, scene] + args)
        answers = [l for l in result.stdout.splitlines() if l.startswith("hit ") or l == "no hit"]
        if result.returncode != 0 or answers != [expected]:
            failures.append(f"{' '.join(args)}: exit {result.returncode}, printed {result.stdout!r}, "
                            f"expected {expected!r}\n{result.stderr}")
    failures.check_exits([([demo, "raycast", project, scene, "0", "10", "0"], 2),
                          ([demo, "raycast", project, scene, "0", "10", "0", "0", "-1", "0", "x"], 2),
                          ([demo, "raycast", project, "Scenes/Nope.sscene", "0", "10", "0", "0", "-1", "0", "20"], 1)])
    if "--sanitized" not in sys.argv[3:]:
        valgrind = shutil.which("valgrind")
        if failures.check(valgrind, "valgrind is not installed (scripts/setup installs it)"):
            result = democheck.run([valgrind, "--error-exitcode=9", demo, "raycast", project, "Scenes/Main.sscene",
                                    "0", "1", "-10", "0", "0", "1", "20"])
            # valgrind's first finding, where there is one.
            first = max(result.stderr.find("== Invalid"), 0)
            # Its answer line, whatever the scene's layout makes it, is printed before the exit.
            answered = democheck.lines_with(result.stdout, "hit ", "no hit")
            failures.check(result.returncode == 0 and answered,
                           f"Scenes/Main.sscene under valgrind: exit {result.returncode}, printed "
                           f"{result.stdout!r}\n{result.stderr[first:first + 3000]}")
    return democheck.report(failures)


if __name__ == "__main__":
    sys.exit(main())
