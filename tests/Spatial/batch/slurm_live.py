#!/usr/bin/env python3
"""Batches on a real one-node Slurm (scripts/slurm-single-node): 40 episodes in batches of 8 as a job array,
merged by the dependent job, must equal the local run byte for byte. Exits 77 (skipped) with the reason when
the daemons cannot start here."""
import filecmp
import os
import shutil
import subprocess
import sys
import tempfile

SKIPPED = 77
ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))
TOOL = os.path.join(ROOT, "tools", "DadevudOzuru", "spatial_batch.py")
SCRIPT = os.path.join(ROOT, "scripts", "slurm-single-node")
TASK = os.path.join(ROOT, "samples", "SpatialSample", "Tasks", "Push.spatial.json")


def run(command, environment=None):
    return subprocess.run(command, capture_output=True, text=True, env=environment)


def main():
    library = os.environ.get("SOLVARIN_SPATIAL_LIBRARY")
    if not library:
        print("skipped: SOLVARIN_SPATIAL_LIBRARY not set")
        return SKIPPED
    scratch = tempfile.mkdtemp(prefix="batch-slurm-")
    state = os.path.join(scratch, "slurm")
    try:
        started = run(["bash", SCRIPT, "start", state])
        if started.returncode != 0:
            print("skipped: the one-node Slurm did not start: %s" % (started.stderr.strip() or started.stdout.strip()))
            return SKIPPED
        environment = dict(os.environ, SLURM_CONF=os.path.join(state, "slurm.conf"))
        environment["PATH"] = environment.get("PATH", "") + os.pathsep + "/usr/sbin"
        plan = ["--library", library, "--task", TASK, "--controller", "reference", "--seed", "1",
                "--episodes", "40", "--batch-size", "8"]
        local = os.path.join(scratch, "local")
        answer = run([sys.executable, TOOL, "run", "--runner", "local", "--jobs", "2", "--output", local] + plan)
        if answer.returncode != 0:
            print("FAILED: local run: %s" % answer.stderr)
            return 1
        cluster = os.path.join(scratch, "cluster")
        answer = run([sys.executable, TOOL, "run", "--runner", "slurm", "--max-parallel", "2", "--output", cluster]
                     + plan, environment)
        lines = answer.stdout.splitlines()
        # The tool follows the jobs until the merge has ended.
        if answer.returncode != 0 or len(lines) < 3 or not lines[0].endswith(" tasks 5") or not (
                lines[-1] == "merge %s completed" % lines[1].split()[-1]):
            print("FAILED: slurm run: %r %s" % (lines, answer.stderr))
            return 1
        status = run([sys.executable, TOOL, "status", cluster])
        if status.stdout != "done 5 total 5\n":
            print("FAILED: status %r" % status.stdout)
            return 1
        for name in ("results.jsonl", "summary.json"):
            if not os.path.isfile(os.path.join(cluster, name)) or not filecmp.cmp(
                    os.path.join(local, name), os.path.join(cluster, name), shallow=False):
                print("FAILED: %s differs from the local run" % name)
                return 1
        names = sorted(os.listdir(os.path.join(local, "episodes")))
        _, mismatch, errors = filecmp.cmpfiles(os.path.join(local, "episodes"), os.path.join(cluster, "episodes"),
                                               names, shallow=False)
        if mismatch or errors or len(names) != 80:
            print("FAILED: episode files differ: %r %r" % (mismatch, errors))
            return 1
        print("slurm batches match the local run")
        return 0
    finally:
        run(["bash", SCRIPT, "stop", state])
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
