#!/usr/bin/env python3
"""Episode batches with --runner slurm on the two-node Slurm of scripts/slurm-two-nodes (run under it); the
merged files must equal a one-core local run's byte for byte.

    two_nodes_live.py spread      128 episodes in 8 batches: both nodes run pieces (their job records say so
                                  and the tool prints it); a cancelled merge and a refused submission each end
                                  in one line naming the job or the problem, with nothing merged
    two_nodes_live.py node-loss   256 episodes in 4 batches: once n1 is writing a shard it dies (its processes
                                  killed, its link dropped); Slurm requeues its tasks on n2, the tool prints the
                                  requeues, no published shard is ever partial and no episode is merged twice

Exits 77 (skipped) when not run under the two-node script or without the spatial library."""
import filecmp
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "Support"))
sys.path.insert(0, os.path.join(ROOT, "tools", "DadevudOzuru"))

import spatial_batch  # noqa: E402
import two_nodes  # noqa: E402

TOOL = os.path.join(ROOT, "tools", "DadevudOzuru", "spatial_batch.py")
TASK = os.path.join(ROOT, "samples", "SpatialSample", "Tasks", "Push.spatial.json")
SHAPES = {"spread": (128, 16), "node-loss": (256, 64)}


def plan_arguments(library, episodes, batch_size):
    return ["--library", library, "--task", TASK, "--controller", "reference", "--seed", "1",
            "--episodes", str(episodes), "--batch-size", str(batch_size)]


def run(command):
    return subprocess.run(command, capture_output=True, text=True)


def same_merge(local, cluster, episodes):
    """What differs between the two runs' merged files."""
    failures = []
    for name in ("results.jsonl", "summary.json"):
        if not os.path.isfile(os.path.join(cluster, name)) or not filecmp.cmp(
                os.path.join(local, name), os.path.join(cluster, name), shallow=False):
            failures.append("%s differs from the local run" % name)
    names = sorted(os.listdir(os.path.join(local, "episodes")))
    got = sorted(os.listdir(os.path.join(cluster, "episodes"))) if os.path.isdir(
        os.path.join(cluster, "episodes")) else []
    _, mismatch, errors = filecmp.cmpfiles(os.path.join(local, "episodes"), os.path.join(cluster, "episodes"),
                                           names, shallow=False)
    if mismatch or errors or got != names or len(names) != 2 * episodes:
        failures.append("episode files differ: %r %r, %d files for %d" % (mismatch, errors, len(got), len(names)))
    return failures


def partial_shards(out, plan):
    """The published shards (not the hidden temporary folders) that are not complete."""
    folder = os.path.join(out, "shards")
    names = [name for name in os.listdir(folder) if not name.startswith(".")] if os.path.isdir(folder) else []
    return [name for name in names if not name.isdigit()
            or spatial_batch.read_shard(out, plan, int(name)) is None]


def spread(library, scratch, local, cluster):
    episodes, batch_size = SHAPES["spread"]
    answer = run([sys.executable, TOOL, "run", "--runner", "slurm", "--output", cluster]
                 + plan_arguments(library, episodes, batch_size))
    lines = answer.stdout.splitlines()
    array = re.fullmatch(r"submitted array (\d+) tasks 8", lines[0]).group(1) if lines and re.fullmatch(
        r"submitted array (\d+) tasks 8", lines[0]) else None
    if answer.returncode != 0 or array is None:
        return ["slurm run: exit %d %r %s" % (answer.returncode, lines, answer.stderr)]
    failures = []
    records = two_nodes.task_records(array)
    nodes = sorted({node for _, node, _ in records.values()})
    if sorted(records) != list(range(8)) or nodes != ["n1", "n2"]:
        failures.append("the batches did not run on both nodes: %r" % records)
    if "array %s tasks 8 nodes %s requeued 0" % (array, ",".join(nodes)) not in lines or not re.fullmatch(
            r"merge \d+ completed", lines[-1]):
        failures.append("progress lines: %r" % lines)
    failures += same_merge(local, cluster, episodes)

    # A merge cancelled before it runs ends the wait with one line naming it; nothing is merged.
    cancelled = os.path.join(scratch, "cancelled")
    process = subprocess.Popen([sys.executable, TOOL, "run", "--runner", "slurm", "--output", cancelled]
                               + plan_arguments(library, 16, 8), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               text=True)
    printed = [process.stdout.readline(), process.stdout.readline()]
    merge = printed[1].split()[-1] if printed[1].startswith("submitted merge ") else None
    if merge:
        run(["scancel", merge])
    rest, errors = two_nodes.rest_of_output(process)
    prefix = "Spatial batch failed: "
    if (process.returncode != 2 or merge is None or not errors.startswith(prefix) or not errors.endswith("\n")
            or not two_nodes.cancelled_merge(merge).fullmatch(errors[len(prefix):-1])
            or os.path.exists(os.path.join(cancelled, "results.jsonl"))):
        failures.append("a cancelled merge: exit %s %r %r %r" % (process.returncode, printed, rest, errors))

    # A Slurm that refuses the submission (no such account or partition): one line, nothing merged.
    refused = os.path.join(scratch, "refused")
    answer = run([sys.executable, TOOL, "run", "--runner", "slurm", "--partition", "nowhere", "--output", refused]
                 + plan_arguments(library, 16, 8))
    if (answer.returncode != 2 or answer.stdout or len(answer.stderr.splitlines()) != 1
            or "sbatch refused the submission (exit 1 --partition=nowhere)" not in answer.stderr
            or os.path.exists(os.path.join(refused, "results.jsonl"))):
        failures.append("a refused submission: exit %d %r %r" % (answer.returncode, answer.stdout, answer.stderr))
    return failures


