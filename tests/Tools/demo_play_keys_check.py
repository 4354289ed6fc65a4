#!/usr/bin/env python3
"""Runs `SolvarinDemo play` on the sample's first-person scene with `--key`: Space pressed at frame
20, by its binding name and by its host key code written #49, makes the player jump from frame 20 on,
the same way both times; without the key the player stays on the floor. A key that does not read
(a bare number among them) gives one line naming it and exits 2; other bad flags give the usage.

usage: demo_play_keys_check.py <SolvarinDemo> <project folder>
"""
import re
import sys

import democheck

LINE = re.compile(r"^frame (\d+) 'Player' position \((-?\d+\.\d{3}), (-?\d+\.\d{3}), (-?\d+\.\d{3})\)")


def heights(result):
    rows = {}
    for line in result.stdout.splitlines():
        m = LINE.match(line)
        if m:
            rows[int(m.group(1))] = float(m.group(3))
    return rows


def main() -> int:
    demo, project = sys.argv[1], sys.argv[2]
    play = [demo, "play", project, "Scenes/Player.sscene", "50", "--watch", "Player", "--every", "1"]
    failures = []
    runs = {}
    for name, extra in (("none", []), ("name", ["--key", "20:Space"]), ("code", ["--key", "20:#49"])):
        result = democheck.run(play + extra)
        if result.returncode != 0:
            failures.append(f"{name}: exit {result.returncode}\n{result.stderr}")
            continue
        runs[name] = heights(result)
    if not failures:
        still, jumped = runs["none"], runs["name"]
        if sorted(jumped) != list(range(50)):
            failures.append(f"frames {sorted(jumped)}")
        elif any(jumped[f] != still[f] for f in range(20)) or not jumped[30] > still[30] + 0.1:
            failures.append(f"no jump from frame 20: {jumped} against {still}")
        if runs["code"] != jumped:
            failures.append("host code 49 played differently from 'Space'")
    # Each with the words its one line must hold.
    for value, words in (("20", "has no frame"), ("x:Space", "not a whole number"),
                         ("20:NoSuchKey", 'unknown key name "NoSuchKey"'), ("20:49", "bare number is ambiguous"),
                         ("20:10", "#10"), ("20:#10", "not a host key code"), ("20:#127", "not a host key code"),
                         ("20:#", "not a host key code"), ("20:", "names no key"), ("-1:Space", "not a whole number")):
        result = democheck.run(play + ["--key", value])
        lines = result.stderr.splitlines()
        if (result.returncode != 2 or len(lines) != 1 or not lines[0].startswith(f'SolvarinDemo play: key "{value}"')
                or words not in lines[0] or "#<code>" not in lines[0]):
            failures.append(f"--key {value}: exit {result.returncode}, {result.stderr!r}")
    result = democheck.run(play + ["--key"])
    if result.returncode != 2 or "usage: SolvarinDemo play" not in result.stderr:
        failures.append(f"--key without a value: exit {result.returncode}")
    return democheck.report(failures)


if __name__ == "__main__":
    sys.exit(main())
