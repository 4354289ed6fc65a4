#!/usr/bin/env python3
"""Runs `SolvarinDemo editor-session` and checks its transcript: the step lines
in order, the same UUID after redo, drags that move along +X, the merged drag
entry, undo back to the start and redo to the dragged position.

usage: demo_editor_session_check.py <SolvarinDemo> <project folder>
"""
import re
import sys

import democheck

POS = r"\((-?\d+\.\d{5}), (-?\d+\.\d{5}), (-?\d+\.\d{5})\)"
PATTERNS = [
    r"create 'Demo Cube' uuid ([0-9a-f]{16}) undo 'Create Cube'",
    r"pick 'Demo Cube'",
    r"drag position " + POS,
    r"drag position " + POS,
    r"history undo 'Transform' redo '' entries 2 dirty 1",
    r"undo position " + POS,
    r"history undo 'Create Cube' redo 'Transform' entries 1 dirty 1",
    r"undo removed 'Demo Cube'",
    r"history undo '' redo 'Create Cube' entries 0 dirty 0",
    r"redo uuid ([0-9a-f]{16})",
    r"history undo 'Create Cube' redo 'Transform' entries 1 dirty 1",
    r"redo position " + POS,
    r"history undo 'Transform' redo '' entries 2 dirty 1",
]


def main() -> int:
    demo, project = sys.argv[1], sys.argv[2]
    run = democheck.run([demo, "editor-session", project], timeout=300)
    lines = run.stdout.splitlines()
    failures = []
    if run.returncode != 0:
        failures.append(f"exit {run.returncode}")
    if len(lines) != len(PATTERNS):
        failures.append(f"{len(lines)} lines, expected {len(PATTERNS)}")
    matches = []
    for pattern, line in zip(PATTERNS, lines):
        m = re.fullmatch(pattern, line)
        if not m:
            failures.append(f"line {line!r} does not match {pattern!r}")
        matches.append(m)
    if not failures:
        pos = lambda m: tuple(float(v) for v in m.groups())
        first, second, undone, redone = pos(matches[2]), pos(matches[3]), pos(matches[5]), pos(matches[11])
        if matches[0].group(1) != matches[9].group(1):
            failures.append("redo re-created another UUID")
        if not (0.0 < first[0] < second[0]) or first[1:] != (0.0, 0.0) or second[1:] != (0.0, 0.0):
            failures.append(f"drags do not move along +X: {first} then {second}")
        if undone != (0.0, 0.0, 0.0):
            failures.append(f"undo did not return to the start: {undone}")
        if redone != second:
            failures.append(f"redo position {redone} is not the dragged one {second}")
    if failures:
        print("\n".join(failures) + "\nstandard output was:\n" + run.stdout + "\nstandard error was:\n" + run.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
