#!/usr/bin/env python3
"""Runs, checks, validates and verifies the Dispatch example through SolvarinEngine's --spatial-op mode against
the fake model server: the lines each operation prints, the archive it leaves, and refused requests that
write nothing.

usage: spatial_custom_task_op_check.py <SolvarinEngine> <spatial sample folder> <repository root>
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

import spatialop
from spatialop import tree

TOKEN = "sk-op-check-secret-33e0"


def run(engine, sample, *arguments, token=None, cwd=None):
    return spatialop.run(engine, sample, *arguments, cwd=cwd, without_tokens=True,
                         env={"SOLVARIN_SPATIAL_TOKEN_1": token} if token else None)


def main() -> int:
    engine, sample, root = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    sys.path.insert(0, os.path.join(root, "tests", "Support"))
    from fake_model_server import FakeModelServer

    failures = []
    with tempfile.TemporaryDirectory() as work:
        bundle = os.path.join(work, "dispatch")
        shutil.copytree(os.path.join(root, "tools", "DadevudOzuru", "examples", "dispatch"), bundle)
        original = tree(bundle)
        deliver = [{"reply": "action", "action": {"action": "deliver", "args": {}}}]
        with FakeModelServer(deliver) as server:
            model = "custom,%s,fake-1" % server.url
            done = run(engine, sample, "custom-task", bundle, "out/ct", "--model", model, token=TOKEN, cwd=work)
            expected = ["benchmarkStatus Custom task report verified.", "report out/ct/report.html"] + [
                "trial model-1/%d task_failure decisions 1" % seed for seed in (1, 2, 3, 4)]
            if done.returncode != 0 or done.stdout.splitlines() != expected:
                failures.append(f"custom-task: exit {done.returncode}, printed {done.stdout!r} {done.stderr!r}")
            if len(server.requests) != 4 or any(r["headers"].get("authorization") != "Bearer " + TOKEN
                                                for r in server.requests):
                failures.append(f"custom-task sent {len(server.requests)} requests")
            archive = os.path.join(work, "out", "ct")
            for base, _, names in os.walk(work):
                for name in names:
                    with open(os.path.join(base, name), "rb") as stream:
                        if TOKEN.encode() in stream.read():
                            failures.append(f"the token was written to {os.path.join(base, name)}")

            # The trial opens as a decision recording: one decision held a second, the final frame two.
            exported = run(engine, sample, "export-recording", "out/ct/trials/model-1/1/trial.json", "trial.mp4",
                           cwd=work)
            if exported.returncode != 0 or exported.stdout != "video 100x100 frames 72 duration 3.000 s\n":
                failures.append(f"export-recording: exit {exported.returncode}, printed {exported.stdout!r}")

            verified = run(engine, sample, "verify-custom", archive)
            if verified.returncode != 0 or verified.stdout != "benchmarkStatus Custom task report verified.\n":
                failures.append(f"verify-custom: exit {verified.returncode}, printed {verified.stdout!r}")

            checked = run(engine, sample, "check-models", bundle, "--model", model, "--model", "custom,%s,fake-2" % server.url)
            lines = checked.stdout.splitlines()
            if (checked.returncode != 0 or len(lines) != 3 or lines[-1] != "benchmarkStatus All models returned a valid action."
                    or lines[0] != 'model model-1 ok {"action":"deliver","args":{}}' or not lines[1].startswith("model model-2 ok ")):
                failures.append(f"check-models: exit {checked.returncode}, printed {checked.stdout!r} {checked.stderr!r}")

            validated = run(engine, sample, "validate-custom", bundle)
            if validated.stdout != "benchmarkStatus Reset and first action matched offline replay.\n":
                failures.append(f"validate-custom: exit {validated.returncode}, printed {validated.stdout!r}")

            suite = os.path.join(root, "tools", "DadevudOzuru", "examples", "suite.json")
            suited = run(engine, sample, "custom-suite", suite, "development", "out/suite", "--model", model, cwd=work)
            expected = ["benchmarkStatus Custom task report verified.", "report out/suite/report.html",
                        "trial dispatch model-1/1 task_failure decisions 1", "trial dispatch model-1/2 task_failure decisions 1"]
            if suited.returncode != 0 or suited.stdout.splitlines() != expected:
                failures.append(f"custom-suite: exit {suited.returncode}, printed {suited.stdout!r} {suited.stderr!r}")
            if os.path.exists(os.path.join(work, "out", "suite.checkpoint")):
                failures.append("a finished suite run left its checkpoint behind")
            suite_verified = run(engine, sample, "verify-custom", os.path.join(work, "out", "suite"))
            if suite_verified.stdout != "benchmarkStatus Custom task report verified.\n":
                failures.append(f"verify-custom of a suite: printed {suite_verified.stdout!r} {suite_verified.stderr!r}")

            # A suite run killed after its first trial, as the operation would have started it, goes on from the
            # checkpoint beside the output when the operation runs again: the server sees only the second trial.
            tools = os.path.join(root, "tools", "DadevudOzuru")
            libraries = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(engine))), "lib")
            interrupted = os.path.join(work, "out", "resumed")
            kill = "\n".join([
                "import os, runpy, sys", "sys.path.insert(0, %r)" % tools, "from svtools import customtask",
                "_run, _calls = customtask.run_trial, []",
                "def run_trial(*arguments, **named):", "    _calls.append(1)",
                "    if len(_calls) == 2:", "        os._exit(9)", "    return _run(*arguments, **named)",
                "customtask.run_trial = run_trial", "sys.argv = sys.argv[1:]",
                "runpy.run_path(sys.argv[0], run_name='__main__')"])
            models = json.dumps({"models": [{"id": "model-1", "endpoint": server.url, "model_id": "fake-1"}]})
            killed = subprocess.run([sys.executable, "-c", kill, os.path.join(tools, "spatial_custom_task_suite.py"),
                                     "--library", os.path.join(libraries, "libSolvarinSpatial.so"),
                                     "--renderer", os.path.join(libraries, "libSolvarinRuntime.so"),
                                     "--metallib", os.path.join(libraries, "SolvarinShaders.metallib"),
                                     "--suite", suite, "--partition", "development", "--output", interrupted,
                                     "--checkpoint", interrupted + ".checkpoint", "--models-env", "MODELS"],
                                    capture_output=True, text=True, timeout=300, env=dict(os.environ, MODELS=models))
            asked = len(server.requests)
            resumed = run(engine, sample, "custom-suite", suite, "development", "out/resumed", "--model", model, cwd=work)
            expected = ["benchmarkStatus Custom task report verified.", "report out/resumed/report.html",
                        "trial dispatch model-1/1 task_failure decisions 1", "trial dispatch model-1/2 task_failure decisions 1"]
            if (killed.returncode != 9 or resumed.returncode != 0 or resumed.stdout.splitlines() != expected
                    or len(server.requests) != asked + 1 or os.path.exists(interrupted + ".checkpoint")):
                failures.append(f"resumed custom-suite: killed exit {killed.returncode} {killed.stderr!r}, resumed exit "
                                f"{resumed.returncode}, printed {resumed.stdout!r}, "
                                f"{len(server.requests) - asked} requests")

            # A run whose endpoint fails at its second decision, retried from there against another server.
            failing = [{"reply": "action", "action": {"action": "drive", "args": {"direction": "east"}}},
                       {"reply": "status", "status": 503}]
            with FakeModelServer(failing) as broken:
                failed = run(engine, sample, "custom-task", bundle, "out/failed", "--model", "custom,%s,fake-1" % broken.url,
                             cwd=work)
            if "trial model-1/1 policy_error decisions 1" not in failed.stdout.splitlines():
                failures.append(f"failing run: exit {failed.returncode}, printed {failed.stdout!r}")
            with FakeModelServer(deliver) as second:
                retried = run(engine, sample, "retry-custom", os.path.join(work, "out", "failed"), "model-1", "2",
                              "out/retry", "--model", "custom,%s,fake-1" % second.url, cwd=work)
                first = json.loads(second.requests[0]["body"]["messages"][1]["content"]) if second.requests else None
                if (retried.returncode != 0 or retried.stdout.splitlines() != [
                        "benchmarkStatus Custom task report verified.", "report out/retry/report.html",
                        "trial model-1/1 task_failure decisions 2"]
                        or len(second.requests) != 1 or first["courier"] != [1, 4]):
                    failures.append(f"retry-custom: exit {retried.returncode}, printed {retried.stdout!r} {retried.stderr!r}")
                missing = run(engine, sample, "retry-custom", os.path.join(work, "out", "failed"), "model-1", "3",
                              "out/retry2", "--model", "custom,%s,fake-1" % second.url, cwd=work)
                if missing.stdout != "benchmarkStatus the run archive has no failure of model-1 at decision 3\n":
                    failures.append(f"retry-custom of no failure: printed {missing.stdout!r}")

            requests = len(server.requests)
            empty = os.path.join(work, "empty")
            os.makedirs(empty)
            deep = os.path.join(work, "deep")
            shutil.copytree(bundle, deep)
            with open(os.path.join(deep, "task.json"), "wb") as stream:
                stream.write(b"[" * (2 << 20) + b"]" * (2 << 20))
            refusals = [
                ("output inside the bundle", ["custom-task", bundle, os.path.join(bundle, "out"), "--model", model],
                 "benchmarkStatus Choose a new output folder outside the suite and run archives."),
                ("token in clear", ["custom-task", bundle, os.path.join(work, "clear"), "--model",
                                    "custom,http://192.0.2.7/v1/chat/completions,fake-1"],
                 "benchmarkStatus Use an https endpoint to send an API token."),
                ("no task.json", ["validate-custom", empty], "benchmarkStatus Spatial custom task failed: "),
                ("4 MiB of nesting", ["validate-custom", deep],
                 "benchmarkStatus Spatial custom task failed: task.json nests deeper than 512 levels"),
                ("not an archive", ["verify-custom", empty], "benchmarkStatus Spatial custom task failed: "),
                ("seventeen models", ["check-models", bundle] + ["--model", model] * 17, None),
            ]
            for name, arguments, line in refusals:
                refused = run(engine, sample, *arguments, token=TOKEN, cwd=work)
                if line is None:
                    ok = refused.returncode == 2
                else:
                    ok = refused.returncode == 1 and refused.stdout.splitlines()[-1:] and \
                        refused.stdout.splitlines()[-1].startswith(line)
                if name == "4 MiB of nesting":
                    # The tool's one failure line naming the file and why, and the status line it gives; no
                    # traceback anywhere.
                    ok = ok and refused.stdout.splitlines() == [line[len("benchmarkStatus "):], line] \
                        and "Traceback" not in refused.stderr
                if not ok:
                    failures.append(f"{name}: exit {refused.returncode}, printed {refused.stdout!r} {refused.stderr!r}")
            if len(server.requests) != requests:
                failures.append("a refused operation reached the model server")
            if os.listdir(empty) or os.path.exists(os.path.join(work, "clear")):
                failures.append("a refused operation wrote files")
        # A bundle made from the saved World of a copy of the sample, and one refused inside the project.
        project = os.path.join(work, "World Project")
        shutil.copytree(sample, project)
        created = run(engine, project, "create-custom", "Scenes/Push.sscene", "Crate", "Marker", "Cam", "push-world",
                      "Push the crate to the marker.", "out/world", "--avoid", "Wall", cwd=work)
        if (created.returncode != 0 or created.stdout.splitlines()[-2:] != [
                "benchmarkStatus Task created. Reset and first action matched offline replay.", "bundle out/world"]
                or not os.path.isfile(os.path.join(work, "out", "world", "task.json"))):
            failures.append(f"create-custom: exit {created.returncode}, printed {created.stdout!r} {created.stderr!r}")
        # The World task runs the scene's physics: two full pushes east bring the crate onto the marker, and
        # the trial's sensor camera frames export as a video.
        push = [{"reply": "action", "action": {"action": "push", "args": {"x": 1.0, "z": 0.0}}}]
        with FakeModelServer(push) as server:
            world_run = run(engine, project, "custom-task", "out/world", "out/world-run", "--model",
                            "custom,%s,fake-1" % server.url, cwd=work)
        if "trial model-1/0 success decisions 2" not in world_run.stdout.splitlines():
            failures.append(f"World task run: exit {world_run.returncode}, printed {world_run.stdout!r} {world_run.stderr!r}")
        world_video = run(engine, project, "export-recording", "out/world-run/trials/model-1/0/trial.json", "world.mp4",
                          cwd=work)
        if world_video.returncode != 0 or world_video.stdout != "video 256x144 frames 96 duration 4.000 s\n":
            failures.append(f"World task recording: exit {world_video.returncode}, printed {world_video.stdout!r}")
        inside = run(engine, project, "create-custom", "Scenes/Push.sscene", "Crate", "Marker", "Cam", "push-world",
                     "Push.", os.path.join(project, "Bundle"), cwd=work)
        if inside.returncode != 1 or "Choose a new output folder outside the suite and run archives." not in inside.stdout:
            failures.append(f"create-custom inside the project: exit {inside.returncode}, printed {inside.stdout!r}")
        if os.path.exists(os.path.join(project, "Bundle")):
            failures.append("create-custom wrote inside the project")
        if tree(bundle) != original:
            failures.append("an operation wrote into the input bundle")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
