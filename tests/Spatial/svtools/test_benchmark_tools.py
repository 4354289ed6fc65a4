"""The matched-benchmark tools as the editor starts them: the suite authored from the sample's World scene,
the physics reference and its offline replay, and model runs against the fake chat and llama servers."""
import base64
import json
import os
import subprocess
import sys
import tempfile
import unittest

from fake_model_server import FakeModelServer

LIBRARY = os.environ.get("SOLVARIN_SPATIAL_LIBRARY")
ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))
TOOLS = os.path.join(ROOT, "tools", "DadevudOzuru")
PROJECT = os.path.join(ROOT, "samples", "SpatialSample", "Project.sproj")
FAKE_LLAMA = os.path.join(ROOT, "tests", "Support", "fake_llama_server")


def push_uuid(name):
    """The UUID of the entity called `name` in the sample's World scene."""
    with open(os.path.join(ROOT, "samples", "SpatialSample", "Scenes", "Push.sscene"), encoding="utf-8") as stream:
        return next(e["uuid"] for e in json.load(stream)["entities"] if e["name"] == name)


CRATE, WALL, CAM = push_uuid("Crate"), push_uuid("Wall"), push_uuid("Cam")
TOKEN = "sk-bench-test-51c2"


def snapshot(folder):
    """Every file below `folder` with its bytes, so a test can tell nothing was written there."""
    entries = {}
    for base, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(base, name)
            with open(path, "rb") as stream:
                entries[os.path.relpath(path, folder)] = stream.read()
    return entries


