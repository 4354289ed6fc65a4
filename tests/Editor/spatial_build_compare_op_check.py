#!/usr/bin/env python3
"""Replays a recorded vision run in two engine builds through SolvarinEngine's --spatial-op compare-builds
(the build comparison sheet's steps): a run of a copy of the spatial sample recorded against the fake model
server, compared in this build twice, against a folder without libraries, a folder whose runtime library is
a folder, a build whose spatial library cannot load, and a copy of the run with one altered action.
Nothing may be written into a compared run folder.

usage: spatial_build_compare_op_check.py <SolvarinEngine> <spatial sample folder> <build folder>
"""
import json
import os
import re
import shutil
import sys
import tempfile
import uuid

import spatialop
from spatialop import snapshot

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Support"))
from fake_model_server import FakeModelServer  # noqa: E402

SCENE = "Scenes/Push.sscene"
TASK = "Tasks/World.spatial.json"
SAME = "status Both selections use the same build. This checks whether it reproduces the same result."
MISSING = ("status This folder is missing the Spatial runtime or Metal shaders. Select the extracted "
           "Solvarin-Spatial-Bench folder.")


def run(engine, project, *arguments):
    return spatialop.run(engine, project, *arguments, timeout=600)


def main() -> int:
    engine, sample, build = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    failures = []
    with tempfile.TemporaryDirectory() as work:
        project = os.path.join(work, "Spatial Sample")
        shutil.copytree(sample, project)
        listed = run(engine, project, "runs")
        runs_folder = listed.stdout.splitlines()[0][len("run folder "):] if listed.returncode == 0 else None
        if not runs_folder:
            print(f"runs: exit {listed.returncode}, printed {listed.stdout!r}")
            return 1
        try:
            captured = run(engine, project, "capture", SCENE, "Crate", "--save", TASK)
            if captured.returncode == 0:
                # 120 ticks instead of 600 hold three decisions, the first a push; every replay is a fifth as long.
                task_path = os.path.join(project, TASK)
                with open(task_path) as stream:
                    task = json.load(stream)
                task["max_episode_steps"] = 120
                with open(task_path, "w") as stream:
                    json.dump(task, stream)
            with FakeModelServer([{"reply": "action"}]) as server:
                recorded = run(engine, project, "vision-api", "--task", TASK, "--scene", SCENE, server.url,
                               "fake-vision", "1", "Push the crate onto the marker", "7")
            named = re.search(r"^run ([0-9A-F-]{36}) decisions", recorded.stdout, re.M)
            if captured.returncode != 0 or recorded.returncode != 0 or not named:
                print(f"vision run: exit {recorded.returncode}, printed {recorded.stdout!r} {recorded.stderr[-600:]!r}")
                return 1
            folder = os.path.join(runs_folder, named.group(1))
            before = snapshot(folder)

            def compare(name, first, second, lines, status):
                result = run(engine, project, "compare-builds", folder if name != "altered" else altered, first, second)
                printed = [line for line in result.stdout.splitlines()
                           if line.startswith(("status ", "passed ", "report ", "baseline_recording_mismatch "))]
                if result.returncode != status or [line for line in printed if not line.startswith("report ")] != lines:
                    failures.append(f"{name}: exit {result.returncode}, printed {result.stdout!r} {result.stderr[-600:]!r}")
                return [line[len("report "):] for line in printed if line.startswith("report ")]

            reports = compare("same build", build, build, ["passed true", "baseline_recording_mismatch none", SAME], 0)
            if len(reports) != 1 or os.path.dirname(reports[0]) != os.path.join(runs_folder, "build-comparisons") \
                    or json.load(open(reports[0])).get("passed") is not True:
                failures.append(f"same build: no passing report beside the runs: {reports!r}")
            empty = os.path.join(work, "empty")
            os.makedirs(empty)
            compare("no libraries", build, empty, [MISSING], 1)
            folder_runtime = os.path.join(work, "folder-runtime")
            os.makedirs(os.path.join(folder_runtime, "lib", "libSolvarinRuntime.so"))
            for name in ("lib/libSolvarinSpatial.so", "lib/SolvarinShaders.metallib"):
                shutil.copyfile(os.path.join(build, name), os.path.join(folder_runtime, name))
            compare("runtime is a folder", build, folder_runtime, [MISSING], 1)
            broken = os.path.join(work, "broken")
            os.makedirs(os.path.join(broken, "lib"))
            for name in ("lib/libSolvarinSpatial.so", "lib/libSolvarinRuntime.so", "lib/SolvarinShaders.metallib"):
                with open(os.path.join(broken, name), "wb") as stream:
                    stream.write(b"not a library")
            result = run(engine, project, "compare-builds", folder, build, broken)
            if result.returncode != 1 or "status the candidate build stopped during its replay" not in result.stdout:
                failures.append(f"broken build: exit {result.returncode}, printed {result.stdout!r}")

            # A copy of the run whose action at one tick pushes the other way differs from its recording there.
            altered = os.path.join(runs_folder, str(uuid.uuid4()).upper())
            shutil.copytree(folder, altered)
            episode_path = os.path.join(altered, "episode-vision-7.json")
            episode = json.load(open(episode_path))
            action = next(a for a in episode["actions"] if any(a["impulse"]))
            action["impulse"] = [-v for v in action["impulse"]]
            with open(episode_path, "w") as stream:
                json.dump(episode, stream)
            compare("altered", build, build,
                    ["passed true", "baseline_recording_mismatch %d" % (action["tick"] + 1), SAME], 0)
            if snapshot(folder) != before:
                failures.append("a build comparison wrote into the run folder")
            bad = run(engine, project, "compare-builds", folder, build)
            if bad.returncode != 2 or "SolvarinEngine: compare-builds" not in bad.stderr:
                failures.append(f"two arguments: exit {bad.returncode}, {bad.stderr[:300]!r}")
        finally:
            shutil.rmtree(runs_folder, ignore_errors=True)

    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
