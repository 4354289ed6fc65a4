#!/usr/bin/env python3
"""Bakes a copy of the sample through scripts/bake_slurm.py with a recording fake sbatch (array tasks run with
SLURM_ARRAY_TASK_ID, then the dependent assembling script): both submissions' command lines, a reuse line and no
baker run for every atlas in the assembling bake, and a saved scene and baked files byte-equal to a local bake's
at the same path. Also `bake-job`'s usage, a file that is no job, and a run the driver rejects through
`bake-job` and through `bake`.

usage: demo_bake_slurm_check.py <SolvarinDemo> <sample project> <work folder> <test baker>
"""
import json
import os
import re
import shutil
import sys

import democheck

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCENE = "Scenes/Lighting.sscene"


def baked_files(project):
    """Bytes of the saved scene and every published file of the bake (not the job folder, whose texts name paths)."""
    files = {}
    baked = os.path.join(project, "Library", "BakedLighting")
    for base, folders, names in os.walk(baked):
        folders[:] = [f for f in folders if f != ".cycles"]
        for name in names:
            path = os.path.join(base, name)
            with open(path, "rb") as stream:
                data = stream.read()
            # The manifest records when it was written; nothing else in it may differ.
            if ".json" in name:
                data = re.sub(rb'"generatedAtUTC": "[^"]*"', b'"generatedAtUTC": ""', data)
            files[os.path.relpath(path, project)] = data
    with open(os.path.join(project, "Scenes", "Lit.sscene"), "rb") as stream:
        files["Scenes/Lit.sscene"] = stream.read()
    return files


def assembling_failures(assembled, atlas_count):
    """What is wrong with the assembling bake's log: every atlas must be reused, none baked again, and the
    probe job not run."""
    failures = []
    for index in range(atlas_count):
        if f"[CyclesLightmapBaker] Atlas {index} already matches this bake job; reusing" not in assembled:
            failures.append(f"assembling bake did not reuse atlas {index}")
        if re.search(rf"^\[CyclesLightmapBaker\] Atlas {index}$", assembled, re.M):
            failures.append(f"assembling bake ran the baker on atlas {index}")
    if "[CyclesLightmapBaker] Packed probe diffuse pass" in assembled:
        failures.append("assembling bake ran the probe job")
    return failures


