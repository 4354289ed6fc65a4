#!/usr/bin/env python3
"""Wall time of the episode tools beside bare paths doing the same essential work (not run by CI).

    python3 bench/spatial_batch_bench.py build/lib/libSolvarinSpatial.so [--repeats 5]

batch:   64 reference episodes through `spatial_batch.py run --runner local --jobs 2` (plan, pool, merge)
         beside the same plan's two batches as two bare `run-batch` processes started together. Budget 1.15x.
episode: one reference episode of `spatial_experiments.py` beside a bare Python process making the same
         svtools ctypes calls (reset, step with the recorded actions, read entities) and writing the same
         trajectory and episode bytes. Budget 1.5x, target 1.2x.
scaling: 1,024 reference episodes through `spatial_batch.py run --runner local` with --jobs 1 pinned to one
         core and with --jobs 8 pinned to eight (--cores, default the first eight this process may use), in
         alternated rounds; the speed-up must be at least 6x and the merged files byte-identical. Beside it
         the machine's own ceiling: the episodes in one batch per core as bare `run-batch` processes, one
         after another on the one core and all together on the eight (no plan, pool or merge on the clock).
timeline: one run of the scaling part's episodes on the eight cores with timestamps around the tool's steps
         (the parent's start, plan, worker start and merge; per worker its pieces, idle time and first and
         last piece; the seals), printed as where the run's time goes against its ideal share.
Each figure is the median of the repeats; the bare episode's files are checked against the tool's."""
import argparse
import concurrent.futures
import hashlib
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
TOOLS = os.path.join(ROOT, "tools", "DadevudOzuru")
BATCH = os.path.join(TOOLS, "spatial_batch.py")
EXPERIMENTS = os.path.join(TOOLS, "spatial_experiments.py")
TASK = os.path.join(ROOT, "samples", "SpatialSample", "Tasks", "Push.spatial.json")
EPISODES = 64
SEED = 7

# The bare episode: the recorded actions replayed through the binding, the files written as the recorder
# writes them, no controller and no checks.
BARE_EPISODE = r'''
import json, os, sys
sys.path.insert(0, sys.argv[1])
from svtools import spatial
library_path, task_path, recorded, folder, runtime = sys.argv[2:7]
with open(task_path, "rb") as stream:
    task_bytes = stream.read()
import hashlib
task = json.loads(task_bytes)
task_sha256 = hashlib.sha256(task_bytes).hexdigest()
with open(recorded) as stream:
    episode_in = json.load(stream)
actions = episode_in["actions"]
def body(s):
    return {"id": int(s.id), "position": [float(v) for v in s.position], "rotation": [float(v) for v in s.rotation],
            "velocity": [float(v) for v in s.linear_velocity]}
def frame(sim, tick, reward, done):
    return {"tick": int(tick), "hash": "%016x" % sim.telemetry().state_hash, "reward": float(reward),
            "done": bool(done), "entities": [body(s) for s in sim.entities()]}
library = spatial.SpatialLibrary(library_path)
with library.simulation(task_path) as sim:
    sim.reset(int(episode_in["seed"]))
    frames = [frame(sim, 0, 0.0, False)]
    for action in actions:
        sim.apply_impulse(action["entity_id"], *action["impulse"])
        feedback = sim.step(1)
        frames.append(frame(sim, feedback.tick, feedback.reward, feedback.done))
summary = {key: episode_in[key] for key in ("success", "ticks", "reward", "termination", "error") if key in episode_in}
controller, seed = episode_in["controller"], episode_in["seed"]
trajectory = dict(summary, version=1, controller=controller, seed=seed, scene=task, task_sha256=task_sha256,
                  frames=frames, actions=actions, runtime_sha256=runtime)
episode = dict(summary, version=1, controller=controller, seed=seed, task=task, task_sha256=task_sha256,
               actions=actions, hashes=[[f["tick"], f["hash"]] for f in frames], runtime_sha256=runtime)
for name, value in (("trajectory", trajectory), ("episode", episode)):
    path = os.path.join(folder, "%s-%s-%s.json" % (name, controller, seed))
    with open(path, "wb") as stream:
        stream.write((json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False,
                                 allow_nan=False) + "\n").encode("utf-8"))
'''


def sha256_of(path):
    import hashlib
    with open(path, "rb") as stream:
        return hashlib.sha256(stream.read()).hexdigest()


