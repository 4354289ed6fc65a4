#!/usr/bin/env python3
"""The engine-build comparison tool: replays one recorded vision episode, with its saved World task and its
recorded actions and without a model, in a baseline and a candidate bench build, and reports where physics,
reward or the camera output first change.

--baseline BUILD --candidate BUILD --task TASK --episode EPISODE --every N --output REPORT [--camera ID]
[--repeats K]; the camera is the one the recording beside the episode (model-task.json) names unless
given. A bench build is a folder holding lib/libSolvarinSpatial.so, lib/libSolvarinRuntime.so and
lib/SolvarinShaders.metallib. Each replay runs in a child process of its own that loads only its build's
spatial library; each build is replayed K times (2 unless given) to check that it reproduces itself.
Physics state and reward are compared on every tick, the camera picture every N ticks (N from 1 to 10000).

REPORT (its folder is created when needed) holds "passed", "camera_every_ticks",
"first_physics_difference", "first_camera_difference", "baseline_recording_mismatch" (the first tick at
which the baseline build no longer matches the recording), "nonrepeatable_runs" and "performance" (p95
timings per phase of both builds). Exit 0 when the builds match, 2 when differences were found; any
other failure prints "Spatial regression could not complete: <reason>" and ends 1.
"""
import argparse
import ctypes
import hashlib
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from svtools import documents, episodes, spatial, vision  # noqa: E402
from svtools.report import write_json  # noqa: E402

FAILURE_PREFIX = "Spatial regression could not complete: "
BUILD_FILES = ("lib/libSolvarinSpatial.so", "lib/libSolvarinRuntime.so", "lib/SolvarinShaders.metallib")
MAX_EVERY = 10000
MAX_TASK_BYTES = 1048576
MAX_EPISODE_BYTES = 96000000
PHASES = ("physics_step_ms", "metal_capture_ms", "observation_hash_ms")
CHILD_SECONDS = 600


class Failure(Exception):
    pass


def parse_arguments(argv):
    parser = argparse.ArgumentParser(prog="spatial_regression.py", description=__doc__.splitlines()[0])
    parser.add_argument("--baseline")
    parser.add_argument("--candidate")
    parser.add_argument("--task", required=True)
    parser.add_argument("--episode", required=True)
    parser.add_argument("--camera", type=int, help="the camera id; else the one the recording beside the episode names")
    parser.add_argument("--every", type=int, required=True)
    parser.add_argument("--output")
    parser.add_argument("--repeats", type=int, default=2)
    parser.add_argument("--worker", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--library", help=argparse.SUPPRESS)
    parser.add_argument("--trace", help=argparse.SUPPRESS)
    arguments = parser.parse_args(argv)
    if not 1 <= arguments.every <= MAX_EVERY:
        raise Failure("--every must lie from 1 to %d" % MAX_EVERY)
    if not 1 <= arguments.repeats <= 10:
        raise Failure("--repeats must lie from 1 to 10")
    if arguments.worker:
        if not arguments.library or not arguments.trace:
            raise Failure("a replay needs --library and --trace")
    elif not (arguments.baseline and arguments.candidate and arguments.output):
        raise Failure("give --baseline, --candidate and --output")
    return arguments


def check_build(folder, side):
    """The build's spatial library; Failure when one of the three files is not a regular file."""
    for name in BUILD_FILES:
        if not os.path.isfile(os.path.join(folder, name)):
            raise Failure("the %s build %s has no %s" % (side, folder, name))
    return os.path.join(folder, BUILD_FILES[0])


def read_bounded(path, limit, what):
    if not os.path.isfile(path):
        raise Failure("the %s %s is not a file" % (what, path))
    size = os.path.getsize(path)
    if not 1 <= size <= limit:
        raise Failure("the %s must hold 1 to %d bytes" % (what, limit))
    with open(path, "rb") as stream:
        return stream.read(limit + 1)


def load_episode(path):
    try:
        return episodes.check_episode(documents.loads(read_bounded(path, MAX_EPISODE_BYTES, "episode"), "the episode"))
    except documents.TooDeep as error:
        raise Failure(str(error)) from None
    except (ValueError, episodes.EpisodeError):
        raise Failure("the episode is not a recording with actions") from None


def recorded_camera(episode_path):
    """The camera of the vision recording beside the episode."""
    path = os.path.join(os.path.dirname(os.path.abspath(episode_path)), vision.RECORDING_FILE)
    try:
        camera = documents.loads(read_bounded(path, vision.MAX_RECORDING_BYTES, "recording"),
                                 "the recording").get("camera_id")
    except (ValueError, AttributeError):
        camera = None
    if type(camera) is not int:
        raise Failure("the recording beside the episode names no camera")
    return camera


def actions_by_tick(episode):
    by_tick = {}
    for action in episode["actions"]:
        try:
            tick, entity, impulse = action["tick"], action["entity_id"], action["impulse"]
            if type(tick) is not int or type(entity) is not int or len(impulse) != 3:
                raise TypeError
            by_tick[tick] = (entity, [episodes.f32(float(v)) for v in impulse])
        except (KeyError, TypeError, ValueError, OverflowError):
            raise Failure("the episode's actions are malformed") from None
    return by_tick


def p95(values):
    if not values:
        return None
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(0.95 * (len(ordered) - 1))))]


