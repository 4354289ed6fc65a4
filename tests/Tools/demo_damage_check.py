#!/usr/bin/env python3
"""Runs `SolvarinDemo play` with scripted hits on the sample's inspector scene, whose "Crate" has a
built-in health that destroys it on death: each applied damage prints one line with the health after
it, the hit entities are reported alive or destroyed at the end, `--kill` kills through the death
rule, and a second run prints the same lines. A `--hit` that does not parse gives the usage and exit 2.

usage: demo_damage_check.py <SolvarinDemo> <project folder>
"""
import sys

import democheck


def lines(out):
    return democheck.lines_with(out, "frame ", "entity ")


def main() -> int:
    demo, project = sys.argv[1], sys.argv[2]
    play = [demo, "play", project, "Scenes/Inspectors.sscene", "30"]
    failures = []
    cases = [
        ("two hits kill", ["--hit", "5:Crate:Torso:40", "--hit", "10:Crate:Head:70", "--hit", "12:Crate:Leg:5"], [
            "frame 5 damage 'Crate' Torso 40.000 -> health 60.000/100.000 revision 1 lethal 0 dead 0",
            "frame 10 damage 'Crate' Head 70.000 -> health 0.000/100.000 revision 2 lethal 1 dead 1",
            "entity 'Crate' destroyed"]),
        ("a zero hit applies nothing", ["--hit", "0:Crate:Arm:0", "--hit", "29:Crate:Leg:99.5"], [
            "frame 29 damage 'Crate' Leg 99.500 -> health 0.500/100.000 revision 1 lethal 0 dead 0",
            "entity 'Crate' alive"]),
        ("a kill goes through the death rule", ["--kill", "5:Crate", "--hit", "10:Crate:Torso:1"],
         ["entity 'Crate' destroyed"]),
        ("the log alone", ["--damage-log"], []),
    ]
    for name, flags, expected in cases:
        first = democheck.run(play + flags)
        if first.returncode != 0:
            failures.append(f"{name}: exit {first.returncode}\n{first.stderr}")
            continue
        if lines(first.stdout) != expected:
            failures.append(f"{name}: printed {lines(first.stdout)}")
        if lines(democheck.run(play + flags).stdout) != lines(first.stdout):
            failures.append(f"{name}: a second run printed different lines")
    for bad in (["--hit", "5:Crate:Foot:10"], ["--hit", "5:Crate:Torso:-1"], ["--hit", "5:Crate:Torso:nan"],
                ["--hit", "5:Crate:Torso:inf"], ["--hit", "30:Crate:Torso:10"], ["--hit", "5:Crate:Torso"],
                ["--hit", "5::Torso:10"], ["--hit", "x:Crate:Torso:10"], ["--hit"]):
        result = democheck.run(play + bad)
        if result.returncode != 2 or "usage: SolvarinDemo play" not in result.stderr:
            failures.append(f"{' '.join(bad)}: exit {result.returncode}")
    return democheck.report(failures)


if __name__ == "__main__":
    sys.exit(main())
