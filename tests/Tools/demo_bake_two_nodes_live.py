#!/usr/bin/env python3
"""Bakes a copy of the sample through scripts/bake_slurm.py on the two-node Slurm of scripts/slurm-two-nodes
(run under it): the array's tasks run on both nodes (as their job records say and the script prints), the
assembling bake reuses every atlas, and the saved scene and baked files equal a local bake's at the same path.
A submission Slurm refuses (no such partition) and a node that does not see the project each end in one line
naming the problem, with nothing baked. Then n1 is lost once it has begun a task: Slurm requeues that task on
n2, the script reports the requeue, and the baked files are still the local bake's. Exits 77 (skipped) when
not run under the two-node script.

usage: demo_bake_two_nodes_live.py <SolvarinDemo> <sample project> <work folder>
"""
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "Support"))

import two_nodes  # noqa: E402
from demo_bake_slurm_check import assembling_failures, baked_files  # noqa: E402

SCENE = "Scenes/Lighting.sscene"
SCRIPT = os.path.join(two_nodes.ROOT, "scripts", "bake_slurm.py")


def run(command, **options):
    return subprocess.run(command, capture_output=True, text=True, **options)


def fresh_copy(sample, project):
    shutil.rmtree(project, ignore_errors=True)
    shutil.copytree(sample, project, ignore=shutil.ignore_patterns("*.tmp"))