@unittest.skipUnless(LIBRARY, "SOLVARIN_SPATIAL_LIBRARY not set")
class BenchmarkToolsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.shared = tempfile.TemporaryDirectory()
        cls.suite = cls.author(os.path.join(cls.shared.name, "bench"), "42", "43")
        assert cls.suite.returncode == 0, cls.suite.stderr

    @classmethod
    def tearDownClass(cls):
        cls.shared.cleanup()

    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = folder.name
        self.suite_json = os.path.join(self.shared.name, "bench", "suite.json")

    @staticmethod
    def frame(suite=None):
        arguments = ["--library", LIBRARY, "--renderer", LIBRARY, "--metallib", LIBRARY]
        return (["--suite", suite] if suite else []) + arguments

    @classmethod
    def tool(cls, script, arguments, env=None):
        return subprocess.run([sys.executable, os.path.join(TOOLS, script)] + arguments, capture_output=True,
                              text=True, cwd=ROOT, timeout=300, env=dict(os.environ, **(env or {})))

    @classmethod
    def author(cls, output, *seeds, agent=CRATE, obstacle=WALL, instruction="Reach the marker"):
        path = output + ".instruction.txt"
        with open(path, "w", encoding="utf-8") as stream:
            stream.write(instruction)
        return cls.tool("spatial_author_suite.py", [
            "--project", PROJECT, "--scene", "Scenes/Push.sscene", "--id", "world-obstacle", "--agent", agent,
            "--obstacle", obstacle, "--camera", CAM, "--goal", "2.0", "0.5", "0.0", "--radius", "0.5",
            "--spawn-jitter", "0.04", "--seeds"] + list(seeds) + ["--instruction", path, "--output", output]
            + cls.frame())

    def failure(self, result, tool):
        lines = [line for line in (result.stdout + result.stderr).splitlines()
                 if line.startswith("Spatial %s failed: " % tool)]
        return lines[-1] if lines else None

    def load(self, *parts):
        with open(os.path.join(*parts), encoding="utf-8") as stream:
            return json.load(stream)

    def reference(self, output, partition="development"):
        return self.tool("spatial_suite.py", self.frame(self.suite_json) + [
            "--output", output, "--partition", partition, "--physics-reference"])

    def api(self, output, endpoint, token=TOKEN, extra=()):
        return self.tool("spatial_model_bench.py", self.frame(self.suite_json) + [
            "--output", output, "--endpoint", endpoint, "--model-id", "fake-vision", "--partition", "development",
            "--token-env", "SOLVARIN_EDITOR_MODEL_TOKEN"] + list(extra),
            env={"SOLVARIN_EDITOR_MODEL_TOKEN": token})

    def test_author_writes_both_scenes_the_partitions_and_the_suite(self):
        folder = os.path.join(self.shared.name, "bench")
        suite = self.load(folder, "suite.json")
        self.assertEqual((suite["version"], suite["id"], suite["seeds"]), (1, "world-obstacle", ["42", "43"]))
        open_scene = self.load(folder, "scenes", "open.spatial.json")
        barrier = self.load(folder, "scenes", "barrier.spatial.json")
        ids = lambda scene: [b["id"] for b in scene["bodies"]]  # noqa: E731
        self.assertIn(suite["obstacle_id"], ids(barrier))
        self.assertNotIn(suite["obstacle_id"], ids(open_scene))
        agent = next(b for b in barrier["bodies"] if b["id"] == suite["agent_id"])
        self.assertEqual((agent["mass"], agent["spawn_jitter"], agent["half_extents"]), (2.0, 0.04, [0.5, 0.5, 0.5]))
        self.assertEqual(barrier["goal"], {"entity_id": suite["agent_id"], "position": [2.0, 0.5, 0.0], "radius": 0.5})
        self.assertEqual(barrier["cameras"][0]["position"], [0.0, 4.0, -6.0])
        self.assertEqual([p["seed"] for p in self.load(folder, "partitions", "development.json")["pairs"]], ["42"])
        self.assertEqual([p["seed"] for p in self.load(folder, "partitions", "evaluation.json")["pairs"]], ["43"])
        with open(os.path.join(folder, "instruction.txt"), encoding="utf-8") as stream:
            self.assertEqual(stream.read(), "Reach the marker")

    def test_author_refuses_wrong_roles_and_an_existing_folder_and_leaves_nothing(self):
        cases = [
            ("static agent", dict(agent=WALL, obstacle=WALL), "the agent is not a dynamic box of the scene"),
            ("dynamic obstacle", dict(obstacle=CRATE), "the obstacle is not a static box of the scene"),
            ("blank instruction", dict(instruction=" \n"), "the instruction is blank"),
        ]
        for name, options, reason in cases:
            with self.subTest(name):
                output = os.path.join(self.folder, name)
                result = self.author(output, "42", **options)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(self.failure(result, "authoring"), "Spatial authoring failed: " + reason)
                self.assertFalse(os.path.exists(output))
        self.assertEqual(sorted(n for n in os.listdir(self.folder) if not n.endswith(".txt")), [])
        result = self.author(os.path.join(self.shared.name, "bench"), "42")
        self.assertIn("already exists", self.failure(result, "authoring"))

    def test_reference_is_byte_identical_replays_and_leaves_the_suite_alone(self):
        before = snapshot(os.path.dirname(self.suite_json))
        first, second = os.path.join(self.folder, "ref1"), os.path.join(self.folder, "ref2")
        for output in (first, second):
            result = self.reference(output)
            self.assertEqual(result.returncode, 0, result.stderr)
        with open(os.path.join(first, "report.json"), "rb") as a, open(os.path.join(second, "report.json"), "rb") as b:
            self.assertEqual(a.read(), b.read())
        report = self.load(first, "report.json")
        self.assertEqual([(p["policy"], p["pair"], p["seed"]) for p in report["pairs"]],
                         [("physics_reference", "world-obstacle", "42")])
        self.assertTrue(report["pairs"][0]["open"]["success"], report)
        verified = self.tool("spatial_suite.py", self.frame(self.suite_json) + ["--verify", os.path.join(first, "report.json")])
        self.assertEqual(verified.returncode, 0, verified.stderr)
        self.assertEqual(snapshot(os.path.dirname(self.suite_json)), before)

        episodes = self.load(first, "episodes.json")
        episodes["recordings"][0]["episodes"][1]["decisions"][0]["impulse"] = [0.0, 0.0, 0.0]
        with open(os.path.join(first, "episodes.json"), "w", encoding="utf-8") as stream:
            json.dump(episodes, stream)
        tampered = self.tool("spatial_suite.py", self.frame(self.suite_json) + ["--verify", os.path.join(first, "report.json")])
        self.assertEqual(tampered.returncode, 2)
        self.assertIn("state hash differs", self.failure(tampered, "suite"))

    def test_model_api_sends_each_picture_and_counts_endpoint_errors(self):
        script = [{"reply": "action"}, {"reply": "status", "status": 401}, {"reply": "drop"},
                  {"reply": "text", "content": "I would push it to the right."}, {"reply": "malformed"},
                  {"reply": "action", "action": {"x": 100.0, "y": 0.0, "z": 0.0}}]
        output = os.path.join(self.folder, "api")
        with FakeModelServer(script) as server:
            url = server.url
            result = self.api(output, url, extra=["--physics-reference"])
            self.assertEqual(result.returncode, 0, result.stderr)
            posts = [r for r in server.requests if r["method"] == "POST"]
            record = self.load(output, "model-run.json")
            self.assertEqual(len(posts), record["metrics"]["decisions"])
            for post in posts:
                self.assertEqual(post["headers"].get("authorization"), "Bearer " + TOKEN)
                image = post["body"]["messages"][1]["content"][1]["image_url"]["url"]
                self.assertTrue(image.startswith("data:image/png;base64,"))
                self.assertEqual(base64.b64decode(image.split(",", 1)[1])[:8], b"\x89PNG\r\n\x1a\n")
            verified = self.tool("spatial_model_bench.py", self.frame(self.suite_json) + ["--verify", output])
            self.assertEqual(verified.returncode, 0, verified.stderr)
            self.assertEqual(len([r for r in server.requests if r["method"] == "POST"]), len(posts),
                             "verification asks no model")
        self.assertEqual(record["metrics"]["endpoint_errors"], {"http_401": 1, "invalid_response": 2, "transport": 1})
        self.assertEqual(record["provider"], {"kind": "chat_completions", "model_id": "fake-vision",
                                              "endpoint": url})
        self.assertNotIn(TOKEN, json.dumps(record))
        report = self.load(output, "results", "report.json")
        self.assertEqual([p["policy"] for p in report["pairs"]], ["vision", "physics_reference"])
        decisions = self.load(output, "results", "episodes.json")["recordings"][0]["episodes"][0]["decisions"]
        self.assertEqual([d.get("error") for d in decisions[:5]],
                         [None, "http_401", "transport", "invalid_response", "invalid_response"])
        self.assertEqual([d["impulse"] is None for d in decisions[:5]], [False, True, True, True, True])
        # An impulse longer than the suite allows is shortened to the largest one.
        self.assertAlmostEqual(decisions[5]["impulse"][0], self.load(self.suite_json)["budget"]["max_impulse"], places=5)

        # A recorded answer that does not give the recorded action fails the offline check.
        episodes = self.load(output, "results", "episodes.json")
        episodes["recordings"][0]["episodes"][0]["decisions"][0]["answer"] = '{"x": 0, "y": 0, "z": 0.25}'
        with open(os.path.join(output, "results", "episodes.json"), "w", encoding="utf-8") as stream:
            json.dump(episodes, stream)
        tampered = self.tool("spatial_model_bench.py", self.frame(self.suite_json) + ["--verify", output])
        self.assertEqual(tampered.returncode, 2)
        self.assertIn("does not follow from the recorded answer", self.failure(tampered, "model benchmark"))

    def test_a_token_never_goes_to_plain_http_of_another_host(self):
        output = os.path.join(self.folder, "refused")
        result = self.api(output, "http://192.0.2.7:9/v1/chat/completions")
        self.assertEqual(result.returncode, 2)
        self.assertEqual(self.failure(result, "model benchmark"),
                         "Spatial model benchmark failed: Use an https endpoint to send an API token.")
        self.assertFalse(os.path.exists(output))

    def test_local_weights_run_through_llama_server_and_a_mute_one_fails(self):
        weights, projector = os.path.join(self.folder, "vision.gguf"), os.path.join(self.folder, "mmproj.gguf")
        for path in (weights, projector):
            open(path, "wb").close()
        output = os.path.join(self.folder, "local")
        local = ["--model", weights, "--projector", projector, "--partition", "development"]
        result = self.tool("spatial_model_bench.py", self.frame(self.suite_json) + ["--output", output, "--server",
                           FAKE_LLAMA] + local)
        self.assertEqual(result.returncode, 0, result.stderr)
        record = self.load(output, "model-run.json")
        self.assertEqual(record["artifacts"]["model"]["filename"], "vision.gguf")
        self.assertNotIn("provider", record)

        mute = os.path.join(self.folder, "mute-llama-server")
        with open(mute, "w") as stream:
            stream.write("#!/bin/sh\nexec sleep 30\n")
        os.chmod(mute, 0o755)
        result = self.tool("spatial_model_bench.py", self.frame(self.suite_json) + [
            "--output", os.path.join(self.folder, "mute"), "--server", mute, "--start-seconds", "0.5"] + local)
        self.assertEqual(result.returncode, 2)
        self.assertEqual(self.failure(result, "model benchmark"),
                         "Spatial model benchmark failed: llama-server did not become ready within 0.5 s")
        self.assertFalse(os.path.exists(os.path.join(self.folder, "mute")))


if __name__ == "__main__":
    unittest.main()