def replay(arguments):
    """The child: replays the actions once with this process's library and writes the trace."""
    episode = load_episode(arguments.episode)
    by_tick = actions_by_tick(episode)
    read_bounded(arguments.task, MAX_TASK_BYTES, "saved World task")
    library = spatial.SpatialLibrary(arguments.library)
    ticks, camera = [], {}
    timings = {phase: [] for phase in PHASES}
    with library.simulation(arguments.task) as simulation:
        simulation.reset(int(episode["seed"]))
        ticks.append([0, episodes.hash_text(simulation.telemetry().state_hash), 0.0])
        feedback = simulation.feedback()
        tick = 0
        while True:
            if tick % arguments.every == 0:
                started = time.perf_counter()
                view = simulation.read_camera(arguments.camera)
                if not view.color or view.width == 0 or view.height == 0:
                    raise Failure("camera %d has no colour image" % arguments.camera)
                pixels = ctypes.string_at(view.color, view.row_bytes * view.height)
                captured = time.perf_counter()
                # The raw picture with its size: what the camera put out, without encoding it.
                digest = hashlib.sha256(b"%d %d %d " % (view.width, view.height, view.row_bytes))
                digest.update(pixels)
                camera[str(tick)] = {"color": digest.hexdigest()}
                timings["metal_capture_ms"].append((captured - started) * 1000.0)
                timings["observation_hash_ms"].append((time.perf_counter() - captured) * 1000.0)
            if feedback.done or tick not in by_tick:
                break
            entity, impulse = by_tick[tick]
            simulation.apply_impulse(entity, *impulse)
            started = time.perf_counter()
            feedback = simulation.step(1)
            timings["physics_step_ms"].append((time.perf_counter() - started) * 1000.0)
            tick = int(feedback.tick)
            ticks.append([tick, episodes.hash_text(simulation.telemetry().state_hash), float(feedback.reward)])
    write_json(arguments.trace, {"ticks": ticks, "camera": camera,
                                 "p95_ms": {phase: p95(values) for phase, values in timings.items()}})


def run_child(arguments, library, side, scratch, index):
    trace = os.path.join(scratch, "%s-%d.json" % (side, index))
    command = [sys.executable, os.path.abspath(__file__), "--worker", "--library", library, "--task", arguments.task,
               "--episode", arguments.episode, "--camera", str(arguments.camera), "--every", str(arguments.every),
               "--trace", trace]
    try:
        result = subprocess.run(command, capture_output=True, text=True, timeout=CHILD_SECONDS)
    except subprocess.TimeoutExpired:
        raise Failure("the %s build did not finish its replay within %d s" % (side, CHILD_SECONDS)) from None
    if result.returncode != 0:
        reason = [line for line in result.stdout.splitlines() if line.startswith(FAILURE_PREFIX)]
        detail = reason[-1][len(FAILURE_PREFIX):] if reason else "status %d" % result.returncode
        raise Failure("the %s build stopped during its replay (%s)" % (side, detail))
    with open(trace, encoding="utf-8") as stream:
        return documents.loads(stream.read(), "the %s build's trace" % side)