def cluster_bake(demo, sample, project, output, expected, lose):
    """Bakes a fresh copy through bake_slurm.py, losing n1 once it runs a task when `lose`; what the script
    printed and what is wrong."""
    fresh_copy(sample, project)
    process = subprocess.Popen([sys.executable, SCRIPT, project, SCENE, output, "--demo", demo],
                               cwd=os.path.dirname(project), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    first = process.stdout.readline()
    submitted = re.fullmatch(r"submitted array (\d+) tasks (\d+)\n", first)
    held = []
    if submitted and lose:
        try:
            slurm = os.path.join(project, "Library", "BakedLighting", ".cycles", "slurm")
            held = two_nodes.wait_for(lambda: two_nodes.running_on(
                submitted.group(1), "n1", lambda task: os.path.join(slurm, f"{submitted.group(1)}_{task}.log")),
                "n1 to start a task")
            two_nodes.lose("n1")
        except AssertionError as failure:
            process.kill()
            return first, [str(failure)]
    rest, errors = two_nodes.rest_of_output(process)
    printed = first + rest + errors
    lines = (first + rest).splitlines()
    assembled = re.fullmatch(r"submitted assemble (\d+)", lines[1]) if len(lines) > 1 else None
    if process.returncode != 0 or not submitted or not assembled:
        return printed, [f"bake_slurm: exit {process.returncode}"]
    array, tasks, assemble = submitted.group(1), int(submitted.group(2)), assembled.group(1)
    failures = []
    records = two_nodes.task_records(array)
    nodes = sorted({node for _, node, _ in records.values()})
    requeued = sorted(task for task, (_, _, restarts) in records.items() if restarts > 0)
    if sorted(records) != list(range(tasks)) or any(state != "COMPLETED" for state, _, _ in records.values()):
        failures.append(f"job records of array {array}: {records}")
    if lose:
        # A task n1 had begun is run again on n2 (one that ended before the loss is not).
        if not set(held) & set(requeued) or any(records[task][1] != "n2" for task in requeued):
            failures.append(f"n1's tasks {held} were not requeued on n2: {records}")
        failures += [f"bake_slurm does not report task {task}'s requeue" for task in requeued
                     if f"task {task} requeued from n1 restarts 1" not in lines]
        # n1 is named by the lost runs' logs.
        nodes = ["n1", "n2"]
    elif nodes != ["n1", "n2"]:
        failures.append(f"the array's tasks ran on {nodes}, not on both nodes: {records}")
    if f"array {array} tasks {tasks} nodes {','.join(nodes)} requeued {len(requeued)}" not in lines:
        failures.append(f"bake_slurm does not print the nodes and requeues the records name: {lines}")
    if lines[-1] != f"assemble {assemble} completed":
        failures.append(f"bake_slurm's last line: {lines[-1]!r}")

    slurm = os.path.join(project, "Library", "BakedLighting", ".cycles", "slurm")
    with open(os.path.join(slurm, "jobs.txt")) as stream:
        jobs = stream.read().splitlines()
    for task in range(tasks):
        with open(os.path.join(slurm, f"{array}_{task}.log")) as stream:
            if "[CyclesLightmapBaker]" not in stream.read():
                failures.append(f"array task {task} ran no job")
    with open(os.path.join(slurm, f"{assemble}.log")) as stream:
        log = stream.read()
    atlases = [job for job in jobs if re.fullmatch(r"Library/BakedLighting/\.cycles/atlas_\d+/job\.json", job)]
    failures += assembling_failures(log, len(atlases)) if atlases else [f"jobs.txt names no atlas: {jobs}"]
    got = baked_files(project) if os.path.exists(output) else {}
    if sorted(got) != sorted(expected):
        failures.append(f"baked files: {sorted(got)} vs local {sorted(expected)}")
    failures += [f"{name} differs from the local bake" for name in expected if got.get(name) != expected[name]]
    return printed, failures


def main():
    reason = two_nodes.under_cluster()
    if reason:
        print("skipped: " + reason)
        return two_nodes.SKIPPED
    demo, sample, work = os.path.abspath(sys.argv[1]), sys.argv[2], os.path.abspath(sys.argv[3])
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    failures = []
    project = os.path.join(work, "Sample")
    output = os.path.join(project, "Scenes", "Lit.sscene")
    fresh_copy(sample, project)
    local = run([demo, "bake", project, SCENE, output])
    if local.returncode != 0:
        print(f"FAIL: local bake: exit {local.returncode}\n{local.stdout}\n{local.stderr}")
        return 1
    expected = baked_files(project)

    # The cluster bakes run on a fresh copy at the same path, so that the saved paths agree.
    baked, found = cluster_bake(demo, sample, project, output, expected, lose=False)
    failures += found
    if os.listdir(work) != ["Sample"]:
        failures.append(f"the bake wrote outside the project: {os.listdir(work)}")
    slurm = os.path.join(project, "Library", "BakedLighting", ".cycles", "slurm")

    # A node that mounts another folder at the project's path (here: the token the script wrote is not the
    # one the node finds) stops before it reads or writes anything, with one line naming the folder and node.
    with open(os.path.join(slurm, "token"), "w") as stream:
        stream.write("another folder\n")
    blind = run(["sh", os.path.join(slurm, "array.sh")], env=dict(os.environ, SLURM_ARRAY_TASK_ID="0",
                                                                    SLURMD_NODENAME="n9"))
    if blind.returncode != 3 or blind.stdout or blind.stderr != (
            f"the folder {project} is not visible on node n9\n"):
        failures.append(f"a node that does not see the project: exit {blind.returncode} {blind.stderr!r}")

    # A Slurm that refuses the submission: one line, and the scene is not baked.
    fresh_copy(sample, project)
    refused = run([sys.executable, SCRIPT, project, SCENE, output, "--demo", demo, "--partition", "nowhere"],
                  cwd=work)
    if (refused.returncode != 1 or refused.stdout or len(refused.stderr.splitlines()) != 1
            or not refused.stderr.startswith("bake_slurm: sbatch refused the submission (exit 1 --partition=nowhere): ")
            or "nowhere" not in refused.stderr or os.path.exists(output)):
        failures.append(f"a refused submission: exit {refused.returncode}\n{refused.stdout}{refused.stderr}")

    # n1 is lost once it runs a task: Slurm requeues its tasks on n2, the script says so, and the bake is
    # the same.
    lost, found = cluster_bake(demo, sample, project, output, expected, lose=True)
    failures += found

    for failure in failures:
        print("FAIL:", failure)
    if failures:
        print("bake_slurm printed:\n" + baked + "\nand with n1 lost:\n" + lost)
        return 1
    print("with n1 lost, bake_slurm printed:\n" + lost.rstrip())
    print("two-node bakes, with and without a node lost, match the local bake")
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
