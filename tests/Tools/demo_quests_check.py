#!/usr/bin/env python3
"""The quests command over the sample project: the cellar key opens the escape, a save restores
byte for byte, and bad arguments or script lines give the usage with exit 2.

Usage: demo_quests_check.py <SolvarinDemo> <sample project folder>
"""
import os
import sys
import tempfile

import democheck


def run(demo, *args):
    return democheck.run([demo, *args], timeout=120)


def script(tmp, name, lines):
    path = os.path.join(tmp, name)
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    return path


def main():
    demo, project = sys.argv[1], sys.argv[2]
    failures = democheck.Failures()
    check = failures.check

    with tempfile.TemporaryDirectory() as tmp:
        state = os.path.join(tmp, "quests.state")
        again = os.path.join(tmp, "again.state")
        result = run(demo, "quests", project, script(tmp, "play.txt", [
            "# the cellar, its key, then the door",
            "pos 0 0 10",
            "emit item.acquired SampleGame.Key 1",
            "emit door.opened CellarDoor 1",
            "pos 10 0 1",
            f"save {state}",
            f"restore {state}",
            f"save {again}",
        ]))
        check(result.returncode == 0, f"play: exit {result.returncode}\n{result.stderr}")
        seen = democheck.lines_with(result.stdout, "notify ", "hud ")
        expected = [
            "notify NEW OBJECTIVE 'Find the key'",
            "hud SampleGame.FindKey 'Take the key from the cellar' 0/1 [Cellar]",
            "notify OBJECTIVE COMPLETE 'Take the key from the cellar'",
            "notify QUEST COMPLETE 'Find the key'",
            "notify NEW OBJECTIVE 'Escape'",
            "hud SampleGame.Escape 'Leave through the cellar' 0/1 [Cellar]",
            "notify OBJECTIVE COMPLETE 'Open the door'",
            "notify QUEST COMPLETE 'Escape'",
        ] + ["hud - '' 0/1 []"] * 5
        check(seen == expected, "play output:\n" + "\n".join(seen))
        for line in ("[Quest] Started: SampleGame.Escape", "[Quest] Completed: SampleGame.FindKey",
                     "[Quest] Completed: SampleGame.Escape"):
            check(line in result.stdout.splitlines(), f"missing {line!r}")
        if os.path.isfile(state) and os.path.isfile(again):
            with open(state, "rb") as a, open(again, "rb") as b:
                first, second = a.read(), b.read()
            check(first == second, f"restored state differs:\n{first}\n{second}")
            check(b'"location.discovered\\u001fWell":1' in second, f"the well was found: {second}")
        else:
            failures.append("no saved state files")

        bad = [
            ("no script", ["quests", project]),
            ("bad line", ["quests", project, script(tmp, "bad.txt", ["pos 0 0 10", "emit door.opened CellarDoor x"])]),
            ("unknown verb", ["quests", project, script(tmp, "verb.txt", ["jump 1"])]),
            ("missing script", ["quests", project, os.path.join(tmp, "none.txt")]),
        ]
        for name, args in bad:
            result = run(demo, *args)
            check(result.returncode == 2, f"{name}: exit {result.returncode}")
            check(name == "missing script" or "usage: SolvarinDemo quests" in result.stderr,
                  f"{name}: {result.stderr}")
        result = run(demo, "quests", project, script(tmp, "line.txt", ["", "emit a b 1", "start"]))
        check("bad script line 3: start" in result.stderr, f"line number: {result.stderr}")
        result = run(demo, "quests", project, script(tmp, "restore.txt", [f"restore {os.path.join(tmp, 'bad.txt')}"]))
        check(result.returncode == 1 and "cannot restore" in result.stderr, f"restore: {result.stderr}")
        result = run(demo)
        check("SolvarinDemo quests <project folder> <script>" in result.stderr, "usage list lacks quests")

    if failures:
        sys.exit("\n".join(failures))
    print("demo quests: ok")


if __name__ == "__main__":
    main()
