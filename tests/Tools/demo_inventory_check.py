#!/usr/bin/env python3
"""The inventory command over the sample's chest: slots, records and key use on the module's inventory
and on a detached view, refusals past the limits, and bad arguments giving the usage with exit 2.

Usage: demo_inventory_check.py <SolvarinDemo> <sample project folder>
"""
import re
import sys

import democheck

SCENE = "Scenes/Interactions.sscene"
OPERATIONS = ["clear", "add", "SampleGame.Key", "2", "move", "SampleGame.Key", "3", "list", "use", "SampleGame.Key",
              "remove", "SampleGame.Key", "1", "list"]


def run(demo, project, *args):
    return democheck.run([demo, "inventory", project, *args], timeout=120)


def listing(count, uses, obsolete):
    return ["list -> 1", "slot 0 '' 0", "slot 1 '' 0", "slot 2 '' 0", f"slot 3 'SampleGame.Key' {count}",
            f"record 'SampleGame.Key' category 'Key Item' keyUses {uses} obsolete {obsolete} source 1"]


OUTPUT = re.compile(r"^(.* -> [01]|slot \d+ '.*' \d+|record '.*' category '.*' keyUses \d+ obsolete [01] source [01])$")


def lines(result):
    # Only the command's own lines; the engine reports its start and stop around them.
    return [line for line in result.stdout.splitlines() if OUTPUT.match(line)]


def main():
    demo, project = sys.argv[1], sys.argv[2]
    failures = democheck.Failures()
    check = failures.check

    for detached in (False, True):
        name = "detached" if detached else "bound"
        result = run(demo, project, SCENE, "Chest", *(["--detached"] if detached else []), *OPERATIONS)
        check(result.returncode == 0, f"{name}: exit {result.returncode}\n{result.stderr}")
        used = 0 if detached else 1
        expected = ["clear -> 1", "add SampleGame.Key 2 -> 1", "move SampleGame.Key 3 -> 1"] + listing(2, 0, 0) + [
            f"use SampleGame.Key -> {used}", "remove SampleGame.Key 1 -> 1"] + listing(1, used, used)
        check(lines(result) == expected, f"{name} output:\n" + "\n".join(lines(result)))

    long_id = "k" * 256
    result = run(demo, project, SCENE, "Chest", "clear", "add", "SampleGame.Key", "2147483647", "add",
                 "SampleGame.Key", "1", "add", long_id, "1", "add", "k" * 255, "1", "remove", "SampleGame.Key", "0")
    check(result.returncode == 0, f"limits: exit {result.returncode}\n{result.stderr}")
    check(lines(result) == ["clear -> 1", "add SampleGame.Key 2147483647 -> 1", "add SampleGame.Key 1 -> 0",
                            f"add {long_id} 1 -> 0", f"add {'k' * 255} 1 -> 1", "remove SampleGame.Key 0 -> 0"],
          "limits output:\n" + "\n".join(lines(result)))

    bad = [
        ([SCENE, "Chest"], "missing arguments"),
        ([SCENE, "Chest", "--detached"], "no operation"),
        ([SCENE, "Chest", "jump"], "unknown operation 'jump'"),
        ([SCENE, "Chest", "add", "SampleGame.Key"], "'add' needs 2 argument(s)"),
        ([SCENE, "Chest", "add", "SampleGame.Key", "two"], "bad count 'two'"),
        ([SCENE, "Chest", "add", "SampleGame.Key", "2147483648"], "bad count '2147483648'"),
        ([SCENE, "Chest", "move", "SampleGame.Key", "-1"], "bad slot '-1'"),
        ([SCENE, "Nobody", "list"], "no entity 'Nobody' in " + SCENE),
        ([SCENE, "Main Camera", "list"], "no inventory on 'Main Camera' in " + SCENE),
    ]
    for args, message in bad:
        result = run(demo, project, *args)
        check(result.returncode == 2, f"{args}: exit {result.returncode}")
        check(f"SolvarinDemo: {message}" in result.stderr and "usage: SolvarinDemo inventory" in result.stderr,
              f"{args}: stderr\n{result.stderr}")
        check(not lines(result), f"{args}: stdout\n{result.stdout}")

    return democheck.report(failures)


if __name__ == "__main__":
    sys.exit(main())
