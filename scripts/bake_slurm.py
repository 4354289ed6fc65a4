#!/usr/bin/env python3
"""Bakes a scene's static lighting on a Slurm cluster.

Usage: bake_slurm.py <project folder> <scene path> [<output scene>] [--partition P] [--account A] [--time T]
                     [--max-parallel N] [--demo SolvarinDemo] [--no-wait]

Runs `SolvarinDemo bake-jobs` once (the only writer of the contract and the jobs), writes
<job root>/slurm/jobs.txt (the printed job paths, one per line), array.sh and assemble.sh, then submits one array
task per job (`SolvarinDemo bake-job --root <project>`: a job's names stay inside the project) and, after all of
them succeeded, `SolvarinDemo bake`, which reuses every published job and saves the scene (over the scene itself
when no output is named). Then it follows the jobs until the assembling one has ended, printing where each task
runs and each requeue. The project folder must be mounted at the same path on every node (the scripts name it);
a task on a node that does not see it stops before it touches anything.
"""
import argparse
import os
import shlex
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools", "DadevudOzuru"))

from svtools import slurm_jobs  # noqa: E402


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


def main(argv):
    parser = argparse.ArgumentParser(prog="bake_slurm.py")
    parser.add_argument("project")
    parser.add_argument("scene")
    parser.add_argument("output", nargs="?")
    parser.add_argument("--partition")
    parser.add_argument("--account")
    parser.add_argument("--time")
    parser.add_argument("--max-parallel", type=positive, default=16)
    parser.add_argument("--demo")
    parser.add_argument("--no-wait", action="store_true", help="return once both jobs are submitted")
    args = parser.parse_args(argv)

    build_dir = os.environ.get("SOLVARIN_BUILD_DIR") or os.path.join(ROOT, "build")
    demo = os.path.abspath(args.demo or os.path.join(build_dir, "bin", "SolvarinDemo"))
    if not os.access(demo, os.X_OK):
        return fail(f"SolvarinDemo is not built ({demo} is missing); run scripts/build first")
    sbatch = shutil.which("sbatch")
    if not sbatch:
        return fail("sbatch is not installed; bake locally with SolvarinDemo bake")
    project = os.path.abspath(args.project)
    output = os.path.abspath(args.output) if args.output else os.path.join(project, args.scene)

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
    token = slurm_jobs.write_token(os.path.join(slurm, "token"))
    visible = slurm_jobs.visibility_check(project, os.path.join(slurm, "token"), token)
    array = os.path.join(slurm, "array.sh")
    write_script(array, [
        "#!/bin/sh",
        "# One array task: the job on line SLURM_ARRAY_TASK_ID (from 0) of jobs.txt.",
        *visible,
        slurm_jobs.task_banner(),
        f"cd {shlex.quote(project)} || exit 1",
        f'job=$(sed -n "$((SLURM_ARRAY_TASK_ID + 1))p" {shlex.quote(jobs_file)})',
        '[ -n "$job" ] || { echo "no job for array task $SLURM_ARRAY_TASK_ID" >&2; exit 1; }',
        f'exec {shlex.quote(demo)} bake-job --root {shlex.quote(project)} "$job"',
    ])
    assemble = os.path.join(slurm, "assemble.sh")
    write_script(assemble, [
        "#!/bin/sh",
        "# Every job is published by now: the bake reuses them all, imports the results and saves the scene.",
        *visible,
        f"exec {shlex.quote(demo)} bake {shlex.quote(project)} {shlex.quote(args.scene)} {shlex.quote(output)}",
    ])

    # Every job starts in the project's own folder and logs there, never in the submitting shell's folder.
    passed = slurm_jobs.pass_through(args.partition, args.account, args.time) + [f"--chdir={slurm}"]
    try:
        array_id = slurm_jobs.submit([sbatch, "--parsable"] + passed + [
            f"--array=0-{len(jobs) - 1}%{args.max_parallel}", "--open-mode=append",
            f"--output={os.path.join(slurm, '%A_%a.log')}", array])
        print(f"submitted array {array_id} tasks {len(jobs)}", flush=True)
        assemble_id = slurm_jobs.submit([sbatch, "--parsable"] + passed + [
            f"--dependency=afterok:{array_id}", f"--output={os.path.join(slurm, '%j.log')}", assemble])
        print(f"submitted assemble {assemble_id}", flush=True)
        if args.no_wait:
            return 0
        try:
            slurm_jobs.Follower(array_id, len(jobs), assemble_id, "assemble",
                                lambda task: os.path.join(slurm, f"{array_id}_{task}.log"),
                                lambda line: print(line, flush=True)).follow()
        except KeyboardInterrupt:
            fail(f"interrupted; array {array_id} and assemble {assemble_id} go on in Slurm (scancel them to stop)")
            return 130
    except slurm_jobs.SlurmFailure as failure:
        return fail(str(failure))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
