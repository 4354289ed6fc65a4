#!/usr/bin/env python3
"""Episode batches: one plan of N episodes cut into K batches, run on this machine's cores or as a Slurm job
array, and merged into one result that is byte for byte the same whichever way the batches ran.

    plan       writes <out>/batch.json (and a copy of the task) for N episodes in batches of B
    run-batch  records the episodes of batch i into <out>/shards/<i>/
    merge      checks every shard against the plan and writes results.jsonl, summary.json and the episodes
    run        plan, every batch on a runner ("local" or "slurm"), merge
    status     done and total shards

Only timing.json (per shard), the Slurm logs and an archived run.json hold times, hosts or paths; every
other file a batch writes depends on the plan alone. Standard library only.
"""
import argparse
import concurrent.futures
import datetime
import hashlib
import json
import multiprocessing
import os
import shutil
import socket
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from svtools import contract, documents, report  # noqa: E402

TOOL = "batch"
PLAN_FILE = "batch.json"
PLAN_VERSION = 1
SHARD_FILE = "shard.json"
TASK_COPY = "task.spatial.json"
BATCH_CONTROLLERS = ("reference", "policy")
MAX_SEED = 2 ** 64 - 1
ARCHIVE_RUN_EPISODES = 24
EXIT_REFUSED = 1

# Trial keys that carry times; they go to timing.json and the archive, never into results.jsonl.
TIMED_KEYS = ("elapsed_ms", "decision_median_ms")


class Refused(Exception):
    """A check of the plan or its shards failed: status 1 with the failure line."""


def sha256_of_file(path, sync=False):
    """The file's SHA-256; `sync` also flushes the file to disk through the same descriptor."""
    # Unbuffered and whole: one read sized by the file, where chunked reads allocate a large block per call.
    with open(path, "rb", buffering=0) as stream:
        digest = hashlib.sha256(stream.readall()).hexdigest()
        if sync:
            os.fsync(stream.fileno())
    return digest


# Digests this process has taken, by path, with the identity of the file they were taken of: a file whose
# device, inode, size and change and modification times are unchanged is not read again (a worker checks the
# same library for every piece of a run). Only a file last changed SETTLED_NS before the check is remembered,
# so a later change cannot fall within the same timestamp tick and leave the identity as it was.
SETTLED_NS = 1_000_000_000
_checked_digests = {}


def _file_identity(status):
    return (status.st_dev, status.st_ino, status.st_size, status.st_mtime_ns, status.st_ctime_ns)


def checked_sha256(path):
    """The file's SHA-256, read again only when the file's identity changed since this process last read it."""
    checked_at = time.time_ns()
    identity = _file_identity(os.stat(path))
    known = _checked_digests.get(path)
    if known is not None and known[0] == identity:
        return known[1]
    digest = sha256_of_file(path)
    if _file_identity(os.stat(path)) == identity and identity[4] < checked_at - SETTLED_NS:
        _checked_digests[path] = (identity, digest)
    else:
        _checked_digests.pop(path, None)
    return digest


def file_matches(path, digest):
    """Whether `path` is a file with the SHA-256 `digest`."""
    try:
        return os.path.isfile(path) and checked_sha256(path) == digest
    except OSError:
        return False


def sync_path(path):
    """Flushes a file or a folder's entries to disk."""
    descriptor = os.open(path, os.O_RDONLY)
    try:
        os.fsync(descriptor)
    finally:
        os.close(descriptor)


def _writeback_starter():
    """Linux's sync_file_range, typed, or None: it starts writing a file's pages to disk without waiting."""
    try:
        import ctypes

        function = ctypes.CDLL(None, use_errno=True).sync_file_range
    except (ImportError, OSError, AttributeError):
        return None
    function.argtypes = [ctypes.c_int, ctypes.c_int64, ctypes.c_int64, ctypes.c_uint]
    function.restype = ctypes.c_int
    return function


_start_writeback = None
SYNC_FILE_RANGE_WRITE = 2


def start_writeback(path):
    """Starts writing `path`'s pages to disk (a hint: durability still comes from the seal's flush)."""
    global _start_writeback
    if _start_writeback is None:
        _start_writeback = _writeback_starter() or (lambda *_: 0)
    try:
        descriptor = os.open(path, os.O_RDONLY)
    except OSError:
        return
    try:
        _start_writeback(descriptor, 0, 0, SYNC_FILE_RANGE_WRITE)
    finally:
        os.close(descriptor)


# glibc's mallopt parameters: keep up to this much freed memory at the heap's top, and serve requests up to
# this size from the heap rather than from a mapping of their own.
M_TRIM_THRESHOLD, M_MMAP_THRESHOLD = -1, -3
KEPT_HEAP_BYTES, HEAP_REQUEST_BYTES = 256 << 20, 32 << 20


