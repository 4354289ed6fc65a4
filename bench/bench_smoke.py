#!/usr/bin/env python3
"""Runs every bench program once, briefly, so that none can break unnoticed.

Usage: bench_smoke.py <programs.txt> [name ...]

programs.txt holds one "name path" line per program (the build writes it). Each program runs its
benchmarks for a few iterations at most (a small --benchmark_min_time, small sizes through a filter where a
program registers several). A program fails the smoke when it exits non-zero (a crash or a sanitizer
report), reports no benchmark, or reports one that stopped with an error. Names on the command line run
only those programs.
"""
import json
import os
import subprocess
import sys
import tempfile
import time

# Smallest sizes of the programs that register several.
FILTERS = {
    "bench_FrontEndFrame": "/640/360/1/",
    "bench_OceanSweep": "/160/90/1/",
    "bench_SceneHierarchyLoad": "/1000$",
    "bench_SkinnedPlayback": "/4$",
}

MIN_TIME = "0.001"


def run(name, path, folder):
    out = os.path.join(folder, name + ".json")
    command = [path, "--benchmark_min_time=" + MIN_TIME, "--benchmark_out=" + out, "--benchmark_out_format=json"]
    if name in FILTERS:
        command.append("--benchmark_filter=" + FILTERS[name])
    start = time.monotonic()
    result = subprocess.run(command, cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace")
    seconds = time.monotonic() - start
    problems = []
    if result.returncode != 0:
        problems.append("exit status %d" % result.returncode)
    else:
        try:
            with open(out, encoding="utf-8") as f:
                benchmarks = json.load(f).get("benchmarks", [])
        except (OSError, ValueError) as error:
            benchmarks = []
            problems.append("no readable report (%s)" % error)
        if not benchmarks and not problems:
            problems.append("no benchmark ran")
        for b in benchmarks:
            if b.get("error_occurred"):
                problems.append("%s: %s" % (b.get("name"), b.get("error_message")))
    print("%s %s (%.1f s)" % (name, "failed" if problems else "ok", seconds), flush=True)
    if problems:
        for problem in problems:
            print("  " + problem)
        # The end of the program's output: the crash or the sanitizer report.
        for line in result.stdout.splitlines()[-60:]:
            print("  | " + line)
    return not problems


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    programs = []
    with open(sys.argv[1], encoding="utf-8") as f:
        for line in f:
            if line.strip():
                name, path = line.split(None, 1)
                programs.append((name, path.strip()))
    wanted = set(sys.argv[2:])
    if wanted:
        unknown = wanted - {name for name, _ in programs}
        if unknown:
            print("no such bench program: " + ", ".join(sorted(unknown)), file=sys.stderr)
            return 2
        programs = [(name, path) for name, path in programs if name in wanted]
    if not programs:
        print("no bench programs listed in " + sys.argv[1], file=sys.stderr)
        return 1
    os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
    failed = []
    with tempfile.TemporaryDirectory(prefix="bench_smoke.") as folder:
        for name, path in programs:
            if not run(name, path, folder):
                failed.append(name)
    if failed:
        print("%d of %d bench programs failed: %s" % (len(failed), len(programs), " ".join(failed)))
        return 1
    print("all %d bench programs ran" % len(programs))
    return 0


if __name__ == "__main__":
    sys.exit(main())
