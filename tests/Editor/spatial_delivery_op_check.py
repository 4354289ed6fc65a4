#!/usr/bin/env python3
"""Exports training datasets from a Development run of the Delivery example suite and builds and verifies its
paired delivery report through SolvarinEngine's --spatial-op mode: the lines each operation prints, and
refused requests that write nothing. The runs are made with the suite tool and the scripted policies.

usage: spatial_delivery_op_check.py <SolvarinEngine> <spatial sample folder> <repository root>
"""
import os
import subprocess
import sys
import tempfile

import spatialop
from spatialop import tree

CHOOSE = "status Choose a completed Delivery suite archive. It contains suite.json, report.json, and cases."
PAIRS = ["pair reference/1 green success yellow success", "pair reference/2 green success yellow success",
         "pair shortcut/1 green task_failure yellow success", "pair shortcut/2 green task_failure yellow task_failure"]


def run(engine, sample, *arguments, cwd=None):
    return spatialop.run(engine, sample, *arguments, cwd=cwd)


def main() -> int:
    engine, sample, root = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    tools = os.path.join(root, "tools", "DadevudOzuru")
    examples = os.path.join(tools, "examples")
    failures = []
    with tempfile.TemporaryDirectory() as work:
        runtime = []
        for flag, name in (("--library", "lib.so"), ("--renderer", "runtime.so"), ("--metallib", "shaders.metallib")):
            with open(os.path.join(work, name), "wb") as stream:
                stream.write(b"\0")
            runtime += [flag, os.path.join(work, name)]
        policies = ["--policy", "reference=" + os.path.join(examples, "reference_policy.py"),
                    "--policy", "shortcut=" + os.path.join(examples, "shortcut_policy.py")]
        runs = {}
        for partition in ("development", "evaluation"):
            runs[partition] = os.path.join(work, "out", partition)
            subprocess.run([sys.executable, os.path.join(tools, "spatial_custom_task_suite.py")] + runtime + [
                "--suite", os.path.join(examples, "delivery", "suite.json"), "--partition", partition,
                "--output", runs[partition]] + policies, check=True, capture_output=True, timeout=300)
        runs["task"] = os.path.join(work, "out", "task")
        subprocess.run([sys.executable, os.path.join(tools, "spatial_custom_task.py")] + runtime + [
            "--task", os.path.join(examples, "dispatch"), "--output", runs["task"]] + policies,
            check=True, capture_output=True, timeout=300)
        before = {name: tree(folder) for name, folder in runs.items()}

        exports = [
            ([], 8), (["--success-only"], 5), (["--controller", "shortcut", "--success-only"], 1),
        ]
        for index, (flags, episodes) in enumerate(exports):
            done = run(engine, sample, "export-dataset", "out/development", "out/data%d" % index, *flags, cwd=work)
            expected = ["benchmarkStatus Training dataset exported.", "episodes %d" % episodes]
            if done.returncode != 0 or done.stdout.splitlines() != expected:
                failures.append(f"export-dataset {flags}: exit {done.returncode}, printed {done.stdout!r} {done.stderr!r}")

        refused = run(engine, sample, "export-dataset", "out/evaluation", "out/eval-data", cwd=work)
        if refused.returncode != 1 or not refused.stdout.splitlines()[-1:] or not refused.stdout.splitlines()[-1].startswith(
                "benchmarkStatus Spatial custom task dataset failed: only a Development run"):
            failures.append(f"export-dataset of an evaluation run: exit {refused.returncode}, printed {refused.stdout!r}")
        inside = run(engine, sample, "export-dataset", "out/development", "out/development/data", cwd=work)
        if inside.stdout != "benchmarkStatus Choose a new output folder outside the suite and run archives.\n":
            failures.append(f"export-dataset into the run: printed {inside.stdout!r}")

        built = run(engine, sample, "delivery-report", "out/development", "out/dr", cwd=work)
        expected = ["benchmarkStatus Paired delivery report saved and verified.", "report out/dr/report.html"] + PAIRS
        if built.returncode != 0 or built.stdout.splitlines() != expected:
            failures.append(f"delivery-report: exit {built.returncode}, printed {built.stdout!r} {built.stderr!r}")
        report = tree(os.path.join(work, "out", "dr"))
        verified = run(engine, sample, "verify-delivery", os.path.join(work, "out", "dr"))
        if verified.returncode != 0 or verified.stdout.splitlines() != ["benchmarkStatus Paired delivery report verified."] + PAIRS:
            failures.append(f"verify-delivery: exit {verified.returncode}, printed {verified.stdout!r} {verified.stderr!r}")
        mismatched = run(engine, sample, "verify-delivery", "out/dr", "out/evaluation", cwd=work)
        if mismatched.returncode != 1 or "does not match the run" not in mismatched.stdout.splitlines()[-1]:
            failures.append(f"verify-delivery against another run: exit {mismatched.returncode}, printed {mismatched.stdout!r}")
        if tree(os.path.join(work, "out", "dr")) != report:
            failures.append("verifying wrote into the report")

        for name, archive in (("a task run", "out/task"), ("no archive", "out")):
            chosen = run(engine, sample, "delivery-report", archive, "out/refused", cwd=work)
            if chosen.returncode != 1 or chosen.stdout != CHOOSE + "\n":
                failures.append(f"delivery-report of {name}: exit {chosen.returncode}, printed {chosen.stdout!r}")
        if os.path.exists(os.path.join(work, "out", "eval-data")) or os.path.exists(os.path.join(work, "out", "refused")):
            failures.append("a refused operation wrote files")
        for name, folder in runs.items():
            if tree(folder) != before[name]:
                failures.append(f"the {name} run was written into")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
