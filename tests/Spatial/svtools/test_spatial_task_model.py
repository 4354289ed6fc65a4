"""The vision task and comparison tools as the editor starts them, against the built library
(SOLVARIN_SPATIAL_LIBRARY), the fake model server and the fake llama-server."""
import base64
import hashlib
import json
import os
import stat
import subprocess
import sys
import tempfile
import unittest

from fake_model_server import FakeModelServer

LIBRARY = os.environ.get("SOLVARIN_SPATIAL_LIBRARY")
ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))
TOOLS = os.path.join(ROOT, "tools", "DadevudOzuru")
SAMPLE_TASK = os.path.join(ROOT, "samples", "SpatialSample", "Tasks", "Push.spatial.json")
FAKE_LLAMA = os.path.join(ROOT, "tests", "Support", "fake_llama_server")
CAMERA = {"id": 1, "width": 24, "height": 16, "position": [0.0, 4.0, -6.0], "forward": [0.0, -0.5, 1.0]}
PUSH = {"reply": "action", "action": {"action": "impulse", "x": 0.4, "y": 0.0, "z": 0.0}}
PULL = {"reply": "action", "action": {"action": "impulse", "x": -0.4, "y": 0.0, "z": 0.0}}


@unittest.skipUnless(LIBRARY, "SOLVARIN_SPATIAL_LIBRARY not set")
class VisionToolTest(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = folder.name
        self.project = self.path("Project")
        os.makedirs(os.path.join(self.project, "Scenes"))
        self.write("Project/Project.sproj", "{}")
        self.write("Project/Scenes/Push.sscene", "scene bytes")
        self.renderer = self.write("libSolvarinRuntime.so", "")
        self.metallib = self.write("SolvarinShaders.metallib", "")
        self.task_file = self.task()
        self.write("instruction.txt", "Push the crate onto the marker")

    def path(self, name):
        return os.path.join(self.folder, name)

    def write(self, name, text, mode=0o644):
        with open(self.path(name), "w") as stream:
            stream.write(text)
        os.chmod(self.path(name), mode)
        return self.path(name)

    def task(self, name="task.json", **changes):
        with open(SAMPLE_TASK) as stream:
            task = json.load(stream)
        task.update({"max_episode_steps": 120, "cameras": [CAMERA]})
        task.update(changes)
        return self.write(name, json.dumps(task))

    def tool(self, script, *arguments, env=None):
        command = [sys.executable, os.path.join(TOOLS, script), "--library", LIBRARY, "--renderer", self.renderer,
                   "--metallib", self.metallib] + list(arguments)
        return subprocess.run(command, capture_output=True, text=True, cwd=ROOT, timeout=120,
                              env=dict(os.environ, **(env or {})))

    def run_vision(self, output, *connection, task=None, camera="1", scene="Scenes/Push.sscene", env=None):
        return self.tool("spatial_task_model.py", "--project", os.path.join(self.project, "Project.sproj"),
                         "--scene", scene, "--task", task or self.task_file, "--instruction",
                         self.path("instruction.txt"), "--camera", camera, "--seed", "7", "--task-name",
                         "World.spatial.json", "--output", self.path(output), *connection, env=env)

    def run_api(self, output, script, **options):
        with FakeModelServer(script) as server:
            result = self.run_vision(output, "--endpoint", server.url, "--model-id", "fake-vision", **options)
            posts = [r for r in server.requests if r["method"] == "POST"]
        return result, posts

    def recording(self, output):
        with open(os.path.join(self.path(output), "model-task.json")) as stream:
            return json.load(stream)

    def failure(self, result, tool="vision task"):
        prefix = "Spatial %s failed: " % tool
        lines = [line for line in result.stderr.splitlines() if line.startswith(prefix)]
        return lines[-1][len(prefix):] if lines else None

    def test_records_each_decision_with_its_camera_image_and_goes_on_without_an_action(self):
        script = [PUSH, {"reply": "text", "content": "I would push the crate."},
                  {"reply": "action", "action": {"action": "jump"}}, {"reply": "drop"}]
        self.task_file = self.task(max_episode_steps=140)
        result, posts = self.run_api("run", script)
        self.assertEqual(result.returncode, 0, result.stderr)
        recording = self.recording("run")
        self.assertEqual([(f["tick"], f["path"], f.get("action"), f["request_recorded"]) for f in recording["frames"]],
                         [(60, "frames/000060.png", "impulse 0.400 0.000 0.000", True),
                          (84, "frames/000084.png", None, True), (108, "frames/000108.png", None, True),
                          (132, "frames/000132.png", None, False)])
        self.assertEqual(recording["endpoint_errors"], 1)
        self.assertNotIn("token", json.dumps(recording["connection"]))
        for post, frame in zip(posts, recording["frames"]):
            image = post["body"]["messages"][1]["content"][1]["image_url"]["url"]
            self.assertTrue(image.startswith("data:image/png;base64,"))
            with open(os.path.join(self.path("run"), frame["path"]), "rb") as stream:
                png = stream.read()
            self.assertEqual(base64.b64decode(image[len("data:image/png;base64,"):]), png)
            self.assertEqual(hashlib.sha256(png).hexdigest(), frame["frame_sha256"])
        with open(os.path.join(self.path("run"), "run.json")) as stream:
            run = json.load(stream)
        self.assertEqual([c["controller"] for c in run["cases"]], ["vision"])
        self.assertEqual(run["model_name"], "fake-vision")
        self.assertEqual(run["cases"][0]["trajectory"], "trajectory-vision-7.json")

        verified = self.tool("spatial_task_model.py", "--verify", self.path("run"))
        self.assertEqual(verified.returncode, 0, verified.stderr)
        self.assertIn("recording verified: 4 camera frames", verified.stdout)
        with open(os.path.join(self.path("run"), "frames/000084.png"), "r+b") as stream:
            stream.seek(40)
            byte = stream.read(1)
            stream.seek(40)
            stream.write(bytes([byte[0] ^ 1]))
        altered = self.tool("spatial_task_model.py", "--verify", self.path("run"))
        self.assertEqual(altered.returncode, 2)
        self.assertEqual(self.failure(altered), "the camera frame at tick 84 differs from the recording")

    def test_a_slow_reply_counts_as_an_endpoint_error_and_the_run_goes_on(self):
        with FakeModelServer([PUSH, dict(PUSH, delay=30), PUSH]) as server:
            result = self.run_vision("slow", "--endpoint", server.url, "--model-id", "fake-vision",
                                     "--request-seconds", "2")
        self.assertEqual(result.returncode, 0, result.stderr)
        recording = self.recording("slow")
        self.assertEqual([(f["tick"], f.get("action") is not None, f["request_recorded"]) for f in recording["frames"]],
                         [(60, True, True), (84, False, False), (108, True, True)])
        self.assertEqual(recording["endpoint_errors"], 1)

    def test_refuses_bad_input_before_any_folder_exists(self):
        outside = self.write("Outside.sscene", "x")
        stale = self.task("stale.json", source={"scene_uuid": "a", "scene_sha256": "0" * 64})
        # A UTF-16 task past Python's recursion limit, a quote byte ("\u0122") before its brackets: the decoder
        # reads UTF-16, so the depth is measured in it.
        deep = self.path("deep-utf16.json")
        with open(deep, "wb") as stream:
            stream.write(('{"note": "\u0122", "padding": ' + "[" * 2000 + "]" * 2000 + "}").encode("utf-16"))
        cases = [
            ("a camera the task lacks", {"camera": "9"}, "the task has no camera 9"),
            ("60 ticks", {"task": self.task("short.json", max_episode_steps=60)},
             "the task needs an integer max_episode_steps from 61 to 720"),
            ("721 ticks", {"task": self.task("long.json", max_episode_steps=721)},
             "the task needs an integer max_episode_steps from 61 to 720"),
            ("a scene outside the project", {"scene": "../" + os.path.basename(outside)},
             "the scene must be an .sscene path inside the project"),
            ("a stale World", {"task": stale}, "the saved World changed since the task was captured"),
            ("a UTF-16 task 2001 levels deep", {"task": deep}, "the task nests deeper than 512 levels"),
        ]
        for name, options, reason in cases:
            with self.subTest(name):
                result, posts = self.run_api("refused", [PUSH], **options)
                self.assertEqual((result.returncode, self.failure(result)), (2, reason))
                self.assertFalse(os.path.exists(self.path("refused")))
                self.assertEqual(posts, [])
        token = self.run_vision("refused", "--endpoint", "http://models.example/v1/chat/completions", "--model-id",
                                "m", "--token-env", "VISION_TOKEN", env={"VISION_TOKEN": "secret"})
        self.assertEqual(self.failure(token), "Use an https endpoint to send an API token.")
        self.assertNotIn("secret", token.stdout + token.stderr)
        self.assertFalse(os.path.exists(self.path("refused")))

    def test_local_run_starts_llama_server_with_the_projector(self):
        weights = self.write("vision.gguf", "weights")
        projector = self.write("mmproj.gguf", "projector")
        log = self.path("argv.log")
        server = self.write("llama-server", "#!/bin/sh\necho \"$@\" >> %s\nexec %s %s \"$@\"\n"
                            % (log, sys.executable, FAKE_LLAMA), mode=0o755)
        os.chmod(server, os.stat(server).st_mode | stat.S_IXUSR)
        requests = self.path("requests.log")
        result = self.run_vision("local", "--server", server, "--model", weights, "--projector", projector,
                                 env={"SOLVARIN_FAKE_LLAMA_SCRIPT": json.dumps([PUSH]),
                                      "SOLVARIN_FAKE_LLAMA_LOG": requests})
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(log) as stream:
            self.assertIn("--mmproj %s" % projector, stream.read())
        with open(requests) as stream:
            posts = [json.loads(line) for line in stream if '"POST"' in line]
        self.assertEqual(len(posts), 3)
        self.assertTrue(posts[0]["body"]["messages"][1]["content"][1]["image_url"]["url"].startswith(
            "data:image/png;base64,"))
        self.assertEqual(self.recording("local")["connection"]["kind"], "local")
        same = self.run_vision("same", "--server", server, "--model", weights, "--projector", weights)
        self.assertEqual(self.failure(same), "the weights and the projector are the same file")

    def test_compares_two_runs_decision_by_decision(self):
        self.assertEqual(self.run_api("a", [PUSH])[0].returncode, 0)
        self.assertEqual(self.run_api("b", [PUSH, PULL])[0].returncode, 0)
        itself = self.tool("spatial_compare_task_models.py", "--baseline", self.path("a"), "--candidate",
                           self.path("a"), "--output", self.path("same"))
        self.assertEqual(itself.returncode, 0, itself.stderr)
        with open(os.path.join(self.path("same"), "report.json")) as stream:
            report = json.load(stream)
        self.assertNotIn("decision", report)
        self.assertEqual((report["matched_actions"], report["seed"], report["camera_id"]), (3, "7", 1))

        parted = self.tool("spatial_compare_task_models.py", "--baseline", self.path("a"), "--candidate",
                           self.path("b"), "--output", self.path("parted"))
        self.assertEqual(parted.returncode, 0, parted.stderr)
        with open(os.path.join(self.path("parted"), "report.json")) as stream:
            report = json.load(stream)
        self.assertEqual(report["matched_actions"], 1)
        self.assertEqual(report["decision"]["kind"], "action_changed")
        self.assertEqual(report["decision"]["tick"], 84)
        self.assertEqual(report["decision"]["candidate"]["action"], "impulse -0.400 0.000 0.000")
        with open(os.path.join(self.path("parted"), "baseline.png"), "rb") as left, \
                open(os.path.join(self.path("parted"), "candidate.png"), "rb") as right:
            self.assertEqual(left.read(), right.read())

        os.remove(os.path.join(self.path("b"), "frames/000060.png"))
        broken = self.tool("spatial_compare_task_models.py", "--baseline", self.path("a"), "--candidate",
                           self.path("b"), "--output", self.path("broken"))
        self.assertEqual(broken.returncode, 2)
        self.assertEqual(self.failure(broken, "task comparison"),
                         "the candidate recording does not verify: the recording has no readable frame at tick 60")
        self.assertFalse(os.path.exists(self.path("broken")))


if __name__ == "__main__":
    unittest.main()