def keep_freed_memory():
    """Makes this process keep the memory an episode frees for the next one. By default glibc hands a
    simulation's large buffers back to the kernel when it ends and the next one faults them in again page
    by page, zeroed: about 2,000 page faults an episode, a third of its time. No-op off glibc."""
    try:
        import ctypes

        mallopt = ctypes.CDLL(None).mallopt
    except (ImportError, OSError, AttributeError):
        return
    mallopt.argtypes = [ctypes.c_int, ctypes.c_int]
    mallopt.restype = ctypes.c_int
    mallopt(M_MMAP_THRESHOLD, HEAP_REQUEST_BYTES)
    mallopt(M_TRIM_THRESHOLD, KEPT_HEAP_BYTES)


def hidden_suffix():
    """A random part for temporary folder names (uuid loads only where a run folder needs one)."""
    return os.urandom(16).hex()


def canonical_json(value):
    return json.dumps(value, indent=2, sort_keys=True, ensure_ascii=False, allow_nan=False) + "\n"


def line_json(value):
    return json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False, allow_nan=False) + "\n"


# ---------------------------------------------------------------------------------------------------------
# The plan


def parse_seed(text):
    if not isinstance(text, str) or not text.isdigit() or not text.isascii():
        raise contract.ToolFailure("--seed %r is not an unsigned decimal number" % text)
    value = int(text)
    if value > MAX_SEED:
        raise contract.ToolFailure("--seed %s is larger than 18446744073709551615" % text)
    return value


