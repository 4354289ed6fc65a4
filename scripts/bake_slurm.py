#!/usr/bin/env python3
"""Bakes a scene's static lighting on a Slurm cluster.

Usage: bake_slurm.py <project folder> <scene path> <output scene> [--partition P] [--time T] [--max-parallel N]
                     [--demo SolvarinDemo]

Runs `SolvarinDemo bake-jobs` once (the only writer of the contract and the jobs), writes
<job root>/slurm/jobs.txt (the printed job paths, one per line), array.sh and assemble.sh, then submits one array
task per job (`SolvarinDemo bake-job --root <project>`: a job's names stay inside the project) and, after all of
them succeeded, `SolvarinDemo bake`, which reuses every published job and saves the scene. The project folder must
be mounted at the same path on every node (the scripts name it).
"""
import argparse
import os
import shlex
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def fail(message):
    sys.stderr.write(f"bake_slurm: {message}\n")
    return 1


def positive(text):
    value = int(text)
    if value < 1:
        raise argparse.ArgumentTypeError("must be at least 1")
    return value


def write_script(path, lines):
    temporary = path + ".tmp"
    with open(temporary, "w", encoding="utf-8") as stream:
        stream.write("\n".join(lines) + "\n")
    os.chmod(temporary, 0o755)
    os.replace(temporary, path)


def submit(command):
    """Runs one sbatch; the job id, or None after printing its output."""
    result = subprocess.run(command, capture_output=True, text=True)
    job = result.stdout.strip().split(";")[0]
    if result.returncode != 0 or not job.isdigit():
        sys.stdout.write(result.stdout)
        sys.stderr.write(result.stderr)
        return None
    return job


def main(argv):
    parser = argparse.ArgumentParser(prog="bake_slurm.py")
    parser.add_argument("project")
    parser.add_argument("scene")
    parser.add_argument("output")
    parser.add_argument("--partition")
    parser.add_argument("--time")
    parser.add_argument("--max-parallel", type=positive, default=16)
    parser.add_argument("--demo")
    args = parser.parse_args(argv)

    build_dir = os.environ.get("SOLVARIN_BUILD_DIR") or os.path.join(ROOT, "build")
    demo = os.path.abspath(args.demo or os.path.join(build_dir, "bin", "SolvarinDemo"))
    if not os.access(demo, os.X_OK):
        return fail(f"SolvarinDemo is not built ({demo} is missing); run scripts/build first")
    sbatch = shutil.which("sbatch")
    if not sbatch:
        return fail("sbatch is not installed; bake locally with SolvarinDemo bake")
    project = os.path.abspath(args.project)
    output = os.path.abspath(args.output)

    listed = subprocess.run([demo, "bake-jobs", project, args.scene], capture_output=True, text=True)
    if listed.returncode != 0:
        sys.stdout.write(listed.stdout)
        sys.stderr.write(listed.stderr)
        return fail(f"bake-jobs failed with exit status {listed.returncode}")
    contract, jobs = None, []
    for line in listed.stdout.splitlines():
        words = line.split()
        if words[:1] == ["contract"] and len(words) > 1:
            contract = words[1]
        elif words[:1] == ["job"] and len(words) > 2:
            jobs.append(words[3] if words[1] == "reflection" else words[2])
    if contract is None or not jobs:
        sys.stdout.write(listed.stdout)
        return fail("bake-jobs listed no jobs")

    job_root = os.path.dirname(os.path.join(project, contract))
    slurm = os.path.join(job_root, "slurm")
    os.makedirs(slurm, exist_ok=True)
    jobs_file = os.path.join(slurm, "jobs.txt")
    temporary = jobs_file + ".tmp"
    with open(temporary, "w", encoding="utf-8") as stream:
        stream.write("".join(job + "\n" for job in jobs))
    os.replace(temporary, jobs_file)
    array = os.path.join(slurm, "array.sh")
    write_script(array, [
        "#!/bin/sh",
        "# One array task: the job on line SLURM_ARRAY_TASK_ID (from 0) of jobs.txt.",
        f"cd {shlex.quote(project)} || exit 1",
        f'job=$(sed -n "$((SLURM_ARRAY_TASK_ID + 1))p" {shlex.quote(jobs_file)})',
        '[ -n "$job" ] || { echo "no job for array task $SLURM_ARRAY_TASK_ID" >&2; exit 1; }',
        f'exec {shlex.quote(demo)} bake-job --root {shlex.quote(project)} "$job"',
    ])
    assemble = os.path.join(slurm, "assemble.sh")
    write_script(assemble, [
        "#!/bin/sh",
        "# Every job is published by now: the bake reuses them all, imports the results and saves the scene.",
        f"exec {shlex.quote(demo)} bake {shlex.quote(project)} {shlex.quote(args.scene)} {shlex.quote(output)}",
    ])

    passed = []
    if args.partition:
        passed.append(f"--partition={args.partition}")
    if args.time:
        passed.append(f"--time={args.time}")
    array_id = submit([sbatch, "--parsable"] + passed + [
        f"--array=0-{len(jobs) - 1}%{args.max_parallel}", f"--output={os.path.join(slurm, '%A_%a.log')}", array])
    if array_id is None:
        return fail("sbatch of the job array failed")
    print(f"submitted array {array_id} tasks {len(jobs)}", flush=True)
    assemble_id = submit([sbatch, "--parsable"] + passed + [f"--dependency=afterok:{array_id}", assemble])
    if assemble_id is None:
        return fail("sbatch of the assembling bake failed")
    print(f"submitted assemble {assemble_id}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