def first_tick_difference(mine, theirs, key=lambda entry: entry):
    for left, right in zip(mine, theirs):
        if key(left) != key(right):
            return left[0]
    if len(mine) != len(theirs):
        shorter = mine if len(mine) < len(theirs) else theirs
        return (shorter[-1][0] + 1) if shorter else 0
    return None


def compare(arguments, episode, traces):
    baseline, candidate = traces["baseline"][0], traces["candidate"][0]
    report = {"camera_every_ticks": arguments.every, "nonrepeatable_runs": []}
    physics = first_tick_difference(baseline["ticks"], candidate["ticks"])
    if physics is not None:
        report["first_physics_difference"] = {"tick": physics}
    hashes = {tick: value for tick, value, _ in baseline["ticks"]}
    other_hashes = {tick: value for tick, value, _ in candidate["ticks"]}
    for tick in sorted({int(t) for t in baseline["camera"]} | {int(t) for t in candidate["camera"]}):
        left, right = baseline["camera"].get(str(tick)), candidate["camera"].get(str(tick))
        if left == right:
            continue
        change = {"tick": tick, "physics_state_matches": hashes.get(tick) == other_hashes.get(tick)}
        if left is not None and right is not None:
            change["channels"] = sorted(name for name in set(left) | set(right) if left.get(name) != right.get(name))
        report["first_camera_difference"] = change
        break
    recorded = [entry for entry in episode["hashes"] if isinstance(entry, list) and len(entry) == 2]
    mismatch = first_tick_difference([[t, h] for t, h, _ in baseline["ticks"]], recorded)
    if mismatch is not None:
        report["baseline_recording_mismatch"] = {"tick": mismatch}
    for side in ("baseline", "candidate"):
        first = traces[side][0]
        for index, trace in enumerate(traces[side][1:], start=2):
            if trace["ticks"] != first["ticks"] or trace["camera"] != first["camera"]:
                report["nonrepeatable_runs"].append({"side": side, "repetition": index})
    phases = {}
    for phase in PHASES:
        left, right = baseline["p95_ms"].get(phase), candidate["p95_ms"].get(phase)
        if left is not None or right is not None:
            phases[phase] = {"baseline": {"p95_ms": left}, "candidate": {"p95_ms": right}}
    report["performance"] = {"comparable": bool(phases) and all(
        p["baseline"]["p95_ms"] is not None and p["candidate"]["p95_ms"] is not None for p in phases.values()),
        "phases": phases}
    report["passed"] = physics is None and "first_camera_difference" not in report and not report["nonrepeatable_runs"]
    return report


def main(argv):
    arguments = parse_arguments(argv)
    if arguments.worker:
        try:
            replay(arguments)
        except (spatial.SpatialError, OSError, vision.VisionError) as error:
            raise Failure(str(error)) from None
        return 0
    if arguments.camera is None:
        arguments.camera = recorded_camera(arguments.episode)
    libraries = {"baseline": check_build(arguments.baseline, "baseline"),
                 "candidate": check_build(arguments.candidate, "candidate")}
    episode = load_episode(arguments.episode)
    actions_by_tick(episode)
    read_bounded(arguments.task, MAX_TASK_BYTES, "saved World task")
    output = os.path.abspath(arguments.output)
    if os.path.lexists(output):
        raise Failure("the report %s already exists" % output)
    traces = {}
    with tempfile.TemporaryDirectory(prefix="solvarin-regression-") as scratch:
        for side in ("baseline", "candidate"):
            traces[side] = [run_child(arguments, libraries[side], side, scratch, index)
                            for index in range(arguments.repeats)]
    report = compare(arguments, episode, traces)
    try:
        os.makedirs(os.path.dirname(output), exist_ok=True)
        write_json(output, report)
    except OSError as error:
        raise Failure("the report could not be written: %s" % error.strerror) from None
    print("Build comparison %s" % ("passed" if report["passed"] else "found differences"), flush=True)
    return 0 if report["passed"] else 2


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except Failure as failure:
        print(FAILURE_PREFIX + str(failure), flush=True)
        sys.exit(1)
    except KeyboardInterrupt:
        sys.exit(130)
    except SystemExit:
        raise
    except Exception as error:  # noqa: BLE001 - any fault still ends with the failure line
        print(FAILURE_PREFIX + "%s: %s" % (type(error).__name__, error), flush=True)
        sys.exit(1)
