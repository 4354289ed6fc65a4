#!/usr/bin/env python3
"""Wall time of one vision-model run beside a bare loop doing the same essential work (not run by CI).

    python3 bench/spatial_vision_bench.py build/lib/libSolvarinSpatial.so [--repeats 5]

run: one 120-tick run of `spatial_task_model.py` against the fake model server (the sample's push task
     with a 256 x 144 camera: decisions at ticks 60, 84 and 108) beside a bare Python process making the
     same camera reads, PNG encodes, chat-completions requests with the image as a data URL, frame writes
     and steps, without the tool's checks and records. Budget 1.3x.
The figure is the median of the repeats."""
import argparse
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
TOOL = os.path.join(TOOLS, "spatial_task_model.py")
SAMPLE_TASK = os.path.join(ROOT, "samples", "SpatialSample", "Tasks", "Push.spatial.json")
CAMERA = {"id": 1, "width": 256, "height": 144, "position": [0.0, 4.0, -6.0], "forward": [0.0, -0.5, 1.0]}
SEED = 7

# The bare run: the same simulation, camera reads, encodes, requests and writes, nothing else.
BARE_RUN = r'''
import json, os, sys, urllib.request
sys.path.insert(0, sys.argv[1])
from svtools import spatial, vision
library_path, task_path, url, folder = sys.argv[2:6]
library = spatial.SpatialLibrary(library_path)
with open(task_path) as stream:
    task = json.load(stream)
agent = task["goal"]["entity_id"]
ticks = set(vision.decision_ticks(task["max_episode_steps"]))
opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
os.makedirs(os.path.join(folder, "frames"))
with library.simulation(task_path) as sim:
    sim.reset(7)
    feedback = sim.feedback()
    tick = 0
    while not feedback.done:
        impulse = [0.0, 0.0, 0.0]
        if tick in ticks:
            png = vision.camera_png(sim, 1)
            with open(os.path.join(folder, vision.frame_path(tick)), "wb") as stream:
                stream.write(png)
            body = json.dumps({"model": "fake-vision", "messages": vision.messages_for("Push", tick, png)}).encode()
            request = urllib.request.Request(url, data=body, method="POST", headers={"Content-Type": "application/json"})
            with opener.open(request, timeout=60) as answer:
                reply = json.loads(answer.read())["choices"][0]["message"]["content"]
            impulse = vision.parse_action(reply)[1]
        sim.apply_impulse(agent, *impulse)
        feedback = sim.step(1)
        sim.entities()
        tick = int(feedback.tick)
'''


def timed(function):
    started = time.perf_counter()
    function()
    return time.perf_counter() - started


def check(command, **options):
    answer = subprocess.run(command, capture_output=True, text=True, **options)
    if answer.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(command), answer.stderr))
    return answer


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("library")
    parser.add_argument("--repeats", type=int, default=5)
    arguments = parser.parse_args()
    library = os.path.abspath(arguments.library)
    sys.path.insert(0, os.path.join(ROOT, "tests", "Support"))
    from fake_model_server import FakeModelServer

    scratch = tempfile.mkdtemp(prefix="solvarin-vision-bench-")
    try:
        project = os.path.join(scratch, "Project")
        os.makedirs(os.path.join(project, "Scenes"))
        for name, text in (("Project.sproj", "{}"), ("Scenes/Push.sscene", "scene")):
            with open(os.path.join(project, name), "w") as stream:
                stream.write(text)
        with open(SAMPLE_TASK) as stream:
            task = json.load(stream)
        task.update({"max_episode_steps": 120, "cameras": [CAMERA]})
        task_path = os.path.join(scratch, "task.json")
        with open(task_path, "w") as stream:
            json.dump(task, stream)
        instruction = os.path.join(scratch, "instruction.txt")
        with open(instruction, "w") as stream:
            stream.write("Push")
        stand_in = os.path.join(scratch, "stand-in")
        with open(stand_in, "w") as stream:
            stream.write("")
        pairs = []
        with FakeModelServer() as server:
            for repeat in range(arguments.repeats):
                ours = os.path.join(scratch, "run-%d" % repeat)
                ours_time = timed(lambda: check([
                    sys.executable, TOOL, "--library", library, "--renderer", stand_in, "--metallib", stand_in,
                    "--project", os.path.join(project, "Project.sproj"), "--scene", "Scenes/Push.sscene",
                    "--task", task_path, "--instruction", instruction, "--camera", "1", "--seed", str(SEED),
                    "--task-name", "Push", "--output", ours, "--endpoint", server.url, "--model-id", "fake-vision"]))
                bare = os.path.join(scratch, "bare-%d" % repeat)
                bare_time = timed(lambda: check([sys.executable, "-c", BARE_RUN, TOOLS, library, task_path,
                                                 server.url, bare]))
                for name in sorted(os.listdir(os.path.join(ours, "frames"))):
                    with open(os.path.join(ours, "frames", name), "rb") as left, \
                            open(os.path.join(bare, "frames", name), "rb") as right:
                        if left.read() != right.read():
                            sys.exit("the bare run rendered another frame %s" % name)
                shutil.rmtree(ours)
                shutil.rmtree(bare)
                pairs.append((ours_time, bare_time))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    ours = statistics.median(p[0] for p in pairs)
    bare = statistics.median(p[1] for p in pairs)
    ratio = ours / bare
    print("run: tool %.1f ms, bare %.1f ms, %.2fx (budget 1.30x, %s)"
          % (ours * 1000, bare * 1000, ratio, "within" if ratio <= 1.3 else "OVER"))
    return 0 if ratio <= 1.3 else 1


if __name__ == "__main__":
    sys.exit(main())
