#!/usr/bin/env python3
"""Runs SolvarinEngine's --spatial-op mode from the outside on the committed spatial sample: the task it
prints, the runs it lists (newest first) from run folders written for a copy of the sample, a refused task
and bad arguments. Also checks that the sample writer still writes the committed sample.

usage: spatial_op_check.py <SolvarinEngine> <spatial sample folder> <sample_project_writer>
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

import spatialop

RUN_LINE = re.compile(r"^run ([0-9A-Fa-f-]{36}) '(.*)' (\S+) trials (\d+) controllers (\S+)$")


def report(task_name, created_at, controllers):
    return {"version": 1, "task_name": task_name, "created_at": created_at, "task_sha256": "a" * 64,
            "runtime_sha256": "b" * 64,
            "cases": [{"controller": c, "seed": str(i), "elapsed_ms": 1.0} for i, c in enumerate(controllers)]}


def main() -> int:
    engine, sample, writer = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3]
    failures = []

    task = spatialop.run(engine, sample, "task", "Tasks/Push.spatial.json")
    if task.returncode != 0 or task.stdout != "task 'Push.spatial.json' version 3 bodies 4 dirty no\n":
        failures.append(f"task: exit {task.returncode}, printed {task.stdout!r} {task.stderr!r}")

    with tempfile.TemporaryDirectory() as work:
        written = os.path.join(work, "Written")
        made = subprocess.run([writer, "--spatial", written], capture_output=True, text=True, timeout=300)
        for name in ("Project.sproj", "Tasks/Push.spatial.json"):
            with open(os.path.join(sample, name), "rb") as a, open(os.path.join(written, name), "rb") as b:
                if made.returncode != 0 or a.read() != b.read():
                    failures.append(f"the sample writer no longer writes the committed {name}")

        project = os.path.join(work, "Spatial Sample")
        shutil.copytree(sample, project)
        bad = os.path.join(project, "Tasks", "Bad.spatial.json")
        with open(bad, "w", encoding="utf-8") as out:
            json.dump({"version": 4, "bodies": [], "goal": {}}, out)
        refused = spatialop.run(engine, project, "task", "Tasks/Bad.spatial.json")
        if refused.returncode != 1 or refused.stdout != "status Choose a .spatial.json task with version 1, 2, or 3.\n":
            failures.append(f"refused task: exit {refused.returncode}, printed {refused.stdout!r}")

        empty = spatialop.run(engine, project, "runs")
        lines = empty.stdout.splitlines()
        if empty.returncode != 0 or len(lines) != 1 or not lines[0].startswith("run folder "):
            failures.append(f"runs without runs: exit {empty.returncode}, printed {empty.stdout!r}")
        else:
            folder = lines[0][len("run folder "):]
            try:
                runs = {
                    "11111111-2222-4333-8444-555555555555": report("Push", "2026-12-01T10:00:00Z", ["reference"]),
                    "AAAAAAAA-2222-4333-8444-555555555555": report("Push", "2026-12-02T10:00:00Z",
                                                                   ["llama", "reference", "llama"]),
                    "not-a-run": report("Push", "2027-01-01T00:00:00Z", ["reference"]),
                }
                for name, body in runs.items():
                    os.makedirs(os.path.join(folder, name))
                    with open(os.path.join(folder, name, "run.json"), "w", encoding="utf-8") as out:
                        json.dump(body, out)
                listed = spatialop.run(engine, project, "runs")
                expected = [
                    f"run folder {folder}",
                    "run AAAAAAAA-2222-4333-8444-555555555555 'Push' 2026-12-02T10:00:00Z trials 3 controllers llama,reference",
                    "run 11111111-2222-4333-8444-555555555555 'Push' 2026-12-01T10:00:00Z trials 1 controllers reference",
                ]
                if listed.returncode != 0 or listed.stdout.splitlines() != expected:
                    failures.append(f"runs: exit {listed.returncode}, printed {listed.stdout!r}")
            finally:
                shutil.rmtree(folder, ignore_errors=True)

    for arguments in ([sample], [sample, "task"], [sample, "runs", "extra"], [sample, "launch"],
                      [os.path.join(sample, "Missing"), "runs"]):
        bad = spatialop.run(engine, *arguments)
        if bad.returncode != 2 or "--spatial-op <project folder>" not in bad.stderr or bad.stdout:
            failures.append(f"{arguments}: exit {bad.returncode}, expected 2 with the usage")

    helped = subprocess.run([engine, "--help"], capture_output=True, text=True, timeout=300)
    if helped.returncode != 0 or "--spatial-op <project folder> runs" not in helped.stdout:
        failures.append("--help does not show the spatial operations")

    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
