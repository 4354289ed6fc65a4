#!/usr/bin/env python3
"""Runs SolvarinDemo on a shader library that does not exist and checks that the
engine's start-up names the failure and its reason and that the demo exits 1.

usage: demo_metallib_check.py <SolvarinDemo> <project folder>
"""
import sys

import democheck

MISSING = "/nonexistent"


def main() -> int:
    demo, project = sys.argv[1], sys.argv[2]
    failures = []
    # The flag is accepted before and after the project folder.
    for args in ([demo, "--metallib", MISSING, project], [demo, project, "--metallib", MISSING]):
        run = democheck.run(args, timeout=300)
        lines = run.stderr.splitlines()
        where = " ".join(args[1:])
        if run.returncode != 1:
            failures.append(f"{where}: exit {run.returncode}, expected 1")
        if "Failed to load shader library!" not in lines:
            failures.append(f"{where}: no 'Failed to load shader library!' line")
        else:
            reason = lines.index("Failed to load shader library!") + 1
            if reason >= len(lines) or MISSING not in lines[reason]:
                failures.append(f"{where}: the line after it does not give the reason for {MISSING}")
        if failures:
            failures.append("standard error was:\n" + run.stderr)
            break
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
