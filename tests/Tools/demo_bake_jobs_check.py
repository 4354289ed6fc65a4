#!/usr/bin/env python3
"""Runs `SolvarinDemo bake-jobs` on a copy of the sample in the build tree: the contract and job lines with
relative paths, identical lines and byte-identical job files from two runs, the atlas selection switch, and
bad arguments.

usage: demo_bake_jobs_check.py <SolvarinDemo> <sample project> <work folder>
"""
import hashlib
import os
import re
import shutil
import sys

import democheck

SCENE = "Scenes/Lighting.sscene"
CONTRACT = re.compile(r"^contract (\S+) hash ([0-9a-f]{16}) materials (\d+) occluders (\d+) lights (\d+)$")
ATLAS = re.compile(r"^job atlas_(\d+) (\S+) triangles (\d+) hash ([0-9a-f]{16})$")
PROBES = re.compile(r"^job probes (\S+) probes (\d+)$")
REFLECTION = re.compile(r"^job reflection (\d+) (\S+)$")


def fnv(path):
    value = 0xcbf29ce484222325
    with open(path, "rb") as f:
        for byte in f.read():
            value = ((value ^ byte) * 0x100000001b3) % (1 << 64)
    return f"{value:016x}"


def run(demo, project, atlas=None, args=None):
    env = dict(os.environ)
    env.pop("SOLVARIN_CYCLES_BAKE_ATLAS", None)
    if atlas is not None:
        env["SOLVARIN_CYCLES_BAKE_ATLAS"] = atlas
    command = [demo, "bake-jobs"] + (args if args is not None else [project, SCENE])
    return democheck.run(command, env=env)


def job_lines(result):
    return democheck.lines_with(result.stdout, "contract ", "job ")


def snapshot(folder):
    files = {}
    for base, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(base, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, folder)] = hashlib.sha256(f.read()).hexdigest()
    return files


def main() -> int:
    demo, sample, work = sys.argv[1], sys.argv[2], sys.argv[3]
    failures = []
    project = os.path.join(work, "Sample")
    shutil.rmtree(work, ignore_errors=True)
    shutil.copytree(sample, project, ignore=shutil.ignore_patterns("*.tmp"))
    cycles = os.path.join(project, "Library", "BakedLighting", ".cycles")

    first = run(demo, project)
    lines = job_lines(first)
    if first.returncode != 0:
        failures.append(f"bake-jobs: exit {first.returncode}\n{first.stdout}\n{first.stderr}")
    contract = CONTRACT.match(lines[0]) if lines else None
    atlases = [m for m in map(ATLAS.match, lines) if m]
    probes = [m for m in map(PROBES.match, lines) if m]
    reflections = [m for m in map(REFLECTION.match, lines) if m]
    # Contract, one atlas, the probe grid and the one reflection capture at the scene's centre; the sample has
    # no fog volume.
    if not contract or len(atlases) != 1 or len(probes) != 1 or len(reflections) != 1 or \
            reflections[0].group(1) != "0" or len(lines) != 4:
        failures.append(f"bake-jobs: lines {lines}")
    else:
        path = os.path.join(project, contract.group(1))
        if contract.group(1) != "Library/BakedLighting/.cycles/scene_contract.json" or fnv(path) != contract.group(2):
            failures.append(f"contract line {lines[0]!r}")
        # The default record and the sample's materials; its sun.
        if int(contract.group(3)) < 2 or int(contract.group(5)) < 1:
            failures.append(f"contract counts {lines[0]!r}")
        atlas = atlases[0]
        job = os.path.join(project, atlas.group(2))
        if atlas.group(1) != "0" or atlas.group(2) != "Library/BakedLighting/.cycles/atlas_0/job.json" \
                or int(atlas.group(3)) < 1 or fnv(job) != atlas.group(4):
            failures.append(f"atlas line {atlases[0].group(0)!r}")
        with open(job, "rb") as f:
            if f.read().endswith(b"\n"):
                failures.append("job.json ends with a newline")
        if probes[0].group(1) != "Library/BakedLighting/.cycles/probe_irradiance/diffuse_job.json" \
                or not os.path.isfile(os.path.join(project, probes[0].group(1))) or int(probes[0].group(2)) < 1:
            failures.append(f"probe line {probes[0].group(0)!r}")

    files = snapshot(cycles)
    second = run(demo, project)
    if second.returncode != 0 or job_lines(second) != lines:
        failures.append(f"second run: exit {second.returncode}, lines {job_lines(second)}")
    if snapshot(cycles) != files:
        failures.append("second run changed the files under .cycles")

    for atlas, code, expected in (("0", 0, [l for l in lines if l.startswith("job atlas_0 ")]), ("3", 0, [])):
        result = run(demo, project, atlas)
        got = [l for l in job_lines(result) if l.startswith("job atlas_")]
        if result.returncode != code or got != expected:
            failures.append(f"SOLVARIN_CYCLES_BAKE_ATLAS={atlas}: exit {result.returncode}, atlas lines {got}")
    message = "SOLVARIN_CYCLES_BAKE_ATLAS must be a non-negative atlas index"
    result = run(demo, project, "2x")
    if result.returncode != 1 or message not in result.stderr.splitlines() or job_lines(result):
        failures.append(f"SOLVARIN_CYCLES_BAKE_ATLAS=2x: exit {result.returncode}, {result.stderr!r}")

    for args, code in (([project], 2), ([project, SCENE, "extra"], 2), ([project, "Scenes/Nope.sscene"], 1)):
        got = run(demo, project, args=args).returncode
        if got != code:
            failures.append(f"bake-jobs {' '.join(args)}: exit {got}, expected {code}")
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
