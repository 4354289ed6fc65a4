#!/usr/bin/env python3
"""Vision-model runs through SolvarinEngine's --spatial-op mode on a copy of the spatial sample (the
committed sample is never written), against the fake model server and the fake llama-server: a captured
World task run through an endpoint and through local weights, its offline verification, an altered frame,
the comparison of a run with itself and with a run that parts, and refused requests.

usage: spatial_vision_op_check.py <SolvarinEngine> <spatial sample folder> <tests/Support folder>
"""
import json
import os
import re
import shutil
import sys
import tempfile

import spatialop
from spatialop import FakeServer

UUID = r"[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"
SCENE = "Scenes/Push.sscene"
TASK = "Tasks/World.spatial.json"
INSTRUCTION = "Push the crate onto the marker"
PULL = {"reply": "action", "action": {"action": "impulse", "x": -0.4, "y": 0.0, "z": 0.0}}


def run(engine, *arguments, env=None):
    return spatialop.run(engine, *arguments, env=env)


def main() -> int:
    engine, sample, support = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    failures = []
    with tempfile.TemporaryDirectory() as work:
        project = os.path.join(work, "Spatial Sample")
        shutil.copytree(sample, project)
        listed = run(engine, project, "runs")
        folder = listed.stdout.splitlines()[0][len("run folder "):] if listed.returncode == 0 else None
        if not folder:
            print(f"runs: exit {listed.returncode}, printed {listed.stdout!r} {listed.stderr!r}")
            return 1
        servers = []
        try:
            captured = run(engine, project, "capture", SCENE, "Crate", "--save", TASK)
            if captured.returncode != 0:
                print(f"capture: exit {captured.returncode}, printed {captured.stdout!r}")
                return 1
            plain = FakeServer(support, work, "plain")
            parting = FakeServer(support, work, "parting", [{"reply": "action"}, PULL])
            servers += [plain, parting]

            def vision_api(url, *extra, env=None, seed="7", camera="1"):
                return run(engine, project, "vision-api", "--task", TASK, "--scene", SCENE, *extra, url,
                           "fake-vision", camera, INSTRUCTION, seed, env=env)

            def archived(result, what):
                lines = result.stdout.splitlines()
                named = re.fullmatch("run (%s) decisions (\\d+)" % UUID, lines[-1]) if lines else None
                if result.returncode != 0 or len(lines) < 2 or lines[-2] != "status Vision run archived." or not named:
                    failures.append(f"{what}: exit {result.returncode}, printed {result.stdout!r} {result.stderr[-600:]!r}")
                    return None, 0
                return named.group(1), int(named.group(2))

            first, decisions = archived(vision_api(plain.url), "vision-api")
            second, _ = archived(vision_api(parting.url), "vision-api parting")
            if not first or not second:
                raise RuntimeError
            with open(os.path.join(folder, first, "model-task.json")) as stream:
                recording = json.load(stream)
            if len(recording["frames"]) != decisions or decisions != 23 or not all(
                    os.path.isfile(os.path.join(folder, first, f["path"])) for f in recording["frames"]):
                failures.append(f"vision-api recorded {decisions} decisions: {recording['frames'][:2]!r}")

            verified = run(engine, project, "vision-verify", first)
            if verified.returncode != 0 or verified.stdout.splitlines()[-1:] != ["status Camera and physics recording verified."]:
                failures.append(f"vision-verify: exit {verified.returncode}, printed {verified.stdout!r}")

            itself = run(engine, project, "compare-vision", first, first)
            if itself.returncode != 0 or itself.stdout.splitlines()[-1:] != ["first difference none"]:
                failures.append(f"compare-vision itself: exit {itself.returncode}, printed {itself.stdout!r}")
            parted = run(engine, project, "compare-vision", first, second)
            if parted.returncode != 0 or parted.stdout.splitlines()[-1:] != ["first difference tick 84 action_changed"]:
                failures.append(f"compare-vision: exit {parted.returncode}, printed {parted.stdout!r}")

            frame = os.path.join(folder, second, "frames", "000108.png")
            with open(frame, "r+b") as stream:
                stream.seek(60)
                byte = stream.read(1)
                stream.seek(60)
                stream.write(bytes([byte[0] ^ 1]))
            altered = run(engine, project, "vision-verify", os.path.join(folder, second))
            if altered.returncode != 1 or altered.stdout.splitlines()[-1:] != [
                    "status the camera frame at tick 108 differs from the recording"]:
                failures.append(f"vision-verify altered: exit {altered.returncode}, printed {altered.stdout!r}")

            # Local weights through the fake llama-server standing in for the configured executable.
            for name in ("vision.gguf", "mmproj.gguf"):
                with open(os.path.join(work, name), "w") as stream:
                    stream.write(name)
            local = run(engine, project, "vision-local", "--task", TASK, "--scene", SCENE,
                        os.path.join(work, "vision.gguf"), os.path.join(work, "mmproj.gguf"), "1", INSTRUCTION, "7",
                        env={"SOLVARIN_LLAMA_SERVER": os.path.join(support, "fake_llama_server")})
            archived(local, "vision-local")

            before = sorted(os.listdir(folder))
            for arguments, env, text in (
                    ([plain.url.replace("127.0.0.1", "models.example")], {"SOLVARIN_SPATIAL_TOKEN": "secret"},
                     "status Use an https endpoint to send an API token.\n"),
                    ([plain.url, "fake-vision", "9", INSTRUCTION, "7"], None,
                     "status Choose a World task with a captured camera, 61–720 ticks and a valid seed.\n"),
                    ([plain.url, "fake-vision", "1", INSTRUCTION, " 7"], None,
                     "status Choose a World task with a captured camera, 61–720 ticks and a valid seed.\n")):
                if len(arguments) == 1:
                    refused = vision_api(arguments[0], env=env)
                else:
                    refused = run(engine, project, "vision-api", "--task", TASK, "--scene", SCENE, *arguments)
                if refused.returncode != 1 or refused.stdout != text or "secret" in refused.stdout + refused.stderr:
                    failures.append(f"vision-api {arguments!r}: exit {refused.returncode}, printed {refused.stdout!r}")
            outside = os.path.join(work, "Outside.sscene")
            shutil.copyfile(os.path.join(project, SCENE), outside)
            escaped = run(engine, project, "vision-api", "--task", TASK, "--scene", outside, plain.url, "fake-vision",
                          "1", INSTRUCTION, "7")
            if escaped.returncode != 1 or "61–720 ticks" not in escaped.stdout:
                failures.append(f"vision-api outside scene: exit {escaped.returncode}, printed {escaped.stdout!r}")
            if sorted(os.listdir(folder)) != before:
                failures.append("a refused vision run wrote into the run archive")

            for arguments, text in ((["vision-api", "--scene", SCENE, "a"], "vision-api needs an endpoint"),
                                    (["vision-local", "w", "p", "1", "i", "7"], "vision-local needs --scene"),
                                    (["vision-verify"], "vision-verify needs exactly one run folder"),
                                    (["compare-vision", "a"], "compare-vision needs two run folders")):
                bad = run(engine, project, *arguments)
                if bad.returncode != 2 or text not in bad.stderr:
                    failures.append(f"{arguments!r}: exit {bad.returncode}, printed {bad.stderr!r}")
        except RuntimeError:
            pass
        finally:
            for server in servers:
                server.stop()
            shutil.rmtree(folder, ignore_errors=True)
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
