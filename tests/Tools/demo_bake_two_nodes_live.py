#!/usr/bin/env python3
"""Bakes a copy of the sample through scripts/bake_slurm.py on the two-node Slurm of scripts/slurm-two-nodes
(run under it): the array's tasks run on both nodes (as their job records say and the script prints), the
assembling bake reuses every atlas, and the saved scene and baked files equal a local bake's at the same path.
A submission Slurm refuses (no such partition) and a node that does not see the project each end in one line
naming the problem, with nothing baked. Exits 77 (skipped) when not run under the two-node script.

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

    # The cluster bake runs on a fresh copy at the same path, so that the saved paths agree.
    fresh_copy(sample, project)
    baked = run([sys.executable, SCRIPT, project, SCENE, output, "--demo", demo], cwd=work)
    lines = baked.stdout.splitlines()
    submitted = re.fullmatch(r"submitted array (\d+) tasks (\d+)", lines[0]) if lines else None
    assembled = re.fullmatch(r"submitted assemble (\d+)", lines[1]) if len(lines) > 1 else None
    if baked.returncode != 0 or not submitted or not assembled:
        print(f"FAIL: bake_slurm: exit {baked.returncode}\n{baked.stdout}\n{baked.stderr}")
        return 1
    array, tasks, assemble = submitted.group(1), int(submitted.group(2)), assembled.group(1)
    records = two_nodes.task_records(array)
    nodes = sorted({node for _, node, _ in records.values()})
    if sorted(records) != list(range(tasks)) or any(state != "COMPLETED" for state, _, _ in records.values()):
        failures.append(f"job records of array {array}: {records}")
    if nodes != ["n1", "n2"]:
        failures.append(f"the array's tasks ran on {nodes}, not on both nodes: {records}")
    if f"array {array} tasks {tasks} nodes {','.join(nodes)} requeued 0" not in lines:
        failures.append(f"bake_slurm does not print the nodes the records name: {lines}")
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
    if os.listdir(work) != ["Sample"]:
        failures.append(f"the bake wrote outside the project: {os.listdir(work)}")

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

    for failure in failures:
        print("FAIL:", failure)
    if failures:
        print("bake_slurm printed:\n" + baked.stdout + baked.stderr)
        return 1
    print(f"two-node bake of {tasks} jobs on {','.join(nodes)} matches the local bake")
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
