#!/usr/bin/env python3
"""Branches a recorded decision of a Dispatch trial through SolvarinEngine's --spatial-op mode: the recorded
action again reproduces the recorded frames bit for bit, a plan, the offline verification of the package,
and refused requests that write nothing.

usage: spatial_branch_op_check.py <SolvarinEngine> <spatial sample folder> <repository root>
"""
import hashlib
import json
import os
import subprocess
import sys
import tempfile

import spatialop


def run(engine, sample, *arguments, cwd=None):
    return spatialop.run(engine, sample, *arguments, cwd=cwd)


def main() -> int:
    engine, sample, root = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    tools = os.path.join(root, "tools", "DadevudOzuru")
    failures = []
    with tempfile.TemporaryDirectory() as work:
        placeholder = os.path.join(work, "lib.so")
        with open(placeholder, "wb") as stream:
            stream.write(b"\0")
        subprocess.run([sys.executable, os.path.join(tools, "spatial_custom_task.py"), "--library", placeholder,
                        "--renderer", placeholder, "--metallib", placeholder, "--task",
                        os.path.join(tools, "examples", "dispatch"), "--seed", "1", "--output", "run",
                        "--policy", "reference=" + os.path.join(tools, "examples", "reference_policy.py")],
                       check=True, cwd=work, capture_output=True)
        with open(os.path.join(work, "run", "trials", "reference", "1", "trial.json"), encoding="utf-8") as stream:
            trial = json.load(stream)
        recorded = json.dumps(trial["actions"][2])
        done = run(engine, sample, "branch", "run", "reference", "1", "3", recorded, "out/branch", cwd=work)
        expected = ["benchmarkStatus Shared starting state verified. Alternate replay saved.",
                    "recorded episode_continues steps 1", "alternate episode_continues steps 1"]
        if done.returncode != 0 or done.stdout.splitlines() != expected:
            failures.append(f"branch: exit {done.returncode}, printed {done.stdout!r} {done.stderr!r}")
        else:
            with open(os.path.join(work, "out", "branch", "report.json"), encoding="utf-8") as stream:
                report = json.load(stream)
            frame = json.dumps(trial["frames"][3], sort_keys=True, separators=(",", ":"))
            digest = hashlib.sha256(frame.encode("utf-8")).hexdigest()
            if {report["recorded"]["after"]["sha256"], report["alternate"]["after"]["sha256"]} != {digest}:
                failures.append("the recorded action again did not reproduce the recorded frame")
        done = run(engine, sample, "verify-branch", "out/branch", cwd=work)
        if done.returncode != 0 or done.stdout.splitlines()[-1:] != ["benchmarkStatus Branch package verified offline."]:
            failures.append(f"verify-branch: exit {done.returncode}, printed {done.stdout!r}")
        plan = json.dumps([{"action": "wait", "args": {}}, {"action": "wait", "args": {}}])
        done = run(engine, sample, "branch-plan", "run", "reference", "1", "2", plan, "out/plan", cwd=work)
        if done.returncode != 0 or done.stdout.splitlines()[1:] != ["recorded success steps 4",
                                                                    "alternate sequence_finished steps 2"]:
            failures.append(f"branch-plan: exit {done.returncode}, printed {done.stdout!r} {done.stderr!r}")
        refused = [
            ("inside the run", ["branch", "run", "reference", "1", "3", recorded, "run/inside"], "run/inside",
             "Choose a new output folder"),
            ("past the decisions", ["branch", "run", "reference", "1", "9", recorded, "out/past"], "out/past",
             "recorded no decision 9"),
            ("an extra member", ["branch-plan", "run", "reference", "1", "2", json.dumps([{"action": "wait", "args": {}, "x": 1}]),
                                 "out/extra"], "out/extra", "other than action and args"),
            ("a missing parameter", ["branch", "run", "reference", "1", "2", json.dumps({"action": "drive", "args": {}}),
                                     "out/missing"], "out/missing", "needs the parameter direction"),
        ]
        for name, arguments, output, reason in refused:
            done = run(engine, sample, *arguments, cwd=work)
            if done.returncode != 1 or reason not in done.stdout or os.path.lexists(os.path.join(work, output)):
                failures.append(f"{name}: exit {done.returncode}, printed {done.stdout!r}")
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