def make_plan(task, library, controllers, first_seed, episodes, batch_size, policy=None, task_name=None):
    """The plan document (without its own digest). Seeds run from `first_seed` for every controller in
    turn, so `episodes` must be a multiple of the controller count."""
    for controller in controllers:
        if controller not in BATCH_CONTROLLERS:
            raise contract.ToolFailure("batches take the reference and policy controllers, not %s" % controller)
    if not controllers:
        raise contract.ToolFailure("give at least one --controller")
    if episodes < 1:
        raise contract.ToolFailure("--episodes must be at least 1")
    if batch_size < 1:
        raise contract.ToolFailure("--batch-size must be at least 1")
    if episodes % len(controllers):
        raise contract.ToolFailure("--episodes %d is not a multiple of the %d controllers" % (episodes, len(controllers)))
    per_controller = episodes // len(controllers)
    if first_seed + per_controller - 1 > MAX_SEED:
        raise contract.ToolFailure("seeds from %d for %d episodes pass 18446744073709551615" % (first_seed, per_controller))
    if "policy" in controllers and not policy:
        raise contract.ToolFailure("the policy controller needs --policy")
    for what, path in (("task", task), ("library", library), ("policy", policy)):
        if path is not None and not os.path.isfile(path):
            raise contract.ToolFailure("--%s %s is not a file" % (what, path))
    plan = {
        "version": PLAN_VERSION,
        "task_name": task_name or default_task_name(task),
        "task": os.path.abspath(task),
        "task_sha256": sha256_of_file(task),
        "library": os.path.abspath(library),
        "library_sha256": sha256_of_file(library),
        "controllers": list(controllers),
        "first_seed": str(first_seed),
        "episodes": episodes,
        "batch_size": batch_size,
        "batches": -(-episodes // batch_size),
    }
    if policy:
        plan["policy"] = os.path.abspath(policy)
        plan["policy_sha256"] = sha256_of_file(policy)
    return plan


def default_task_name(task):
    name = os.path.basename(task)
    for suffix in (".spatial.json", ".json"):
        if name.endswith(suffix):
            return name[: -len(suffix)] or name
    return name


def plan_digest(plan):
    body = {key: value for key, value in plan.items() if key != "plan_sha256"}
    return hashlib.sha256(canonical_json(body).encode("utf-8")).hexdigest()


def batch_episodes(plan, index):
    """(controller, seed) of the episodes of batch `index`: its slice of every episode of the plan in
    controller order, then seed."""
    size = plan["batch_size"]
    first, controllers = int(plan["first_seed"]), plan["controllers"]
    per_controller = plan["episodes"] // len(controllers)
    return [(controllers[n // per_controller], first + n % per_controller)
            for n in range(max(0, index * size), min((index + 1) * size, plan["episodes"]))]


def write_plan(out, plan):
    os.makedirs(os.path.join(out, "shards"), exist_ok=True)
    shutil.copyfile(plan["task"], os.path.join(out, TASK_COPY))
    if sha256_of_file(os.path.join(out, TASK_COPY)) != plan["task_sha256"]:
        raise contract.ToolFailure("the task %s changed while it was copied" % plan["task"])
    plan = dict(plan, plan_sha256=plan_digest(plan))
    report.write_text(os.path.join(out, PLAN_FILE), canonical_json(plan))
    return plan


def load_plan(out):
    """The plan of `out`, checked: its own digest, its task copy and library against their digests.
    Refused (status 1) when any differs, so an edited plan or task never runs or merges."""
    path = os.path.join(out, PLAN_FILE)
    try:
        with open(path, "rb") as stream:
            plan = documents.loads(stream.read().decode("utf-8"), "the plan %s" % path)
    except FileNotFoundError:
        raise Refused("no plan at %s" % path) from None
    except documents.TooDeep as error:
        raise Refused(str(error)) from None
    except (UnicodeDecodeError, ValueError):
        raise Refused("the plan %s is not valid JSON" % path) from None
    required = ("version", "task_sha256", "library", "library_sha256", "controllers", "first_seed", "episodes",
                "batch_size", "batches", "plan_sha256")
    if not isinstance(plan, dict) or any(key not in plan for key in required):
        raise Refused("the plan %s is incomplete" % path)
    if plan["version"] != PLAN_VERSION:
        raise Refused("the plan %s has version %r" % (path, plan["version"]))
    if plan_digest(plan) != plan["plan_sha256"]:
        raise Refused("the plan %s was edited: its digest does not match" % path)
    task_copy = os.path.join(out, TASK_COPY)
    if not file_matches(task_copy, plan["task_sha256"]):
        raise Refused("the task %s does not match the plan's task digest" % task_copy)
    if not file_matches(plan["library"], plan["library_sha256"]):
        raise Refused("the library %s does not match the plan's library digest" % plan["library"])
    if "policy" in plan and not file_matches(plan["policy"], plan.get("policy_sha256")):
        raise Refused("the policy %s does not match the plan's policy digest" % plan["policy"])
    return plan


# ---------------------------------------------------------------------------------------------------------
# Shards


def shard_folder(out, index):
    return os.path.join(out, "shards", str(index))


def read_shard(out, plan, index, identities=None, contents=None):
    """The shard document of batch `index` when that shard is complete and belongs to this plan, else None.
    It reads every file of the shard for its digest, so a shard a crash left half on disk is not complete.
    `identities`, a dict, receives each file's (device, inode) as it was read; `contents`, a dict, the bytes
    of those of its names that it holds as keys."""
    folder = shard_folder(out, index)
    try:
        with open(os.path.join(folder, SHARD_FILE), "rb") as stream:
            shard = documents.loads(stream.read().decode("utf-8"), SHARD_FILE)
    except (OSError, UnicodeDecodeError, ValueError):
        return None
    if not isinstance(shard, dict) or shard.get("plan_sha256") != plan["plan_sha256"] or shard.get("index") != index:
        return None
    files = shard.get("files")
    if not isinstance(files, dict):
        return None
    for name, digest in files.items():
        path = os.path.join(folder, name)
        if os.sep in name or not os.path.isfile(path):
            return None
        with open(path, "rb", buffering=0) as stream:
            data = stream.readall()
            if hashlib.sha256(data).hexdigest() != digest:
                return None
            if contents is not None and name in contents:
                contents[name] = data
            if identities is not None:
                status = os.fstat(stream.fileno())
                identities[name] = (status.st_dev, status.st_ino)
    return shard


def is_artifact(name):
    """Whether a shard's file goes into the merged episodes folder."""
    return name.startswith(("episode-", "trajectory-"))


def stage_artifacts(out, index, staged):
    """Links the published shard `index`'s episode files into the folder `staged`, for a merge that checks
    them (see merge); False when one cannot be linked."""
    folder = shard_folder(out, index)
    try:
        for name in os.listdir(folder):
            if is_artifact(name):
                os.link(os.path.join(folder, name), os.path.join(staged, name))
    except OSError:
        return False
    return True


# The libraries this process has loaded, by path: a worker records every piece it is given with one.
_loaded_libraries = {}


def _library_of(plan):
    from svtools.spatial import SpatialLibrary

    library = _loaded_libraries.get(plan["library"])
    if library is None:
        library = _loaded_libraries[plan["library"]] = SpatialLibrary(plan["library"])
    return library


def record_episodes(plan, out, index, start, stop, folder):
    """Records episodes `start` to `stop` of batch `index` into `folder`; per episode its result (without
    times), its timing and the SHA-256 of the files it wrote, by name."""
    from svtools import episodes as recorder

    library = _library_of(plan)
    recorded = []
    for controller, seed in batch_episodes(plan, index)[start:stop]:
        # Flushed to disk together when the shard is sealed (seal_shard), not one by one.
        recording = recorder.record_episode(
            library, os.path.join(out, TASK_COPY), controller, seed, folder, policy_path=plan.get("policy"),
            runtime_sha256=plan["library_sha256"], sync=False)
        trial = recording.trial
        timing = {"controller": controller, "seed": str(seed), "elapsed_ms": recording.elapsed_ms}
        for key in TIMED_KEYS[1:]:
            if key in trial:
                timing[key] = trial[key]
        files = {}
        for key, data in (("trajectory", recording.trajectory_bytes), ("episode", recording.episode_bytes)):
            if data is not None:
                files[trial[key]] = hashlib.sha256(data).hexdigest()
                # Written out while the batch goes on, so sealing it waits on little but the journal.
                start_writeback(os.path.join(folder, trial[key]))
        recorded.append(({key: value for key, value in trial.items() if key not in TIMED_KEYS}, timing, files))
    return recorded


def seal_shard(out, plan, index, temporary, recorded):
    """Writes results.jsonl, timing.json and shard.json of the episodes `recorded` into `temporary` and
    publishes it as shard `index`. Every file is on disk before the shard file that names its digest, and the
    folder's entries before its rename."""
    results_bytes = "".join(line_json(result) for result, _, _ in recorded).encode("utf-8")
    report.write_bytes(os.path.join(temporary, "results.jsonl"), results_bytes, sync=False)
    report.write_bytes(os.path.join(temporary, "timing.json"), canonical_json({
        "host": socket.gethostname(), "index": index, "episodes": [timing for _, timing, _ in recorded],
        "finished_at": datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="seconds")}).encode("utf-8"),
        sync=False)
    written = {"results.jsonl": hashlib.sha256(results_bytes).hexdigest()}
    for _, _, files in recorded:
        written.update(files)
    files = {}
    for name in sorted(os.listdir(temporary)):
        if name == "timing.json" or name.startswith("."):
            continue
        path = os.path.join(temporary, name)
        if name in written:
            sync_path(path)
            files[name] = written[name]
        else:
            files[name] = sha256_of_file(path, sync=True)
    sync_path(os.path.join(temporary, "timing.json"))
    report.write_json(os.path.join(temporary, SHARD_FILE),
                      {"index": index, "plan_sha256": plan["plan_sha256"], "files": files})
    sync_path(temporary)
    publish_folder(temporary, shard_folder(out, index), lambda: read_shard(out, plan, index) is not None)


def temporary_shard(out, index):
    # Random as well: a lost node's task may still be writing beside its requeued copy, and two nodes (or
    # containers) can share a host name and a pid.
    return os.path.join(out, "shards", ".tmp-%d-%s-%d-%s" % (index, socket.gethostname(), os.getpid(),
                                                            hidden_suffix()))


def run_batch(out, index):
    """Makes shard `index` complete. A complete shard is left alone; anything else there (a shard of another
    plan, one a killed task left behind) is replaced. Returns True when it recorded, False when skipped."""
    out = os.path.abspath(out)
    plan = load_plan(out)
    if not isinstance(index, int) or not 0 <= index < plan["batches"]:
        raise contract.ToolFailure("--index %r is outside 0 to %d" % (index, plan["batches"] - 1))
    if read_shard(out, plan, index) is not None:
        return False
    keep_freed_memory()
    temporary = temporary_shard(out, index)
    shutil.rmtree(temporary, ignore_errors=True)
    os.makedirs(temporary)
    try:
        seal_shard(out, plan, index, temporary, record_episodes(plan, out, index, 0, None, temporary))
    finally:
        shutil.rmtree(temporary, ignore_errors=True)
    return True


def publish_folder(temporary, final, final_is_good):
    """Renames `temporary` to `final`. Whatever sits at `final` and is not good is moved aside first; when a
    good one appears meanwhile (a duplicate task won), ours is dropped."""
    for _ in range(3):
        try:
            os.rename(temporary, final)
            return
        except OSError:
            if final_is_good():
                return
            aside = "%s.stale-%s" % (final, hidden_suffix())
            try:
                os.rename(final, aside)
            except FileNotFoundError:
                continue
            shutil.rmtree(aside, ignore_errors=True)
    raise contract.ToolFailure("cannot publish %s" % final)


def shard_status(out, plan):
    return [index for index in range(plan["batches"]) if read_shard(out, plan, index) is not None]


# ---------------------------------------------------------------------------------------------------------
# Merge


def summarize(plan, results):
    controllers = {}
    for controller in plan["controllers"]:
        trials = [result for result in results if result.get("controller") == controller]
        successes = sum(1 for trial in trials if trial.get("success") is True)
        rewards = [trial["reward"] for trial in trials if isinstance(trial.get("reward"), (int, float))]
        ticks = [trial["ticks"] for trial in trials if isinstance(trial.get("ticks"), int)]
        controllers[controller] = {
            "episodes": len(trials),
            "successes": successes,
            "errors": sum(1 for trial in trials if trial.get("error")),
            "success_rate": successes / len(trials) if trials else 0.0,
            "mean_reward": sum(rewards) / len(rewards) if rewards else None,
            "mean_ticks": sum(ticks) / len(ticks) if ticks else None,
        }
    summary = {
        "version": 1,
        "task_name": plan["task_name"],
        "task_sha256": plan["task_sha256"],
        "library_sha256": plan["library_sha256"],
        "first_seed": plan["first_seed"],
        "episodes": len(results),
        "controllers": controllers,
    }
    if "policy_sha256" in plan:
        summary["policy_sha256"] = plan["policy_sha256"]
    return summary


def link_or_copy(source, target):
    # Published files are never written again (reports replace, never rewrite), so sharing them is safe.
    try:
        os.link(source, target)
    except OSError:
        shutil.copyfile(source, target)


def read_results(data):
    """The trials of a shard's results.jsonl bytes."""
    return [documents.loads(line, "results.jsonl") for line in data.decode("utf-8").splitlines() if line.strip()]


def read_timings(folder, count):
    """The timings of a shard's timing.json, or `count` empty ones when it cannot be read."""
    try:
        with open(os.path.join(folder, "timing.json"), "rb") as stream:
            return documents.loads(stream.read().decode("utf-8"), "timing.json").get("episodes", [])
    except (OSError, ValueError, AttributeError):
        return [{} for _ in range(count)]


def _inode_of(path):
    status = os.stat(path)
    return status.st_dev, status.st_ino


def _read_shard_of(job):
    """A merge's check of one shard, as a pool worker runs it: the shard document (None when incomplete),
    whether the staged links are its files, and its trials, their merged bytes and timings read from the
    bytes the check hashed (None when they do not parse: the merge then reads them itself)."""
    out, plan, index, staged = job
    identities, contents = ({} if staged is not None else None), {"results.jsonl": None}
    shard = read_shard(out, plan, index, identities, contents)
    if shard is None:
        return None, False, None
    linked = False
    if staged is not None:
        try:
            linked = all(_inode_of(os.path.join(staged, name)) == identity
                         for name, identity in identities.items() if is_artifact(name))
        except OSError:
            pass
    try:
        results = read_results(contents["results.jsonl"])
        parsed = (results, "".join(line_json(result) for result in results).encode("utf-8"),
                  read_timings(shard_folder(out, index), len(results)))
    except (AttributeError, TypeError, ValueError):
        parsed = None
    return shard, linked, parsed


def merge(out, archive=None, plan=None, map_shards=map, staged=None):
    """Checks every shard and writes the merged files; returns (episode count, results digest). `plan`, when
    given, is the plan this process has just checked. `map_shards` maps the shard checks in order (a pool's
    map spreads them over its workers). `staged`, a folder of links to the shards' episode files made while
    the batches ran, becomes the episodes folder when every link is to a file the checks read, and nothing
    else is in it; otherwise the links are made here."""
    out = os.path.abspath(out)
    plan = plan or load_plan(out)
    for index in range(plan["batches"]):
        if not os.path.isdir(shard_folder(out, index)):
            raise Refused("batch %d of %d has no shard" % (index, plan["batches"]))
    checked = list(map_shards(_read_shard_of, [(out, plan, index, staged) for index in range(plan["batches"])]))
    shards = [shard for shard, _, _ in checked]
    for index, shard in enumerate(shards):
        if shard is None:
            raise Refused("batch %d of %d has a shard of another plan or an incomplete one" % (index, plan["batches"]))
    results, timings, artifacts, encoded = [], [], [], []
    for index in range(plan["batches"]):
        folder = shard_folder(out, index)
        parsed = checked[index][2]
        if parsed is None:
            with open(os.path.join(folder, "results.jsonl"), "rb") as stream:
                lines = read_results(stream.read())
            parsed = (lines, None, None)
        lines, lines_bytes, lines_timings = parsed
        expected = batch_episodes(plan, index)
        if [(line.get("controller"), line.get("seed")) for line in lines] != [(c, str(s)) for c, s in expected]:
            raise Refused("batch %d of %d holds other episodes than the plan's" % (index, plan["batches"]))
        results.extend(lines)
        encoded.append(lines_bytes)
        timings.extend(read_timings(folder, len(lines)) if lines_timings is None else lines_timings)
        artifacts.extend((folder, name) for name in sorted(shards[index]["files"]) if is_artifact(name))

    episodes = os.path.join(out, "episodes")
    if (staged is not None and all(linked for _, linked, _ in checked)
            and sorted(os.listdir(staged)) == sorted(name for _, name in artifacts)):
        publish_folder(staged, episodes, lambda: False)
    else:
        temporary = os.path.join(out, ".episodes-%s" % hidden_suffix())
        os.makedirs(temporary)
        try:
            for folder, name in artifacts:
                link_or_copy(os.path.join(folder, name), os.path.join(temporary, name))
            publish_folder(temporary, episodes, lambda: False)
        finally:
            shutil.rmtree(temporary, ignore_errors=True)
    if any(part is None for part in encoded):
        results_bytes = "".join(line_json(result) for result in results).encode("utf-8")
    else:
        results_bytes = b"".join(encoded)
    report.write_bytes(os.path.join(out, "results.jsonl"), results_bytes)
    report.write_json(os.path.join(out, "summary.json"), summarize(plan, results))
    for name in os.listdir(os.path.join(out, "shards")):
        if name.startswith(".tmp-"):
            shutil.rmtree(os.path.join(out, "shards", name), ignore_errors=True)
    if archive:
        archive_runs(out, plan, results, timings, archive)
    return len(results), hashlib.sha256(results_bytes).hexdigest()


def archive_runs(out, plan, results, timings, archive):
    """One run folder per 24 episodes below `archive` (the project's run folder), as the runs list reads them:
    a UUID folder with run.json, the task and the trials' episode files, each published by one rename."""
    import uuid

    os.makedirs(archive, exist_ok=True)
    created_at = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
    folders = []
    for start in range(0, len(results), ARCHIVE_RUN_EPISODES):
        run_id = str(uuid.uuid4()).upper()
        temporary = os.path.join(archive, ".%s.tmp" % run_id)
        os.makedirs(temporary)
        try:
            shutil.copyfile(os.path.join(out, TASK_COPY), os.path.join(temporary, TASK_COPY))
            cases = []
            for result, timing in zip(results[start:start + ARCHIVE_RUN_EPISODES],
                                      timings[start:start + ARCHIVE_RUN_EPISODES]):
                case = dict(result)
                case["elapsed_ms"] = round(float(timing.get("elapsed_ms", 0.0)), 3)
                for key in TIMED_KEYS[1:]:
                    if key in timing:
                        case[key] = timing[key]
                for key in ("trajectory", "episode"):
                    name = case.get(key)
                    if isinstance(name, str) and os.path.isfile(os.path.join(out, "episodes", name)):
                        shutil.copyfile(os.path.join(out, "episodes", name), os.path.join(temporary, name))
                cases.append(case)
            run = {"version": 1, "task_name": plan["task_name"], "created_at": created_at,
                   "task_sha256": plan["task_sha256"], "runtime_sha256": plan["library_sha256"], "cases": cases}
            if "policy_sha256" in plan:
                run["policy_sha256"] = plan["policy_sha256"]
            report.write_json(os.path.join(temporary, "run.json"), run)
            os.rename(temporary, os.path.join(archive, run_id))
        finally:
            shutil.rmtree(temporary, ignore_errors=True)
        folders.append(os.path.join(archive, run_id))
    return folders


# ---------------------------------------------------------------------------------------------------------
# Runners


class Runner:
    """Runs every batch of a planned folder. `execute` returns the tool's exit status."""

    def execute(self, out, plan, arguments):
        raise NotImplementedError


def _record_piece(out, index, start, stop, folder):
    """A worker's piece of a local run: the plan checked again (cheaply, see checked_sha256), then its
    episodes recorded with the worker's loaded library."""
    return record_episodes(load_plan(out), out, index, start, stop, folder)


def _seal_and_stage(out, plan, index, temporary, recorded, staged):
    seal_shard(out, plan, index, temporary, recorded)
    stage_artifacts(out, index, staged)


def _start_worker(library):
    from svtools import episodes  # noqa: F401 (in each worker, while the plan is written)

    keep_freed_memory()
    # Takes the library's digest while the plan is still being written, so the first piece's check is cheap.
    try:
        checked_sha256(library)
    except OSError:
        pass


def worker_pool(workers, initializer=None, initargs=()):
    """A pool of `workers` processes that a fork server starts. A worker forked from this process itself would
    inherit its threads' locks in whatever state they were (the sealing threads, a host's own threads, a
    library loaded here), and one taken at the wrong moment is never released in the child: a worker that
    never answers, and a parent that waits on its result forever."""
    return concurrent.futures.ProcessPoolExecutor(max_workers=workers, mp_context=multiprocessing.get_context(
        "forkserver"), initializer=initializer, initargs=initargs)


class LocalRunner(Runner):
    """The batches on `jobs` worker processes of this machine, then the merge.

    Workers record pieces of batches, a run of a batch's episodes each, sized to what is left of the run
    divided among twice the workers: whole batches at first, single episodes at the end, so the workers
    finish together. A batch whose pieces are all in is sealed by a thread of this process, so no worker waits
    on the disk."""

    SEAL_THREADS = 4

    def __init__(self, jobs):
        self.jobs = jobs
        self._pool = None
        self._workers = 0

    def start(self, library, episodes):
        """Starts the worker processes (they come up while the plan is written); `close` ends them."""
        if self._pool is None:
            self._workers = max(1, min(self.jobs, episodes))
            self._pool = worker_pool(self._workers, _start_worker, (os.path.abspath(library),))
            for _ in range(self._workers):
                self._pool.submit(int)  # starts every worker now rather than at the first pieces

    def close(self):
        if self._pool is not None:
            self._pool.shutdown()
            self._pool = None

    def execute(self, out, plan, arguments):
        total = plan["batches"]
        size, episodes = plan["batch_size"], plan["episodes"]
        sizes = [min(size, episodes - index * size) for index in range(total)]
        temporaries = {}
        # The merge's links, made as each shard is published; the merge checks them (see merge).
        staged = os.path.join(out, ".episodes-%s" % hidden_suffix())
        self.start(plan["library"], plan["episodes"])
        try:
            os.makedirs(staged)
            pool, workers = self._pool, self._workers
            with concurrent.futures.ThreadPoolExecutor(max_workers=self.SEAL_THREADS) as sealer:
                self._record_and_seal(out, plan, pool, sealer, workers, sizes, temporaries, staged)
            # The merge's digest checks read every episode file: on the idle workers rather than here alone.
            chunk = max(1, total // (4 * workers))
            count, digest = merge(out, arguments.archive, plan,
                                  lambda check, jobs: pool.map(check, jobs, chunksize=chunk), staged)
        finally:
            self.close()
            for temporary in list(temporaries.values()) + [staged]:
                shutil.rmtree(temporary, ignore_errors=True)
        print("merged %d episodes results %s" % (count, digest), flush=True)
        return contract.EXIT_COMPLETE

    @staticmethod
    def _record_and_seal(out, plan, pool, sealer, workers, sizes, temporaries, staged):
        total = len(sizes)
        unsubmitted = sum(sizes)
        left = list(sizes)
        recorded = {}
        cursor = [0, 0]  # batch, episode in that batch
        futures = {}
        pieces_in_flight = 0
        try:
            while True:
                while cursor[0] < total and pieces_in_flight < 2 * workers:
                    index, start = cursor
                    if start == 0:
                        # A batch's folder is made when its first piece goes out, not all of them before any.
                        if read_shard(out, plan, index) is not None:
                            print("batch %d/%d done" % (index + 1, total), flush=True)
                            unsubmitted -= sizes[index]
                            cursor[:] = [index + 1, 0]
                            continue
                        temporaries[index] = temporary_shard(out, index)
                        shutil.rmtree(temporaries[index], ignore_errors=True)
                        os.makedirs(temporaries[index])
                        recorded[index] = {}
                    stop = min(sizes[index], start + max(1, -(-unsubmitted // (2 * workers))))
                    futures[pool.submit(_record_piece, out, index, start, stop, temporaries[index])] = (index, start)
                    pieces_in_flight += 1
                    unsubmitted -= stop - start
                    cursor[:] = [index + 1, 0] if stop == sizes[index] else [index, stop]
                if not futures:
                    return
                done, _ = concurrent.futures.wait(futures, return_when=concurrent.futures.FIRST_COMPLETED)
                for future in done:
                    index, start = futures.pop(future)
                    value = future.result()
                    if start is None:
                        print("batch %d/%d done" % (index + 1, total), flush=True)
                        continue
                    pieces_in_flight -= 1
                    recorded[index][start] = value
                    left[index] -= len(value)
                    if left[index] == 0:
                        episodes_in_order = [entry for _, piece in sorted(recorded.pop(index).items())
                                             for entry in piece]
                        futures[sealer.submit(_seal_and_stage, out, plan, index, temporaries[index],
                                              episodes_in_order, staged)] = (index, None)
        except BaseException:
            for future in futures:
                future.cancel()
            raise


class SlurmRunner(Runner):
    """A job array of the batches (each task reads SLURM_ARRAY_TASK_ID) and a merge job after it, followed
    until the merge has ended unless `wait` is off."""

    def __init__(self, partition=None, time_limit=None, max_parallel=None, sbatch="sbatch", account=None,
                 wait=True):
        self.partition = partition
        self.time_limit = time_limit
        self.max_parallel = max_parallel
        self.sbatch = sbatch
        self.account = account
        self.wait = wait

    def scripts(self, out, arguments, token):
        from svtools.slurm_jobs import shell_quote, task_banner, visibility_check

        tool = shell_quote(os.path.abspath(__file__))
        python = shell_quote(sys.executable)
        visible = "".join(line + "\n" for line in visibility_check(out, os.path.join(out, "slurm", "token"), token))
        array = ("#!/bin/sh\nset -e\n%s%s\nexec %s %s run-batch %s --index \"$SLURM_ARRAY_TASK_ID\"\n"
                 % (visible, task_banner(), python, tool, shell_quote(out)))
        archive = " --archive %s" % shell_quote(os.path.abspath(arguments.archive)) if arguments.archive else ""
        merge_script = "#!/bin/sh\nset -e\n%sexec %s %s merge %s%s\n" % (visible, python, tool, shell_quote(out),
                                                                        archive)
        return array, merge_script

    def execute(self, out, plan, arguments):
        from svtools import slurm_jobs

        folder = os.path.join(out, "slurm")
        os.makedirs(folder, exist_ok=True)
        array, merge_script = self.scripts(out, arguments, slurm_jobs.write_token(os.path.join(folder, "token")))
        for name, text in (("array.sh", array), ("merge.sh", merge_script)):
            report.write_text(os.path.join(folder, name), text)
            os.chmod(os.path.join(folder, name), 0o755)
        total = plan["batches"]
        parallel = self.max_parallel or total
        passed = slurm_jobs.pass_through(self.partition, self.account, self.time_limit)
        try:
            # Appended, so a requeued task's log keeps what its lost run printed.
            array_job = slurm_jobs.submit([self.sbatch, "--parsable", "--array=0-%d%%%d" % (total - 1, parallel),
                                           "--output=%s" % os.path.join(folder, "%A_%a.log")] + passed
                                          + ["--open-mode=append", "array.sh"], folder)
            print("submitted array %s tasks %d" % (array_job, total), flush=True)
            merge_job = slurm_jobs.submit([self.sbatch, "--parsable", "--dependency=afterok:%s" % array_job]
                                          + passed + ["merge.sh"], folder)
            print("submitted merge %s" % merge_job, flush=True)
            if self.wait:
                slurm_jobs.Follower(array_job, total, merge_job, "merge",
                                    lambda task: os.path.join(folder, "%s_%d.log" % (array_job, task)),
                                    lambda line: print(line, flush=True)).follow()
        except slurm_jobs.SlurmFailure as failure:
            raise contract.ToolFailure(str(failure)) from None
        return contract.EXIT_COMPLETE


# ---------------------------------------------------------------------------------------------------------
# Command line


def add_plan_arguments(parser):
    parser.add_argument("--library", required=True, help="libSolvarinSpatial")
    parser.add_argument("--task", required=True, help="the task file")
    parser.add_argument("--task-name")
    parser.add_argument("--controller", action="append", required=True, help="reference or policy; repeatable")
    parser.add_argument("--policy", help="the project's policy.py, for the policy controller")
    parser.add_argument("--seed", required=True, help="the first seed")
    parser.add_argument("--episodes", type=int, required=True)
    parser.add_argument("--batch-size", type=int, required=True)
    parser.add_argument("--output", required=True, help="the batch folder, which must be new")


def plan_from_arguments(arguments):
    plan = make_plan(arguments.task, arguments.library, arguments.controller, parse_seed(arguments.seed),
                     arguments.episodes, arguments.batch_size, arguments.policy, arguments.task_name)
    out = contract.create_output_folder(arguments.output)
    return out, write_plan(out, plan)


def usable_cores():
    """The cores this process may run on (a taskset or cgroup limit), not every core of the machine."""
    try:
        return max(1, len(os.sched_getaffinity(0)))
    except (AttributeError, OSError):
        return os.cpu_count() or 1


def positive(text):
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError("%r is not a whole number" % text) from None
    if value < 1:
        raise argparse.ArgumentTypeError("%r is below 1" % text)
    return value


def parser():
    top = contract._Parser(TOOL, prog="spatial_batch.py", description=__doc__.split("\n")[0])
    commands = top.add_subparsers(dest="command", required=True, parser_class=lambda **kw: contract._Parser(TOOL, **kw))
    add_plan_arguments(commands.add_parser("plan", help="write the plan"))
    one = commands.add_parser("run-batch", help="record one batch")
    one.add_argument("out")
    one.add_argument("--index", type=int, required=True)
    joined = commands.add_parser("merge", help="merge every shard")
    joined.add_argument("out")
    joined.add_argument("--archive", help="the project's run folder; one run per 24 episodes")
    whole = commands.add_parser("run", help="plan, run every batch, merge")
    add_plan_arguments(whole)
    whole.add_argument("--runner", choices=("local", "slurm"), default="local")
    whole.add_argument("--jobs", type=positive, default=usable_cores())
    whole.add_argument("--archive", help="the project's run folder; one run per 24 episodes")
    whole.add_argument("--partition")
    whole.add_argument("--account")
    whole.add_argument("--time")
    whole.add_argument("--max-parallel", type=positive)
    whole.add_argument("--no-wait", action="store_true", help="slurm: return once both jobs are submitted")
    state = commands.add_parser("status", help="done and total shards")
    state.add_argument("out")
    return top


def main(argv):
    arguments = parser().parse_args(argv)
    try:
        if arguments.command == "plan":
            out, plan = plan_from_arguments(arguments)
            print("planned %d episodes in %d batches" % (plan["episodes"], plan["batches"]), flush=True)
        elif arguments.command == "run-batch":
            recorded = run_batch(arguments.out, arguments.index)
            print("batch %d %s" % (arguments.index, "done" if recorded else "already complete"), flush=True)
        elif arguments.command == "merge":
            count, digest = merge(arguments.out, arguments.archive)
            print("merged %d episodes results %s" % (count, digest), flush=True)
        elif arguments.command == "status":
            out = os.path.abspath(arguments.out)
            plan = load_plan(out)
            print("done %d total %d" % (len(shard_status(out, plan)), plan["batches"]), flush=True)
        else:
            if arguments.runner == "slurm":
                out, plan = plan_from_arguments(arguments)
                return SlurmRunner(arguments.partition, arguments.time, arguments.max_parallel,
                                   account=arguments.account, wait=not arguments.no_wait).execute(out, plan, arguments)
            runner = LocalRunner(arguments.jobs)
            runner.start(arguments.library, arguments.episodes)
            try:
                out, plan = plan_from_arguments(arguments)
                return runner.execute(out, plan, arguments)
            finally:
                runner.close()
    except Refused as refusal:
        sys.stderr.write(contract.failure_line(TOOL, str(refusal)) + "\n")
        return EXIT_REFUSED
    return contract.EXIT_COMPLETE


if __name__ == "__main__":
    sys.exit(contract.run(TOOL, main))
