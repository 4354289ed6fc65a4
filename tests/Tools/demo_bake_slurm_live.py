#!/usr/bin/env python3
"""Bakes a copy of the sample through scripts/bake_slurm.py on a real one-node Slurm brought up by
scripts/slurm-single-node: every array task runs its job, the assembling bake reuses every atlas and runs no
baker, and the saved scene and baked files equal a local bake's at the same path. Exits 77 (skipped) with the
reason when the script is missing or its daemons cannot start here.

usage: demo_bake_slurm_live.py <SolvarinDemo> <sample project> <work folder>
"""
import os
import re
import shutil
import sys

import democheck

from demo_bake_slurm_check import assembling_failures, baked_files

SKIPPED = 77
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CLUSTER = os.path.join(ROOT, "scripts", "slurm-single-node")
SCENE = "Scenes/Lighting.sscene"
# Hang guard only: the script follows the jobs until the assembling one has ended.
GUARD_SECONDS = 1200


def run(command, timeout=None, **options):
    return democheck.run(command, timeout=timeout, **options)


def fresh_copy(sample, project):
    shutil.rmtree(project, ignore_errors=True)
    shutil.copytree(sample, project, ignore=shutil.ignore_patterns("*.tmp"))


def main() -> int:
    demo, sample, work = os.path.abspath(sys.argv[1]), sys.argv[2], os.path.abspath(sys.argv[3])
    if not os.path.isfile(CLUSTER):
        print(f"skipped: {CLUSTER} is missing")
        return SKIPPED
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    state = os.path.join(work, "slurm")
    started = run(["bash", CLUSTER, "start", state])
    if started.returncode != 0:
        print(f"skipped: the one-node Slurm did not start: {started.stderr.strip() or started.stdout.strip()}")
        shutil.rmtree(work, ignore_errors=True)
        return SKIPPED
    try:
        result = bake(demo, sample, work, state)
    finally:
        run(["bash", CLUSTER, "stop", state])
    # The baked copy is large; a failing run keeps it for a look.
    if result == 0:
        shutil.rmtree(work, ignore_errors=True)
    return result


def bake(demo, sample, work, state) -> int:
    failures = []
    project = os.path.join(work, "Sample")
    output = os.path.join(project, "Scenes", "Lit.sscene")
    fresh_copy(sample, project)
    local = run([demo, "bake", project, SCENE, output], timeout=GUARD_SECONDS)
    if local.returncode != 0:
        print(f"FAIL: local bake: exit {local.returncode}\n{local.stdout}\n{local.stderr}")
        return 1
    expected = baked_files(project)

    # The cluster bake runs on a fresh copy at the same path, so that the saved paths agree.
    fresh_copy(sample, project)
    environment = dict(os.environ, SLURM_CONF=os.path.join(state, "slurm.conf"))
    environment["PATH"] = environment.get("PATH", "") + os.pathsep + "/usr/sbin"
    script = os.path.join(ROOT, "scripts", "bake_slurm.py")
    submitted = run([sys.executable, script, project, SCENE, output, "--max-parallel", "2", "--demo", demo],
        cwd=work, env=environment, timeout=GUARD_SECONDS)
    lines = submitted.stdout.splitlines()
    match = [re.fullmatch(r"submitted array (\d+) tasks (\d+)", lines[0]) if lines else None,
             re.fullmatch(r"submitted assemble (\d+)", lines[1]) if len(lines) > 1 else None]
    # The script follows the jobs through Slurm until the assembling one has ended.
    if submitted.returncode != 0 or not all(match) or lines[-1] != f"assemble {match[1].group(1)} completed":
        print(f"FAIL: bake_slurm: exit {submitted.returncode}\n{submitted.stdout}\n{submitted.stderr}")
        return 1
    array, tasks, assemble = match[0].group(1), int(match[0].group(2)), match[1].group(1)

    slurm = os.path.join(project, "Library", "BakedLighting", ".cycles", "slurm")
    with open(os.path.join(slurm, "jobs.txt")) as stream:
        jobs = stream.read().splitlines()
    if len(jobs) != tasks:
        failures.append(f"jobs.txt lists {len(jobs)} jobs for {tasks} tasks")
    for task in range(tasks):
        log = os.path.join(slurm, f"{array}_{task}.log")
        text = open(log).read() if os.path.exists(log) else ""
        if "[CyclesLightmapBaker]" not in text:
            failures.append(f"array task {task} ran no job: {text!r}")
    log = os.path.join(slurm, f"{assemble}.log")
    assembled = open(log).read() if os.path.exists(log) else ""
    atlases = [job for job in jobs if re.fullmatch(r"Library/BakedLighting/\.cycles/atlas_\d+/job\.json", job)]
    if not atlases:
        failures.append(f"jobs.txt names no atlas: {jobs}")
    failures += assembling_failures(assembled, len(atlases))
    got = baked_files(project) if os.path.exists(output) else {}
    if sorted(got) != sorted(expected):
        failures.append(f"baked files: {sorted(got)} vs local {sorted(expected)}\nassembling log:\n{assembled}")
    failures += [f"{name} differs from the local bake" for name in expected if got.get(name, expected[name]) != expected[name]]

    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print(f"slurm bake of {tasks} jobs matches the local bake")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
