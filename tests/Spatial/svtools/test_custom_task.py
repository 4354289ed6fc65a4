"""The custom task tool on the Dispatch example and on hostile bundles, against the fake model server."""
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from fake_model_server import FakeModelServer
from png_rgba import read_png_rgba as read_png
from svtools import customtask

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.normpath(os.path.join(HERE, "..", "..", "..", "tools", "DadevudOzuru"))
TOOL = os.path.join(TOOLS, "spatial_custom_task.py")
EXAMPLES = os.path.join(TOOLS, "examples")
DISPATCH = os.path.join(EXAMPLES, "dispatch")
TOKEN = "sk-custom-task-secret-5d01"
TOKEN_VARIABLE = "SOLVARIN_EDITOR_CUSTOM_TASK_TOKEN_1"
MODELS_VARIABLE = "SOLVARIN_EDITOR_CUSTOM_TASK_MODELS"

# The reference route of seed 1 and of seed 2 (what the reference policy drives).
SEED_1 = ["east", "east", "east", "south", None]
SEED_2 = ["north", "north", "west", "west", "north", "west", None]


def action(direction):
    if direction is None:
        return {"action": "deliver", "args": {}}
    return {"action": "drive", "args": {"direction": direction}}


def script(route):
    return [{"reply": "action", "action": action(d)} for d in route]


def tree(folder):
    """Every file below `folder` with its SHA-256, for proving a folder was left alone."""
    listing = {}
    for base, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(base, name)
            with open(path, "rb") as stream:
                listing[os.path.relpath(path, folder)] = hashlib.sha256(stream.read()).hexdigest()
    return listing


class CustomTaskToolTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="custom-task-test-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.library = os.environ.get("SOLVARIN_SPATIAL_LIBRARY") or self.placeholder("libSolvarinSpatial.so")
        self.runtime = ["--library", self.library, "--renderer", self.placeholder("libSolvarinRuntime.so"),
                        "--metallib", self.placeholder("SolvarinShaders.metallib")]

    def placeholder(self, name):
        path = os.path.join(self.folder, name)
        with open(path, "wb") as stream:
            stream.write(b"\0")
        return path

    def path(self, *names):
        return os.path.join(self.folder, *names)

    def tool(self, *arguments, server=None, token=TOKEN, endpoint=None, preamble=None):
        environment = {k: v for k, v in os.environ.items() if not k.startswith("SOLVARIN_EDITOR_")}
        if server is not None or endpoint is not None:
            entry = {"id": "model-1", "endpoint": endpoint or server.url, "model_id": "fake-1"}
            if token:
                entry["token_env"] = TOKEN_VARIABLE
                environment[TOKEN_VARIABLE] = token
            environment[MODELS_VARIABLE] = json.dumps({"models": [entry]})
        command = [sys.executable, TOOL] + self.runtime + list(arguments)
        if preamble:
            command = [sys.executable, "-c", preamble + "\nimport runpy, sys\nsys.argv = sys.argv[1:]\n"
                       "runpy.run_path(sys.argv[0], run_name='__main__')", TOOL] + self.runtime + list(arguments)
        return subprocess.run(command, capture_output=True, text=True, env=environment, timeout=300)

    def report(self, run):
        with open(os.path.join(run, "report.json"), encoding="utf-8") as stream:
            return json.load(stream)

    def test_dispatch_with_scripted_policies_then_verified_offline(self):
        run = self.path("run")
        done = self.tool("--task", DISPATCH, "--output", run, "--jobs", "2",
                         "--policy", "reference=" + os.path.join(EXAMPLES, "reference_policy.py"),
                         "--policy", "shortcut=" + os.path.join(EXAMPLES, "shortcut_policy.py"))
        self.assertEqual(done.returncode, 0, done.stderr)
        trials = [(t["controller"], t["seed"], t["outcome"], t["decisions"]) for t in self.report(run)["trials"]]
        self.assertEqual(trials, [
            ("reference", "1", "success", 5), ("reference", "2", "success", 7), ("reference", "3", "success", 4),
            ("reference", "4", "success", 8), ("shortcut", "1", "success", 5), ("shortcut", "2", "task_failure", 3),
            ("shortcut", "3", "task_failure", 2), ("shortcut", "4", "task_failure", 3)])
        self.assertIn("trial shortcut/3 task_failure decisions 2\n", done.stdout)
        self.assertEqual(self.report(run)["controllers"], [{"id": "reference"}, {"id": "shortcut"}])
        for name in ("manifest.json", "report.html", "task/task.json", "trials/shortcut/3/trial.html"):
            self.assertTrue(os.path.isfile(os.path.join(run, name)), name)

        # Each observation's camera frame lies beside trial.json, as the decision recording reads it.
        with open(os.path.join(run, "trials", "shortcut", "3", "trial.json"), encoding="utf-8") as stream:
            recorded = json.load(stream)
        self.assertEqual(len(recorded["steps"]), len(recorded["actions"]) + 1)
        self.assertEqual([s["image"] for s in recorded["steps"]], ["000.png", "001.png", "002.png"])
        self.assertEqual([s["feedback"]["reason"] for s in recorded["steps"]], ["", "", "task_failure"])
        frames = [read_png(os.path.join(run, "trials", "shortcut", "3", s["image"])) for s in recorded["steps"]]
        self.assertEqual({f[:2] for f in frames}, {(100, 100)})
        self.assertNotEqual(frames[0][2], frames[1][2])

        before = tree(run)
        verified = self.tool("--verify", run, "--jobs", "4")
        self.assertEqual(verified.returncode, 0, verified.stderr)
        self.assertTrue(verified.stdout.endswith("Custom task report verified.\n"))
        self.assertEqual(tree(run), before)

        # A changed action, a lost trial and a frame cut from a trial are refused, and nothing is written.
        trial = os.path.join(run, "trials", "reference", "2", "trial.json")
        with open(trial, encoding="utf-8") as stream:
            record = json.load(stream)
        cases = [
            ("changed", lambda r: dict(r, actions=[action("south")] + r["actions"][1:]), "does not match its manifest"),
            ("missing", None, "has no trial.json"),
            ("frames cut", lambda r: dict(r, frames=r["frames"][:2]), "is missing frames"),
            ("unlisted file", lambda r: r, "manifest.json does not list trials/reference/2/extra.json"),
            ("frame changed", None, "trial reference/2 camera frame 001.png differs from its replay"),
            ("frame named elsewhere", lambda r: dict(r, steps=[dict(r["steps"][0], image="frames/000.png")]
                                                     + r["steps"][1:]), "camera frame 000.png differs"),
        ]
        for name, change, message in cases:
            with self.subTest(name):
                copy = self.path("copy-" + name)
                shutil.copytree(run, copy)
                path = os.path.join(copy, "trials", "reference", "2", "trial.json")
                if name == "frame changed":
                    shutil.copyfile(os.path.join(os.path.dirname(path), "000.png"),
                                    os.path.join(os.path.dirname(path), "001.png"))
                elif change is None:
                    os.remove(path)
                elif name == "unlisted file":
                    with open(os.path.join(os.path.dirname(path), "extra.json"), "w", encoding="utf-8") as stream:
                        stream.write("{}")
                else:
                    with open(path, "w", encoding="utf-8") as stream:
                        json.dump(change(record), stream)
                if name not in ("changed", "unlisted file"):
                    # A manifest made for the damaged archive, so the trial's own check is reached.
                    customtask.write_manifest(copy)
                listing = tree(copy)
                refused = self.tool("--verify", copy)
                self.assertEqual(refused.returncode, 2)
                self.assertIn("Spatial custom task failed: ", refused.stderr)
                self.assertIn(message, refused.stderr)
                self.assertEqual(tree(copy), listing)

    def test_a_suite_partition_runs_its_cases_seeds_and_verifies_offline(self):
        suite_tool = os.path.join(TOOLS, "spatial_custom_task_suite.py")
        run = self.path("suite-run")
        policies = ["--policy", "reference=" + os.path.join(EXAMPLES, "reference_policy.py"),
                    "--policy", "shortcut=" + os.path.join(EXAMPLES, "shortcut_policy.py")]
        done = subprocess.run([sys.executable, suite_tool] + self.runtime + [
            "--suite", os.path.join(EXAMPLES, "suite.json"), "--partition", "evaluation", "--output", run,
            "--checkpoint", run + ".checkpoint"] + policies, capture_output=True, text=True, timeout=300)
        self.assertEqual(done.returncode, 0, done.stderr)
        summary = self.report(run)
        self.assertEqual((summary["suite"], summary["partition"], summary["cases"]),
                         ("dispatch-suite", "evaluation", [{"id": "dispatch"}]))
        self.assertEqual([(t["case"], t["controller"], t["seed"], t["outcome"]) for t in summary["trials"]], [
            ("dispatch", "reference", "3", "success"), ("dispatch", "reference", "4", "success"),
            ("dispatch", "shortcut", "3", "task_failure"), ("dispatch", "shortcut", "4", "task_failure")])
        self.assertTrue(os.path.isfile(os.path.join(run, "cases", "dispatch", "trials", "shortcut", "4", "trial.json")))
        self.assertFalse(os.path.exists(run + ".checkpoint"))
        before = tree(run)
        verified = subprocess.run([sys.executable, suite_tool] + self.runtime + ["--verify", run],
                                  capture_output=True, text=True, timeout=300)
        self.assertEqual(verified.returncode, 0, verified.stderr)
        self.assertTrue(verified.stdout.endswith("Custom task report verified.\n"))
        self.assertEqual(tree(run), before)
        with open(os.path.join(run, "cases", "dispatch", "task", "task.py"), "a", encoding="utf-8") as stream:
            stream.write("\n")
        refused = subprocess.run([sys.executable, suite_tool] + self.runtime + ["--verify", run],
                                 capture_output=True, text=True, timeout=300)
        self.assertEqual(refused.returncode, 2)
        self.assertIn("cases/dispatch/task/task.py of the archive does not match its manifest", refused.stderr)

    def test_an_interrupted_suite_run_goes_on_from_its_checkpoint(self):
        suite_tool = os.path.join(TOOLS, "spatial_custom_task_suite.py")
        policies = ["--policy", "reference=" + os.path.join(EXAMPLES, "reference_policy.py"),
                    "--policy", "shortcut=" + os.path.join(EXAMPLES, "shortcut_policy.py")]
        # Wraps the trial runner: names each trial it starts and, when asked, kills the tool at one of them.
        wrapper = "\n".join([
            "import os, runpy, sys", "sys.path.insert(0, %r)" % TOOLS, "from svtools import customtask",
            "_run, _calls = customtask.run_trial, []",
            "def run_trial(bundle, task, controller, seed, *rest, **named):",
            "    _calls.append(seed)", "    sys.stderr.write('started %s/%s\\n' % (controller.id, seed))",
            "    if len(_calls) == KILL_AT:", "        os._exit(9)",
            "    return _run(bundle, task, controller, seed, *rest, **named)",
            "customtask.run_trial = run_trial", "sys.argv = sys.argv[1:]", "runpy.run_path(sys.argv[0], run_name='__main__')"])

        def suite(output, kill_at=0, partition="evaluation"):
            return subprocess.run([sys.executable, "-c", wrapper.replace("KILL_AT", str(kill_at)), suite_tool] + self.runtime + [
                "--suite", os.path.join(EXAMPLES, "suite.json"), "--partition", partition, "--output", output,
                "--checkpoint", output + ".checkpoint"] + policies, capture_output=True, text=True, timeout=300)

        def started(done):
            return [line for line in done.stderr.splitlines() if line.startswith("started ")]

        def archive(run):
            return {k: v for k, v in tree(run).items() if not k.endswith("timings.json")}

        whole = suite(self.path("whole"))
        self.assertEqual(whole.returncode, 0, whole.stderr)
        run = self.path("run")
        killed = suite(run, kill_at=3)
        self.assertEqual(killed.returncode, 9, killed.stderr)
        self.assertEqual(started(killed), ["started reference/3", "started reference/4", "started shortcut/3"])
        # Nothing is published before the run is complete.
        self.assertFalse(os.path.exists(run))
        stale = self.path("stale")
        shutil.copytree(run + ".checkpoint", stale + ".checkpoint")

        resumed = suite(run)
        self.assertEqual(resumed.returncode, 0, resumed.stderr)
        self.assertEqual(started(resumed), ["started shortcut/3", "started shortcut/4"])
        self.assertIn("2 of 4 trials already finished\n", resumed.stdout)
        self.assertEqual(archive(run), archive(self.path("whole")))
        self.assertFalse(os.path.exists(run + ".checkpoint"))

        # A checkpoint of the other partition is not mixed in: the run starts over.
        over = suite(stale, partition="development")
        self.assertEqual(over.returncode, 0, over.stderr)
        self.assertIn("was made for another run; starting over\n", over.stdout)
        self.assertEqual(len(started(over)), 4)
        self.assertEqual(self.report(stale)["partition"], "development")

        # A folder of the user's where the checkpoint would go is left alone.
        theirs = self.path("theirs")
        os.makedirs(theirs + ".checkpoint")
        with open(os.path.join(theirs + ".checkpoint", "notes.txt"), "w", encoding="utf-8") as stream:
            stream.write("mine")
        refused = suite(theirs)
        self.assertEqual(refused.returncode, 2)
        self.assertIn("is not a checkpoint of a suite run", refused.stderr)
        self.assertEqual(os.listdir(theirs + ".checkpoint"), ["notes.txt"])

        inside = subprocess.run([sys.executable, suite_tool] + self.runtime + [
            "--suite", os.path.join(EXAMPLES, "suite.json"), "--partition", "evaluation", "--output", self.path("in"),
            "--checkpoint", os.path.join(EXAMPLES, "run.checkpoint")] + policies, capture_output=True, text=True,
            timeout=300)
        self.assertEqual(inside.returncode, 2)
        self.assertIn("the checkpoint lies inside the suite or the output folder", inside.stderr)
        self.assertFalse(os.path.exists(os.path.join(EXAMPLES, "run.checkpoint")))

    def test_a_model_run_is_the_same_byte_for_byte_twice_and_keeps_its_token(self):
        outputs = []
        for name in ("first", "second"):
            with FakeModelServer(script(SEED_1)) as server:
                run = self.path(name)
                done = self.tool("--task", DISPATCH, "--seed", "1", "--output", run, "--models-env", MODELS_VARIABLE,
                                 server=server)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertIn("trial model-1/1 success decisions 5\n", done.stdout)
                self.assertEqual(len(server.requests), 5)
                self.assertEqual(server.requests[0]["headers"]["authorization"], "Bearer " + TOKEN)
                first = json.loads(server.requests[0]["body"]["messages"][1]["content"])
                self.assertEqual(first["courier"], [0, 4])
            outputs.append(run)
        self.assertEqual(self.report(outputs[0])["controllers"], [{"id": "model-1", "provider": {"model_id": "fake-1"}}])
        for name in ("report.json", "trials/model-1/1/trial.json", "manifest.json"):
            with open(os.path.join(outputs[0], name), "rb") as one, open(os.path.join(outputs[1], name), "rb") as two:
                self.assertEqual(one.read(), two.read(), name)
        for path in tree(self.folder):
            with open(self.path(path), "rb") as stream:
                self.assertNotIn(TOKEN.encode(), stream.read(), path)

    def test_a_failed_decision_is_retried_from_that_decision(self):
        run = self.path("run")
        with FakeModelServer(script(SEED_2[:2]) + [{"reply": "status", "status": 503}]) as server:
            done = self.tool("--task", DISPATCH, "--seed", "2", "--output", run, "--models-env", MODELS_VARIABLE,
                             server=server)
        self.assertEqual(done.returncode, 0, done.stderr)
        (trial,) = self.report(run)["trials"]
        self.assertEqual((trial["outcome"], trial["decisions"]), ("policy_error", 2))
        failure = dict(trial["controller_failure"], elapsed_ms=0)
        self.assertEqual(failure, {"step": 3, "code": "http_error", "http_status": 503, "elapsed_ms": 0})
        with open(os.path.join(run, "trials", "model-1", "2", "trial.json"), encoding="utf-8") as stream:
            recorded = json.load(stream)

        before = tree(run)
        retried = self.path("retry")
        with FakeModelServer(script(SEED_2[2:])) as server:
            done = self.tool("--resume", run, "--controller", "model-1", "--seed", "2", "--models-env", MODELS_VARIABLE,
                             "--output", retried, server=server)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual(len(server.requests), 5)
            first = json.loads(server.requests[0]["body"]["messages"][1]["content"])
            self.assertEqual(first, recorded["frames"][2]["observation"])
        self.assertIn("trial model-1/2 success decisions 7\n", done.stdout)
        self.assertEqual(tree(run), before)
        inside = self.tool("--resume", run, "--controller", "model-1", "--seed", "2", "--models-env", MODELS_VARIABLE,
                           "--output", os.path.join(run, "again"), endpoint="http://127.0.0.1:9/v1/chat/completions")
        self.assertEqual(inside.returncode, 2)
        self.assertIn("inside an input bundle or archive", inside.stderr)
        self.assertEqual(tree(run), before)

    def test_hostile_bundles_fail_their_trials_in_the_sandbox(self):
        secret = self.path("home", ".netrc")
        os.makedirs(os.path.dirname(secret))
        with open(secret, "w", encoding="utf-8") as stream:
            stream.write(TOKEN)
        outside = self.path("outside.txt")
        with FakeModelServer(script(SEED_1)) as server:
            escapes = [
                ("network", "import socket\nsocket.create_connection(('127.0.0.1', %d), timeout=5)" % server.port),
                ("environment", "import os\nstate['seen'] = os.environ['%s']" % TOKEN_VARIABLE),
                ("home", "state['seen'] = open(%r).read()" % secret),
                ("outside", "open(%r, 'w').write('escaped')" % outside),
                ("loop", "while True:\n    pass"),
            ]
            for name, code in escapes:
                with self.subTest(name):
                    bundle = self.path("bundle-" + name)
                    shutil.copytree(DISPATCH, bundle)
                    with open(os.path.join(bundle, "task.py"), "a", encoding="utf-8") as stream:
                        stream.write("\n\n_reset = reset\n\ndef reset(seed):\n    state = _reset(seed)\n"
                                     + "".join("    " + line + "\n" for line in code.splitlines())
                                     + "    return state\n")
                    listing = tree(bundle)
                    run = self.path("run-" + name)
                    done = self.tool("--task", bundle, "--seed", "1", "--output", run, "--models-env", MODELS_VARIABLE,
                                     "--wall-seconds", "2", server=server)
                    self.assertEqual(done.returncode, 0, done.stderr)
                    (trial,) = self.report(run)["trials"]
                    self.assertEqual(trial["outcome"], "task_error")
                    self.assertIn("sandbox", trial["error"])
                    self.assertEqual(tree(bundle), listing)
            self.assertEqual(server.requests, [])
        self.assertFalse(os.path.exists(outside))
        for path in tree(self.folder):
            if not path.startswith("home"):
                with open(self.path(path), "rb") as stream:
                    self.assertNotIn(TOKEN.encode(), stream.read(), path)

    def test_without_a_sandbox_nothing_runs(self):
        run = self.path("run")
        with FakeModelServer(script(SEED_1)) as server:
            done = self.tool("--task", DISPATCH, "--output", run, "--models-env", MODELS_VARIABLE, server=server,
                             preamble="import sys\nsys.path.insert(0, %r)\nfrom svtools import sandbox\n"
                                      "sandbox.UNSHARE = None" % TOOLS)
            self.assertEqual(server.requests, [])
        self.assertEqual(done.returncode, 2)
        self.assertTrue(done.stderr.endswith("Spatial custom task failed: no sandbox for task code\n"), done.stderr)
        self.assertFalse(os.path.exists(run))

    def test_validation_and_bad_bundles(self):
        done = self.tool("--validate", DISPATCH)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout, "Reset and first action matched offline replay.\n")
        empty = self.path("empty")
        os.makedirs(empty)
        raising = self.path("raising")
        shutil.copytree(DISPATCH, raising)
        with open(os.path.join(raising, "task.py"), "a", encoding="utf-8") as stream:
            stream.write("\ndef reset(seed):\n    raise RuntimeError('no depot today')\n")
        garbage = self.path("garbage")
        shutil.copytree(DISPATCH, garbage)
        with open(os.path.join(garbage, "task.py"), "a", encoding="utf-8") as stream:
            stream.write("\nimport os\nos.write(3, b'not an answer\\n')\n")
        def framed(name, code):
            bundle = self.path(name)
            shutil.copytree(DISPATCH, bundle)
            with open(os.path.join(bundle, "task.py"), "a", encoding="utf-8") as stream:
                stream.write("\n" + code + "\n")
            return bundle
        wide = framed("wide", "def image(state):\n    return 1025, 1, bytes(3 * 1025)")
        # Task code shares the sandbox with the runner, so it can make the runner send anything.
        forged = framed("forged", "import sys\nsys.modules['__main__']._image = lambda task, state: 'bm90IGEgcG5n'")
        cases = [
            (empty, "has no task.json"),
            (raising, "task code failed in the sandbox: RuntimeError: no depot today"),
            (garbage, "something other than an answer on the sandbox channel"),
            (wide, "ValueError: the task's camera image is not 1 to 1024 pixels a side"),
            (forged, "sent a camera frame that is not a PNG of 1 to 1024 pixels a side"),
            (framed("wordy", "def reason(state):\n    return 'x' * 257"), "reason is not a text of at most 256"),
        ]
        # 4 MiB of nesting: one line naming task.json and why, never the decoder's recursion error.
        deep = self.path("deep")
        shutil.copytree(DISPATCH, deep)
        with open(os.path.join(deep, "task.json"), "wb") as stream:
            stream.write(b"[" * (customtask.MAX_TASK_BYTES // 2) + b"]" * (customtask.MAX_TASK_BYTES // 2))
        refused = self.tool("--validate", deep)
        self.assertEqual((refused.returncode, refused.stdout, refused.stderr),
                         (2, "", "Spatial custom task failed: task.json nests deeper than 512 levels\n"))
        widest = framed("widest", "def image(state):\n    return 1024, 1, bytes(3 * 1024)\n"
                                  "def reason(state):\n    return 'x' * 256")
        self.assertEqual(self.tool("--validate", widest).returncode, 0)
        for bundle, message in cases:
            with self.subTest(message):
                listing = tree(bundle)
                refused = self.tool("--validate", bundle)
                self.assertEqual(refused.returncode, 2)
                self.assertIn(message, refused.stderr)
                self.assertEqual(tree(bundle), listing)

    def test_the_model_check_asks_each_model_once_on_the_first_observation(self):
        probe = os.path.join(TOOLS, "spatial_probe_custom_model.py")
        report_path = self.path("model-check.json")
        with FakeModelServer(script(SEED_1)) as good, FakeModelServer([{"reply": "status", "status": 503}]) as bad, \
                FakeModelServer([{"reply": "action", "action": {"action": "fly", "args": {}}}]) as wrong:
            models = [{"id": "model-%d" % (i + 1), "endpoint": s.url, "model_id": "fake-%d" % (i + 1)}
                      for i, s in enumerate((good, bad, wrong))]
            environment = dict(os.environ, **{MODELS_VARIABLE: json.dumps({"models": models})})
            done = subprocess.run([sys.executable, probe] + self.runtime + [
                "--models-env", MODELS_VARIABLE, "--report", report_path, "--task", DISPATCH, "--seed", "1"],
                capture_output=True, text=True, env=environment, timeout=120)
            self.assertEqual([len(s.requests) for s in (good, bad, wrong)], [1, 1, 1])
        self.assertEqual(done.returncode, 1, done.stderr)
        with open(report_path, encoding="utf-8") as stream:
            checked = json.load(stream)
        self.assertEqual((checked["version"], checked["task"], checked["seed"]), (1, "dispatch", "1"))
        self.assertEqual(json.loads(checked["observation"])["courier"], [0, 4])
        first, second, third = checked["results"]
        self.assertEqual(first["action"], '{"action":"drive","args":{"direction":"east"}}')
        self.assertGreaterEqual(first["milliseconds"], 0)
        self.assertEqual(second, {"id": "model-2", "error": "the model endpoint answered HTTP 503"})
        self.assertEqual(third, {"id": "model-3", "error": "invalid action: fly is not an action of this task"})
        self.assertTrue(done.stdout.endswith("Some models did not return a valid action.\n"))

    @unittest.skipUnless(all(os.environ.get(v) for v in ("SOLVARIN_SPATIAL_LIBRARY", "SOLVARIN_RUNTIME_LIBRARY",
                                                           "SOLVARIN_SHADER_LIBRARY")),
                         "needs the built spatial, runtime and shader libraries")
    def test_a_bundle_made_from_the_saved_world_runs_its_physics_and_camera(self):
        author = os.path.join(TOOLS, "spatial_author_custom_task.py")
        sample = os.path.normpath(os.path.join(TOOLS, "..", "..", "samples", "SpatialSample"))
        runtime = ["--library", os.environ["SOLVARIN_SPATIAL_LIBRARY"], "--renderer",
                   os.environ["SOLVARIN_RUNTIME_LIBRARY"], "--metallib", os.environ["SOLVARIN_SHADER_LIBRARY"]]

        def make(output, *changes, scene="Scenes/Push.sscene", avoid=("Wall",)):
            arguments = {"--agent": "Crate", "--marker": "Marker", "--camera": "Cam"}
            arguments.update(dict(changes))
            command = [sys.executable, author] + runtime + ["--id=push-world", "--instruction=Push the crate.",
                       "--radius", "0.5", "--steps", "600", "--project", os.path.join(sample, "Project.sproj"),
                       "--scene", scene, "--output", output]
            for key, value in arguments.items():
                command += [key, value]
            for entry in avoid:
                command += ["--avoid", entry]
            return subprocess.run(command, capture_output=True, text=True, timeout=600)

        bundle = self.path("world-task")
        before = tree(sample)
        done = make(bundle)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout, "Task created. Reset and first action matched offline replay.\n")
        # The runtime made its export from the bundle's copy and left it as the project is.
        self.assertEqual(tree(os.path.join(bundle, "Project")), before)
        with open(os.path.join(bundle, "world.json"), encoding="utf-8") as stream:
            world = json.load(stream)
        with open(os.path.join(bundle, "task.spatial.json"), encoding="utf-8") as stream:
            spec = json.load(stream)
        with open(os.path.join(bundle, "task.json"), encoding="utf-8") as stream:
            task = json.load(stream)
        self.assertEqual((world["scene"], world["radius"], world["steps"], world["decision_ticks"]),
                         ("Scenes/Push.sscene", 0.5, 600, 24))
        self.assertEqual((spec["max_episode_steps"], spec["goal"]["radius"], len(spec["forbidden_contacts"])), (600, 0.5, 1))
        self.assertIn(world["camera_id"], [c["id"] for c in spec["cameras"]])
        self.assertEqual((task["max_steps"], sorted(task["actions"])), (25, ["push", "wait"]))

        # Coasting runs into the tick limit: every decision's frame is the camera's image of the physics world.
        coast = {"reply": "action", "action": {"action": "wait", "args": {}}}
        with FakeModelServer([coast]) as server:
            run = self.tool("--task", bundle, "--seed", "0", "--output", self.path("run"), "--models-env",
                            MODELS_VARIABLE, server=server)
            self.assertEqual(len(server.requests), 25)
        self.assertEqual(run.returncode, 0, run.stderr)
        (trial,) = self.report(self.path("run"))["trials"]
        self.assertEqual((trial["outcome"], trial["decisions"]), ("task_failure", 25))
        folder = self.path("run", "trials", "model-1", "0")
        with open(os.path.join(folder, "trial.json"), encoding="utf-8") as stream:
            recorded = json.load(stream)
        self.assertEqual(len(recorded["steps"]), 26)
        self.assertEqual(recorded["steps"][-1]["feedback"]["reason"], "time_limit")
        self.assertEqual([f["observation"]["tick"] for f in recorded["frames"][:3]], [0, 24, 48])
        width, height, first = read_png(os.path.join(folder, "000.png"))
        camera = next(c for c in spec["cameras"] if c["id"] == world["camera_id"])
        self.assertEqual((width, height), (camera.get("width", 128), camera.get("height", 128)))
        self.assertGreater(len(set(first)), 1, "the camera frame is one flat colour")
        verified = self.tool("--verify", self.path("run"))
        self.assertEqual(verified.returncode, 0, verified.stderr)

        refusals = [
            ("outside", {}, "../../outside.sscene", "a saved .sscene inside the project"),
            ("unknown", {"--marker": "Nowhere"}, "Scenes/Push.sscene", "no entity Nowhere for the goal marker"),
            ("no camera", {"--camera": "Marker"}, "Scenes/Push.sscene", "the sensor camera needs a Camera"),
            ("not the runtime", {"--renderer": os.environ["SOLVARIN_SPATIAL_LIBRARY"]}, "Scenes/Push.sscene",
             "is not the runtime library"),
        ]
        for name, changes, scene, message in refusals:
            with self.subTest(name):
                output = self.path("refused-" + name)
                refused = make(output, *changes.items(), scene=scene)
                self.assertEqual(refused.returncode, 2)
                self.assertIn(message, refused.stderr)
                self.assertFalse(os.path.exists(output))
        inside = make(os.path.join(sample, "Bundle"))
        self.assertEqual(inside.returncode, 2)
        self.assertEqual(tree(sample), before)

    def test_a_token_goes_only_to_https_or_this_machine(self):
        run = self.path("run")
        done = self.tool("--task", DISPATCH, "--output", run, "--models-env", MODELS_VARIABLE,
                         endpoint="http://192.0.2.7/v1/chat/completions")
        self.assertEqual(done.returncode, 2)
        self.assertIn("Use an https endpoint to send an API token.", done.stderr)
        self.assertNotIn(TOKEN, done.stderr + done.stdout)
        self.assertFalse(os.path.exists(run))


if __name__ == "__main__":
    unittest.main()