def node_loss(library, scratch, local, cluster):
    episodes, batch_size = SHAPES["node-loss"]
    process = subprocess.Popen([sys.executable, TOOL, "run", "--runner", "slurm", "--output", cluster]
                               + plan_arguments(library, episodes, batch_size), stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True)
    first = process.stdout.readline()
    submitted = re.fullmatch(r"submitted array (\d+) tasks 4\n", first)
    if not submitted:
        process.kill()
        return ["slurm run: %r %r" % (first, two_nodes.rest_of_output(process))]
    array = submitted.group(1)
    plan = spatial_batch.load_plan(cluster)
    shards = os.path.join(cluster, "shards")

    def n1_writing():
        # n1 has begun a task and some shard folder already has an episode in it.
        if not two_nodes.running_on(array, "n1",
                                    lambda task: os.path.join(cluster, "slurm", "%s_%d.log" % (array, task))):
            return False
        folders = [os.path.join(shards, name) for name in os.listdir(shards)] if os.path.isdir(shards) else []
        return any(name.startswith("episode-") for folder in folders if os.path.isdir(folder)
                   for name in os.listdir(folder))

    failures = []
    try:
        two_nodes.wait_for(n1_writing, "n1 to write a shard")
        two_nodes.lose("n1")
        held = [task for task, (_, node, _) in two_nodes.task_records(array).items() if node == "n1"]
        partial = set()

        def ended():
            # What the lost node left must never pass for a shard, now or while the others finish.
            partial.update(partial_shards(cluster, plan))
            return process.poll() is not None

        two_nodes.wait_for(ended, "the run to end", steps=6000, step_seconds=0.02)
        failures += ["shard %s was published partial" % name for name in sorted(partial)]
    finally:
        if process.poll() is None:
            process.kill()
        rest, errors = two_nodes.rest_of_output(process)
    lines = [first.strip()] + rest.splitlines()
    print("\n".join(lines))
    if process.returncode != 0 or not re.fullmatch(r"merge \d+ completed", lines[-1]):
        return failures + ["slurm run: exit %s %r %s" % (process.returncode, lines, errors)]
    records = two_nodes.task_records(array)
    requeued = sorted(task for task, (_, _, restarts) in records.items() if restarts > 0)
    if not requeued or any(records[task][1] != "n2" for task in requeued) or not set(requeued) <= set(held):
        failures.append("n1's tasks %r were not requeued on n2: %r" % (held, records))
    for task in requeued:
        if "task %d requeued from n1 restarts 1" % task not in lines:
            failures.append("the tool does not report task %d's requeue: %r" % (task, lines))
    with open(os.path.join(cluster, "results.jsonl")) as stream:
        seeds = [json.loads(line)["seed"] for line in stream]
    if len(seeds) != episodes or len(set(seeds)) != episodes:
        failures.append("results.jsonl holds %d lines of %d distinct episodes" % (len(seeds), len(set(seeds))))
    failures += ["shard %s is partial" % name for name in partial_shards(cluster, plan)]
    return failures + same_merge(local, cluster, episodes)


def main():
    mode = sys.argv[1] if len(sys.argv) == 2 and sys.argv[1] in SHAPES else None
    if mode is None:
        print("usage: two_nodes_live.py spread|node-loss")
        return 2
    library = os.environ.get("SOLVARIN_SPATIAL_LIBRARY")
    reason = two_nodes.under_cluster() or (None if library else "SOLVARIN_SPATIAL_LIBRARY not set")
    if reason:
        print("skipped: " + reason)
        return two_nodes.SKIPPED
    scratch = tempfile.mkdtemp(prefix="batch-two-nodes-")
    try:
        local = os.path.join(scratch, "local")
        answer = run([sys.executable, TOOL, "run", "--runner", "local", "--jobs", "1", "--output", local]
                     + plan_arguments(library, *SHAPES[mode]))
        if answer.returncode != 0:
            print("FAILED: local run: %s" % answer.stderr)
            return 1
        failures = (spread if mode == "spread" else node_loss)(library, scratch, local,
                                                               os.path.join(scratch, "cluster"))
        for failure in failures:
            print("FAILED:", failure)
        if not failures:
            print("%s: the two-node batches match the one-core local run" % mode)
        return 1 if failures else 0
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
