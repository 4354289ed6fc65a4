"""The experiment tool as the editor starts it, against the built library (SOLVARIN_SPATIAL_LIBRARY)."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

LIBRARY = os.environ.get("SOLVARIN_SPATIAL_LIBRARY")
ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))
TOOL = os.path.join(ROOT, "tools", "DadevudOzuru", "spatial_experiments.py")
TASK = os.path.join(ROOT, "samples", "SpatialSample", "Tasks", "Push.spatial.json")
FAKE_LLAMA = os.path.join(ROOT, "tests", "Support", "fake_llama_server")


@unittest.skipUnless(LIBRARY, "SOLVARIN_SPATIAL_LIBRARY not set")
class ExperimentToolTest(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = folder.name

    def path(self, name):
        return os.path.join(self.folder, name)

    def write(self, name, text, mode=0o644):
        with open(self.path(name), "w") as stream:
            stream.write(text)
        os.chmod(self.path(name), mode)
        return self.path(name)

    def tool(self, *arguments, output="run", seed="7", count="1", env=None):
        command = [sys.executable, TOOL, "--library", LIBRARY, "--output", self.path(output), "--seed", seed,
                   "--count", count, "--task-name", "Push.spatial.json"] + list(arguments)
        return subprocess.run(command, capture_output=True, text=True, cwd=ROOT, timeout=120,
                              env=dict(os.environ, **(env or {})))

    def record(self, *arguments, **options):
        return self.tool("--task", TASK, *arguments, **options)

    def run_json(self, output="run"):
        with open(os.path.join(self.path(output), "run.json")) as stream:
            return json.load(stream)

    def last_failure(self, result):
        lines = [line for line in result.stderr.splitlines() if line.startswith("Spatial experiment failed: ")]
        return lines[-1] if lines else None

    def test_records_each_controller_over_the_seeds(self):
        policy = self.write("policy.py", "def act(o):\n    return [0.3, 0.0, 0.0]\n")
        result = self.record("--controller", "policy", "--controller", "policy", "--controller", "reference",
                             "--policy", policy, count="2")
        self.assertEqual(result.returncode, 0, result.stderr)
        report = self.run_json()
        self.assertEqual(report["version"], 1)
        self.assertEqual(report["task_name"], "Push.spatial.json")
        self.assertEqual([(c["controller"], c["seed"]) for c in report["cases"]],
                         [("policy", "7"), ("policy", "8"), ("reference", "7"), ("reference", "8")])
        self.assertIn("policy_sha256", report)
        for case in report["cases"]:
            self.assertTrue(os.path.isfile(os.path.join(self.path("run"), case["trajectory"])))
            self.assertTrue(os.path.isfile(os.path.join(self.path("run"), case["episode"])))
        with open(os.path.join(self.path("run"), "task.spatial.json"), "rb") as copy, open(TASK, "rb") as task:
            self.assertEqual(copy.read(), task.read())

    def test_the_highest_seeds_record_and_bad_seeds_are_refused(self):
        ok = self.record("--controller", "reference", seed="18446744073709551615", output="top")
        self.assertEqual(ok.returncode, 0, ok.stderr)
        self.assertEqual(self.run_json("top")["cases"][0]["seed"], "18446744073709551615")
        for seed, count in (("18446744073709551609", "8"), (" 7", "1"), ("7", "0"), ("7", "9"), ("-1", "1"),
                            ("0x10", "1")):
            with self.subTest(seed=seed, count=count):
                result = self.record("--controller", "reference", seed=seed, count=count, output="refused")
                self.assertEqual(result.returncode, 2)
                self.assertIsNotNone(self.last_failure(result))
                self.assertFalse(os.path.exists(self.path("refused")))

    def test_a_task_is_bounded_at_one_mebibyte(self):
        with open(TASK, "rb") as stream:
            base = stream.read().rstrip()
        for size, status in ((1048576, 0), (1048577, 2)):
            with self.subTest(size=size):
                task = self.path("big-%d.json" % size)
                with open(task, "wb") as stream:
                    stream.write(base + b" " * (size - len(base)))
                result = self.tool("--task", task, "--controller", "reference", output="big-%d" % size)
                self.assertEqual(result.returncode, status, result.stderr)

    def test_verifying_a_recorded_episode_and_an_altered_one(self):
        self.assertEqual(self.record("--controller", "reference").returncode, 0)
        episode = os.path.join(self.path("run"), "episode-reference-7.json")
        verified = self.tool("--episode", episode, seed="0", output="verified")
        self.assertEqual(verified.returncode, 0, verified.stderr)
        case = self.run_json("verified")["cases"][0]
        self.assertEqual((case["controller"], case["seed"], case["replay_verified"]), ("replay", "7", True))
        with open(episode) as stream:
            altered = json.load(stream)
        altered["actions"][10]["impulse"][0] = -0.25
        with open(self.path("altered.json"), "w") as stream:
            json.dump(altered, stream)
        result = self.tool("--episode", self.path("altered.json"), seed="0", output="altered")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(self.last_failure(result),
                         "Spatial experiment failed: replay hash mismatch at tick %d" % (altered["actions"][10]["tick"] + 1))
        self.assertFalse(os.path.exists(os.path.join(self.path("altered"), "run.json")))

    def test_files_that_are_no_episode_are_refused(self):
        for name, text in (("truncated.json", '{"task": {'), ("list.json", "[]"),
                           ("seedless.json", '{"task": {}, "actions": [], "hashes": []}')):
            with self.subTest(name=name):
                result = self.tool("--episode", self.write(name, text), seed="0", output=name + ".run")
                self.assertEqual(result.returncode, 2)
                self.assertIsNotNone(self.last_failure(result))

    def test_a_policy_that_raises_or_loops_gives_an_error_trial(self):
        for name, text in (("raises.py", "def act(o):\n    raise RuntimeError('no idea')\n"),
                           ("loops.py", "def act(o):\n    while True:\n        pass\n")):
            with self.subTest(policy=name):
                result = self.record("--controller", "policy", "--policy", self.write(name, text),
                                     "--decision-seconds", "0.5", output=name + ".run")
                self.assertEqual(result.returncode, 0, result.stderr)
                case = self.run_json(name + ".run")["cases"][0]
                self.assertIn("policy.py", case["error"])
                self.assertFalse(case["success"])

    def test_llama_controller_through_a_local_server(self):
        weights = self.write("weights.gguf", "")
        result = self.record("--controller", "llama", "--server", FAKE_LLAMA, "--model", weights,
                             "--start-seconds", "30")
        self.assertEqual(result.returncode, 0, result.stderr)
        case = self.run_json()["cases"][0]
        self.assertEqual(case["controller"], "llama")
        self.assertNotIn("error", case)
        self.assertIn("decision_median_ms", case)

    def test_a_mute_llama_server_fails_after_its_start_up_limit(self):
        weights = self.write("weights.gguf", "")
        mute = self.write("mute-llama", "#!/bin/sh\nexec sleep 60\n", 0o755)
        result = self.record("--controller", "llama", "--server", mute, "--model", weights, "--start-seconds", "1")
        self.assertEqual(result.returncode, 2)
        self.assertEqual(self.last_failure(result),
                         "Spatial experiment failed: llama-server did not become ready within 1 s")
        self.assertFalse(os.path.exists(os.path.join(self.path("run"), "run.json")))


if __name__ == "__main__":
    unittest.main()