def timed(function):
    started = time.perf_counter()
    function()
    return time.perf_counter() - started


def check(command, **options):
    answer = subprocess.run(command, capture_output=True, text=True, **options)
    if answer.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(command), answer.stderr))
    return answer


def plan_arguments(library, out):
    return ["--library", library, "--task", TASK, "--controller", "reference", "--seed", "1",
            "--episodes", str(EPISODES), "--batch-size", str(EPISODES // 2), "--output", out]


def batch_pair(library, scratch, repeat):
    ours = os.path.join(scratch, "ours-%d" % repeat)
    ours_time = timed(lambda: check([sys.executable, BATCH, "run", "--runner", "local", "--jobs", "2"]
                                    + plan_arguments(library, ours)))
    bare = os.path.join(scratch, "bare-%d" % repeat)
    check([sys.executable, BATCH, "plan"] + plan_arguments(library, bare))

    def two_processes():
        children = [subprocess.Popen([sys.executable, BATCH, "run-batch", bare, "--index", str(i)],
                                     stdout=subprocess.DEVNULL) for i in (0, 1)]
        if any(child.wait() != 0 for child in children):
            sys.exit("failed: bare run-batch")

    bare_time = timed(two_processes)
    shutil.rmtree(ours)
    shutil.rmtree(bare)
    return ours_time, bare_time


def episode_pair(library, scratch, repeat):
    ours = os.path.join(scratch, "run-%d" % repeat)
    ours_time = timed(lambda: check([sys.executable, EXPERIMENTS, "--library", library, "--output", ours,
                                     "--seed", str(SEED), "--count", "1", "--task-name", "Push", "--task", TASK,
                                     "--controller", "reference"]))
    bare = os.path.join(scratch, "bare-episode-%d" % repeat)
    os.makedirs(bare)
    recorded = os.path.join(ours, "episode-reference-%d.json" % SEED)
    task_copy = os.path.join(ours, "task.spatial.json")
    bare_time = timed(lambda: check([sys.executable, "-c", BARE_EPISODE, TOOLS, library, task_copy, recorded, bare,
                                     sha256_of(library)]))
    for name in ("trajectory-reference-%d.json" % SEED, "episode-reference-%d.json" % SEED):
        if sha256_of(os.path.join(ours, name)) != sha256_of(os.path.join(bare, name)):
            sys.exit("the bare episode wrote other bytes than the tool for %s" % name)
    shutil.rmtree(ours)
    shutil.rmtree(bare)
    return ours_time, bare_time


def parse_cores(text):
    cores = []
    for part in text.split(","):
        first, _, last = part.partition("-")
        cores.extend(range(int(first), int(last or first) + 1))
    return cores


def merged_digest(out):
    """One digest over the merged files a run leaves (results, summary and every episode file by name)."""
    digest = hashlib.sha256()
    names = ["results.jsonl", "summary.json"] + ["episodes/" + n for n in sorted(os.listdir(os.path.join(out, "episodes")))]
    for name in names:
        digest.update(name.encode("utf-8") + b"\0")
        with open(os.path.join(out, name), "rb") as stream:
            digest.update(stream.read())
    return digest.hexdigest()


# Runs the batch tool with a timestamp around each named step, one JSON line per step into a log file
# (process, step, start, end, batch); workers are forked from the tool's process, so they log too.
TIMELINE = r'''
import functools, json, os, sys, time
started = time.time()
log, tools = sys.argv[1], sys.argv[2]
sys.path.insert(0, tools)
import spatial_batch
def note(step, begin, end, batch=None):
    with open(log, "a") as stream:
        stream.write(json.dumps([os.getpid(), step, begin, end, batch]) + "\n")
def timed(name, batch_argument=None):
    original = getattr(spatial_batch, name)
    @functools.wraps(original)
    def wrapper(*arguments, **options):
        begin = time.time()
        try:
            return original(*arguments, **options)
        finally:
            note(name, begin, time.time(), None if batch_argument is None else arguments[batch_argument])
    setattr(spatial_batch, name, wrapper)
for name, batch_argument in (("make_plan", None), ("write_plan", None), ("merge", None), ("_record_piece", 1),
                             ("seal_shard", 2), ("_start_worker", None)):
    timed(name, batch_argument)
note("imports", started, time.time())
status = spatial_batch.main(sys.argv[3:])
note("done", time.time(), time.time())
sys.exit(status)
'''


def timeline(library, scratch, cores, episodes, batch_size):
    """Where one run's time goes: the tool on `cores` with TIMELINE's timestamps, beside the ideal share of
    the episodes' own time (their sum over the workers)."""
    log = os.path.join(scratch, "timeline.jsonl")
    out = os.path.join(scratch, "timeline")
    command = pinned(cores, [sys.executable, "-c", TIMELINE, log, TOOLS, "run", "--runner", "local",
                             "--jobs", str(len(cores)), "--library", library, "--task", TASK, "--controller",
                             "reference", "--seed", "1", "--episodes", str(episodes), "--batch-size",
                             str(batch_size), "--output", out])
    launched = time.time()
    check(command)
    ended = time.time()
    shutil.rmtree(out)
    with open(log) as stream:
        rows = [json.loads(line) for line in stream]
    os.unlink(log)
    ms = lambda seconds: seconds * 1000.0  # noqa: E731

    def of(step, process=None):
        return [row for row in rows if row[1] == step and (process is None or row[0] == process)]

    pieces = of("_record_piece")
    workers = sorted({row[0] for row in pieces})
    busy = sum(row[3] - row[2] for row in pieces)
    first_piece = min(row[2] for row in pieces)
    last_piece = max(row[3] for row in pieces)
    print("timeline  %d episodes  %d workers on cores %s  wall %.1f ms" % (episodes, len(workers), ",".join(
        str(c) for c in cores), ms(ended - launched)))
    steps = [("interpreter start and imports", launched, of("imports")[0][3]),
             ("workers' set-up (first begins, last ends)", min(row[2] for row in of("_start_worker")),
              max(row[3] for row in of("_start_worker"))),
             ("plan (digests, task copy, batch.json)", of("make_plan")[0][2], of("write_plan")[0][3]),
             ("plan written to first piece", of("write_plan")[0][3], first_piece),
             ("pieces, first start to last end", first_piece, last_piece),
             ("last piece to last seal", last_piece, max(row[3] for row in of("seal_shard"))),
             ("merge", of("merge")[0][2], of("merge")[0][3]),
             ("merge end to exit", of("merge")[0][3], ended)]
    for name, begin, end in steps:
        print("timeline    %-40s %8.1f ms  (at %8.1f ms)" % (name, ms(end - begin), ms(begin - launched)))
    ends = [max(row[3] for row in of("_record_piece", worker)) for worker in workers]
    print("timeline    pieces %d, busy %.1f ms a worker, workers' last ends within %.1f ms, outside the pieces %.1f ms"
          % (len(pieces), ms(busy / len(workers)), ms(max(ends) - min(ends)),
             ms((ended - launched) - (last_piece - first_piece))))
    for worker in workers:
        own = sorted(of("_record_piece", worker), key=lambda row: row[2])
        worked = sum(row[3] - row[2] for row in own)
        print("timeline    worker %-8d pieces %3d  busy %8.1f ms  idle between %6.1f ms  first %7.1f  last end %8.1f"
              % (worker, len(own), ms(worked), ms(own[-1][3] - own[0][2] - worked), ms(own[0][2] - launched),
                 ms(own[-1][3] - launched)))
    seals = of("seal_shard")
    print("timeline    seals %d, mean %.1f ms, in the parent's threads" % (len(seals), ms(sum(
        row[3] - row[2] for row in seals) / len(seals))))


def pinned(cores, command):
    return ["taskset", "-c", ",".join(str(c) for c in cores)] + command


def scaling_round(library, scratch, repeat, cores, episodes, batch_size):
    """(one-core tool, eight-core tool, one-core bare, eight-core bare) seconds and the tool runs' digests."""
    arguments = ["--library", library, "--task", TASK, "--controller", "reference", "--seed", "1",
                 "--episodes", str(episodes), "--batch-size", str(batch_size)]
    times, digests = [], []
    for jobs, use in ((1, cores[:1]), (len(cores), cores)):
        out = os.path.join(scratch, "scale-%d-%d" % (jobs, repeat))
        times.append(timed(lambda: check(pinned(use, [sys.executable, BATCH, "run", "--runner", "local",
                                                      "--jobs", str(jobs)] + arguments + ["--output", out]))))
        digests.append(merged_digest(out))
        shutil.rmtree(out)
    # The bare runs cut the episodes into one batch per core, so each core starts one interpreter.
    bare = os.path.join(scratch, "scale-bare-%d" % repeat)
    batches = len(cores)
    check([sys.executable, BATCH, "plan"] + arguments[:-1] + [str(-(-episodes // batches)), "--output", bare])

    def one_by_one():
        for index in range(batches):
            check(pinned(cores[:1], [sys.executable, BATCH, "run-batch", bare, "--index", str(index)]))

    def together():
        # As many bare processes at a time as there are cores, a new one as soon as one ends.
        with concurrent.futures.ThreadPoolExecutor(max_workers=len(cores)) as threads:
            list(threads.map(lambda index: check(pinned(cores, [sys.executable, BATCH, "run-batch", bare,
                                                                "--index", str(index)])), range(batches)))

    for run in (one_by_one, together):
        shutil.rmtree(os.path.join(bare, "shards"))
        os.makedirs(os.path.join(bare, "shards"))
        times.append(timed(run))
    shutil.rmtree(bare)
    return times, digests


def report_scaling(rounds, cores, episodes, budget=6.0):
    one, many, bare_one, bare_many = (statistics.median(r[0][i] for r in rounds) for i in range(4))
    digests = {d for r in rounds for d in r[1]}
    speed_up, ceiling = one / many, bare_one / bare_many
    within = speed_up >= budget and len(digests) == 1
    print("scaling  %d episodes  1 core %8.1f ms  %d cores %8.1f ms  speed-up %.2fx  (%s budget %.2fx)"
          % (episodes, one * 1000, len(cores), many * 1000, speed_up, "within" if within else "OVER", budget))
    print("scaling  bare run-batch  1 core %8.1f ms  %d cores %8.1f ms  speed-up %.2fx  (the machine's ceiling)"
          % (bare_one * 1000, len(cores), bare_many * 1000, ceiling))
    print("scaling  merged files %s" % ("byte-identical across worker counts" if len(digests) == 1
                                        else "DIFFER across worker counts"))
    return within


def report(name, pairs, budget, target=None):
    ours = statistics.median(p[0] for p in pairs)
    bare = statistics.median(p[1] for p in pairs)
    ratio = ours / bare
    verdict = "within" if ratio <= budget else "OVER"
    extra = "" if target is None else ", target %.2fx" % target
    print("%-8s ours %8.1f ms  bare %8.1f ms  ratio %.3fx  (%s budget %.2fx%s)"
          % (name, ours * 1000, bare * 1000, ratio, verdict, budget, extra))
    return ratio <= budget


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("library")
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--parts", default="batch,episode,scaling",
                        help="comma-separated: batch, episode, scaling, timeline")
    parser.add_argument("--cores", help="the eight cores of the scaling part, as taskset takes them (4-11)")
    parser.add_argument("--scaling-repeats", type=int, default=3)
    parser.add_argument("--scaling-episodes", type=int, default=1024)
    parser.add_argument("--scaling-batch-size", type=int, default=16)
    arguments = parser.parse_args()
    parts = set(arguments.parts.split(","))
    library = os.path.abspath(arguments.library)
    scratch = tempfile.mkdtemp(prefix="spatial-batch-bench-")
    within = True
    try:
        if "batch" in parts:
            batch = [batch_pair(library, scratch, r) for r in range(arguments.repeats)]
            within = report("batch", batch, 1.15) and within
        if "episode" in parts and os.path.isfile(EXPERIMENTS):
            episode = [episode_pair(library, scratch, r) for r in range(arguments.repeats)]
            within = report("episode", episode, 1.5, 1.2) and within
        elif "episode" in parts:
            print("episode  skipped: %s is missing" % EXPERIMENTS)
        if parts & {"scaling", "timeline"}:
            cores = parse_cores(arguments.cores) if arguments.cores else sorted(os.sched_getaffinity(0))[:8]
        if "scaling" in parts:
            if len(cores) < 2:
                print("scaling  skipped: fewer than two cores to run on")
            else:
                rounds = [scaling_round(library, scratch, r, cores, arguments.scaling_episodes,
                                        arguments.scaling_batch_size) for r in range(arguments.scaling_repeats)]
                within = report_scaling(rounds, cores, arguments.scaling_episodes) and within
        if "timeline" in parts:
            timeline(library, scratch, cores, arguments.scaling_episodes, arguments.scaling_batch_size)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return 0 if within else 1


if __name__ == "__main__":
    sys.exit(main())
