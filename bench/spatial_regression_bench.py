#!/usr/bin/env python3
"""Times the engine-build comparison (not run by CI): spatial_regression.py replaying one recorded vision
episode in two bench builds (one repeat each, so each build replays once in its own child process) beside
two bare replays of the same episode, each in a child process of its own that only loads the library,
applies the recorded actions and reads the camera picture every tick. Budget: the comparison within 1.3x of the bare pair.

usage: spatial_regression_bench.py <vision run folder> <build folder> [<rounds>]
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
TOOL = os.path.join(ROOT, "tools", "DadevudOzuru", "spatial_regression.py")
BARE = r"""
import json, sys
sys.path.insert(0, sys.argv[1])
from svtools import episodes, spatial
episode = json.load(open(sys.argv[3]))
by_tick = {a["tick"]: a for a in episode["actions"]}
library = spatial.SpatialLibrary(sys.argv[2])
with library.simulation(sys.argv[4]) as simulation:
    simulation.reset(int(episode["seed"]))
    feedback = simulation.feedback()
    tick = 0
    while not feedback.done and tick in by_tick:
        action = by_tick[tick]
        simulation.apply_impulse(action["entity_id"], *[episodes.f32(float(v)) for v in action["impulse"]])
        feedback = simulation.step(1)
        simulation.telemetry()
        tick = int(feedback.tick)
        view = simulation.read_camera(int(sys.argv[5]))
"""


def main():
    run, build = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    episode = next(os.path.join(run, n) for n in sorted(os.listdir(run)) if n.startswith("episode-"))
    task = os.path.join(run, "task.spatial.json")
    library = os.path.join(build, "lib", "libSolvarinSpatial.so")
    with open(os.path.join(run, "model-task.json")) as stream:
        camera = json.load(stream)["camera_id"]
    compared, bare = [], []
    with tempfile.TemporaryDirectory() as scratch:
        for index in range(rounds):
            started = time.perf_counter()
            subprocess.run([sys.executable, TOOL, "--baseline", build, "--candidate", build, "--task", task,
                            "--episode", episode, "--every", "1", "--repeats", "1",
                            "--output", os.path.join(scratch, "%d.json" % index)], check=True, capture_output=True)
            compared.append(time.perf_counter() - started)
            started = time.perf_counter()
            for _ in range(2):
                subprocess.run([sys.executable, "-c", BARE, os.path.join(ROOT, "tools", "DadevudOzuru"), library,
                                episode, task, str(camera)], check=True)
            bare.append(time.perf_counter() - started)
    a, b = statistics.median(compared), statistics.median(bare)
    print("comparison %.3f s, bare pair %.3f s, ratio %.2fx" % (a, b, a / b))


if __name__ == "__main__":
    main()
