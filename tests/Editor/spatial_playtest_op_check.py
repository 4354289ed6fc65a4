#!/usr/bin/env python3
"""Playtests the Dispatch example through SolvarinEngine's --spatial-op mode: the step lines, an episode that
ends before its actions do, refused sequences that replay nothing, and no playtest folder left behind.

usage: spatial_playtest_op_check.py <SolvarinEngine> <spatial sample folder> <repository root>
"""
import json
import os
import sys
import tempfile

import spatialop


def run(engine, sample, temporary, *arguments):
    return spatialop.run(engine, sample, "playtest", *arguments, env={"TMPDIR": temporary})


def main() -> int:
    engine, sample, root = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    bundle = os.path.join(root, "tools", "DadevudOzuru", "examples", "dispatch")
    wait, deliver = {"action": "wait", "args": {}}, {"action": "deliver", "args": {}}
    matched = "benchmarkStatus Actions and observations matched on replay."
    cases = [
        ("one wait", "7", [wait], 0, [matched, "step 1 wait reward -0.1", "steps 1 requested 1"]),
        ("ended early", "7", [wait, deliver, wait], 0,
         [matched, "step 1 wait reward -0.1", "step 2 deliver reward -5.0", "steps 2 requested 3"]),
        ("extra member", "7", [dict(wait, extra=1)], 1, None),
        ("missing parameter", "7", [{"action": "drive", "args": {}}], 1, None),
        ("unknown action", "7", [{"action": "jump", "args": {}}], 1, None),
    ]
    failures = []
    for name, seed, actions, status, expected in cases:
        with tempfile.TemporaryDirectory() as temporary:
            done = run(engine, sample, temporary, bundle, seed, json.dumps(actions))
            lines = [line for line in done.stdout.splitlines() if line.startswith(("benchmarkStatus", "step"))]
            if done.returncode != status or (expected is not None and lines != expected):
                failures.append(f"{name}: exit {done.returncode}, printed {done.stdout!r} {done.stderr!r}")
            if expected is None and not any(line.startswith("benchmarkStatus ") and "matched" not in line
                                            for line in lines):
                failures.append(f"{name}: no failure status in {done.stdout!r}")
            left = [n for n in os.listdir(temporary) if n.startswith("SolvarinTaskPlaytest-")]
            if left:
                failures.append(f"{name}: left {left} behind")
    for name, arguments in [("seed +7", [bundle, "+7", "[]"]), ("not an array", [bundle, "7", "{}"]),
                            ("no actions", [bundle, "7", "[]"]), ("two arguments", [bundle, "7"])]:
        with tempfile.TemporaryDirectory() as temporary:
            done = run(engine, sample, temporary, *arguments)
            if done.returncode == 0 or os.listdir(temporary):
                failures.append(f"{name}: exit {done.returncode}, left {os.listdir(temporary)}")
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