def main() -> int:
    demo, sample, work = os.path.abspath(sys.argv[1]), sys.argv[2], os.path.abspath(sys.argv[3])
    fake_baker = os.path.abspath(sys.argv[4])
    failures = []
    project = os.path.join(work, "Sample")
    output = os.path.join(project, "Scenes", "Lit.sscene")
    shutil.rmtree(work, ignore_errors=True)
    shutil.copytree(sample, project, ignore=shutil.ignore_patterns("*.tmp"))
    local = democheck.run([demo, "bake", project, SCENE, output], timeout=900)
    if local.returncode != 0:
        print(f"local bake: exit {local.returncode}\n{local.stdout}\n{local.stderr}")
        return 1
    expected = baked_files(project)

    # The cluster bake runs on a fresh copy at the same path, so that the saved paths agree.
    shutil.rmtree(project)
    shutil.copytree(sample, project, ignore=shutil.ignore_patterns("*.tmp"))
    bin_folder = os.path.join(work, "bin")
    log = os.path.join(work, "sbatch_log")
    os.makedirs(bin_folder)
    os.symlink(os.path.join(ROOT, "tests", "Support", "fake_sbatch"), os.path.join(bin_folder, "sbatch"))
    environment = dict(os.environ, PATH=bin_folder + os.pathsep + os.environ["PATH"], FAKE_SBATCH_LOG=log)
    script = os.path.join(ROOT, "scripts", "bake_slurm.py")
    cluster = democheck.run([sys.executable, script, project, SCENE, output, "--partition", "bake", "--account",
        "studio", "--time", "1:00:00", "--max-parallel", "3", "--demo", demo, "--no-wait"], timeout=900, cwd=work,
        env=environment)
    slurm = os.path.join(project, "Library", "BakedLighting", ".cycles", "slurm")
    with open(os.path.join(slurm, "jobs.txt")) as stream:
        jobs = stream.read().splitlines()
    if cluster.returncode != 0 or cluster.stdout != f"submitted array 1001 tasks {len(jobs)}\nsubmitted assemble 1002\n":
        failures.append(f"bake_slurm: exit {cluster.returncode}\n{cluster.stdout}\n{cluster.stderr}")
    atlases = [job for job in jobs if re.fullmatch(r"Library/BakedLighting/\.cycles/atlas_\d+/job\.json", job)]
    if not atlases or "Library/BakedLighting/.cycles/probe_irradiance/diffuse_job.json" not in jobs:
        failures.append(f"jobs.txt: {jobs}")
    with open(os.path.join(log, "calls.jsonl")) as stream:
        calls = [json.loads(line) for line in stream]
    shared = ["--parsable", "--partition=bake", "--account=studio", "--time=1:00:00", f"--chdir={slurm}"]
    wanted = [shared + [f"--array=0-{len(jobs) - 1}%3", "--open-mode=append", f"--output={slurm}/%A_%a.log",
                        f"{slurm}/array.sh"],
        shared + ["--dependency=afterok:1001", f"--output={slurm}/%j.log", f"{slurm}/assemble.sh"]]
    if [call["argv"] for call in calls] != wanted:
        failures.append(f"sbatch calls: {[call['argv'] for call in calls]}\nwanted {wanted}")
    for task in range(len(jobs)):
        with open(os.path.join(slurm, f"1001_{task}.log")) as stream:
            if "[CyclesLightmapBaker]" not in stream.read():
                failures.append(f"array task {task} ran no job")
    # The assembling job logs inside the project, not in the submitting shell's folder.
    if os.path.exists(os.path.join(work, "slurm-1002.out")):
        failures.append("the assembling job wrote its log outside the project")
    with open(os.path.join(slurm, "1002.log")) as stream:
        assembled = stream.read()
    failures += assembling_failures(assembled, len(atlases))
    got = baked_files(project)
    if sorted(got) != sorted(expected):
        failures.append(f"baked files: {sorted(got)} vs local {sorted(expected)}")
    failures += [f"{name} differs from the local bake" for name in expected if got.get(name, expected[name]) != expected[name]]

    # Without sbatch the script says so and submits nothing.
    empty = os.path.join(work, "empty")
    os.makedirs(empty)
    bare = dict(environment, PATH=empty)
    missing = democheck.run([sys.executable, script, project, SCENE, output, "--demo", demo], env=bare,
                            timeout=None)
    if missing.returncode != 1 or "sbatch is not installed" not in missing.stderr:
        failures.append(f"without sbatch: exit {missing.returncode}\n{missing.stderr}")

    # Each task keeps its job's names inside the project.
    with open(os.path.join(slurm, "array.sh")) as stream:
        if f'bake-job --root {project} "$job"' not in stream.read():
            failures.append("array.sh does not pass the project as the jobs' root")
    usage = "usage: SolvarinDemo bake-job [--root <folder>] <job file>"
    for args, code, text in [([], 2, usage), ([jobs[0], "extra"], 2, usage), (["--root", "", jobs[0]], 2, usage),
            ([os.path.join(project, SCENE)], 1, "Not a Cycles bake job: "),
            (["--root", work + "/elsewhere", jobs[0]], 1, "the job lies outside its root folder")]:
        result = democheck.run([demo, "bake-job"] + args, cwd=project, timeout=None)
        if result.returncode != code or text not in result.stderr:
            failures.append(f"bake-job {args}: exit {result.returncode}\n{result.stderr}")

    # A run the driver rejects (the test baker beside a copy of the demo, publishing its EXR but reporting a
    # zero-sample triangle) fails the task and loses its job file, so nothing reuses that output.
    rejecting = os.path.join(work, "rejecting")
    os.makedirs(rejecting)
    shutil.copy2(demo, os.path.join(rejecting, "SolvarinDemo"))
    shutil.copy2(fake_baker, os.path.join(rejecting, "SolvarinCyclesBaker"))
    control = os.path.join(work, "fake_baker.json")
    with open(control, "w") as stream:
        json.dump({"coveredTexels": 10, "zeroSampleTriangles": 1}, stream)
    steered = dict(os.environ, FAKE_CYCLES_BAKER=control)
    atlas_job = os.path.join(project, atlases[0]) if atlases else os.path.join(project, jobs[0])
    rejected = democheck.run([os.path.join(rejecting, "SolvarinDemo"), "bake-job", atlas_job], env=steered)
    if rejected.returncode != 1 or "violated bake coverage invariants" not in rejected.stderr \
            or os.path.exists(atlas_job):
        failures.append(f"rejected bake-job: exit {rejected.returncode}\n{rejected.stdout}\n{rejected.stderr}")

    # The same rejection through `bake`'s own run, on a fresh copy whose jobs it writes itself: the bake fails
    # and the atlas's job file is gone with the run.
    fresh = os.path.join(work, "Fresh")
    shutil.copytree(sample, fresh, ignore=shutil.ignore_patterns("*.tmp"))
    rejected = democheck.run([os.path.join(rejecting, "SolvarinDemo"), "bake", fresh, SCENE,
        os.path.join(fresh, "Scenes", "Lit.sscene")], env=steered)
    fresh_job = os.path.join(fresh, atlases[0] if atlases else jobs[0])
    if rejected.returncode != 1 or "violated bake coverage invariants" not in rejected.stderr \
            or "[CyclesLightmapBaker] Atlas 0\n" not in rejected.stdout or os.path.exists(fresh_job) \
            or os.path.exists(os.path.join(fresh, "Scenes", "Lit.sscene")):
        failures.append(f"rejected bake: exit {rejected.returncode}\n{rejected.stdout}\n{rejected.stderr}")
    shutil.rmtree(fresh, ignore_errors=True)

    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
