"""Lighting-variant suites of a World task and the run and lighting comparisons, with scripted policies."""
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.normpath(os.path.join(HERE, "..", "..", "..", "tools", "DadevudOzuru"))
SAMPLE = os.path.normpath(os.path.join(TOOLS, "..", "..", "samples", "SpatialSample"))
with open(os.path.join(SAMPLE, "Scenes", "Push.sscene"), encoding="utf-8") as _scene:
    LIGHT = next(e["uuid"] for e in json.load(_scene)["entities"] if e["name"] == "Directional Light")

TOWARD = """def act(observation):
    dx = observation["goal"][0] - observation["agent"][0]
    dz = observation["goal"][2] - observation["agent"][2]
    return {"action": "push", "args": {"x": max(-0.5, min(0.5, dx)), "z": max(-0.5, min(0.5, dz))}}
"""
# Agrees with TOWARD on the first two decisions, then drifts.
DRIFT = """def act(observation):
    if observation["decisions"] < 2:
        dx = observation["goal"][0] - observation["agent"][0]
        dz = observation["goal"][2] - observation["agent"][2]
        return {"action": "push", "args": {"x": max(-0.5, min(0.5, dx)), "z": max(-0.5, min(0.5, dz))}}
    return {"action": "push", "args": {"x": 0.0, "z": -0.3}}
"""


def tree(folder):
    listing = {}
    for base, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(base, name)
            with open(path, "rb") as stream:
                listing[os.path.relpath(path, folder)] = hashlib.sha256(stream.read()).hexdigest()
    return listing


def load(path):
    with open(path, encoding="utf-8") as stream:
        return json.load(stream)


RUNTIME = ("SOLVARIN_SPATIAL_LIBRARY", "SOLVARIN_RUNTIME_LIBRARY", "SOLVARIN_SHADER_LIBRARY")


@unittest.skipUnless(all(os.environ.get(v) for v in RUNTIME), "World tasks need this build's libraries")
class LightingTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="lighting-test-")
        cls.runtime = ["--library", os.environ["SOLVARIN_SPATIAL_LIBRARY"], "--renderer",
                       os.environ["SOLVARIN_RUNTIME_LIBRARY"], "--metallib", os.environ["SOLVARIN_SHADER_LIBRARY"]]
        for name, code in (("toward.py", TOWARD), ("drift.py", DRIFT)):
            with open(cls.path(name), "w", encoding="utf-8") as stream:
                stream.write(code)
        done = cls.tool("spatial_author_custom_task.py", "--id=push-world", "--instruction=Push the crate.",
                        "--agent", "Crate", "--marker", "Marker", "--camera", "Cam", "--radius", "0.5", "--steps", "600",
                        "--project", os.path.join(SAMPLE, "Project.sproj"), "--scene", "Scenes/Push.sscene",
                        "--output", cls.path("world"), "--avoid", "Wall")
        assert done.returncode == 0, done.stderr
        cls.world = cls.path("world")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, True)

    @classmethod
    def placeholder(cls, name):
        path = os.path.join(cls.folder, name)
        with open(path, "wb") as stream:
            stream.write(b"\0")
        return path

    @classmethod
    def path(cls, *names):
        return os.path.join(cls.folder, *names)

    @classmethod
    def tool(cls, script, *arguments):
        return subprocess.run([sys.executable, os.path.join(TOOLS, script)] + cls.runtime + list(arguments),
                              capture_output=True, text=True, timeout=300)

    def suite(self, output, *changes, task=None):
        arguments = {"--light": LIGHT, "--multiplier-range": ["0.35", "1.35"], "--variant-seed": "42", "--seed": "0",
                     "--development": "2", "--evaluation": "1"}
        arguments.update(dict(changes))
        command = ["--task", task or self.world, "--output", output]
        for key, value in arguments.items():
            command += [key] + (value if isinstance(value, list) else [value])
        return self.tool("spatial_author_lighting_suite.py", *command)

    def made_suite(self):
        """The task bundle's listing before, and the run of, the suite of the default arguments in "suite", made
        once for the tests that read it."""
        cls = type(self)
        if getattr(cls, "_made", None) is None:
            before = tree(cls.world)
            cls._made = (before, self.suite(self.path("suite")))
        return cls._made

    def run_policies(self, output, task=None, suite=None):
        policies = ["--policy", "toward=" + self.path("toward.py"), "--policy", "drift=" + self.path("drift.py")]
        if suite:
            return self.tool("spatial_custom_task_suite.py", "--suite", os.path.join(suite, "suite.json"), "--partition",
                             "development", "--output", output, *policies)
        return self.tool("spatial_custom_task.py", "--task", task, "--seed", "0", "--output", output, *policies)

    def test_a_suite_varies_only_the_chosen_light_on_one_physics_seed(self):
        before, done = self.made_suite()
        self.assertEqual(done.returncode, 0, done.stderr)
        lines = done.stdout.splitlines()
        self.assertEqual(lines[-1], "Lighting suite saved. Each camera preview matched its replay.")
        self.assertEqual([line.split()[1:3] for line in lines[:-1]],
                         [["development-1", "development"], ["development-2", "development"], ["evaluation-1", "evaluation"]])
        suite = load(self.path("suite", "suite.json"))
        self.assertEqual([(c["id"], c["development"], c["evaluation"]) for c in suite["cases"]],
                         [("development-1", [0], []), ("development-2", [0], []), ("evaluation-1", [], [0])])
        original = load(os.path.join(self.world, "Project", "Scenes", "Push.sscene"))
        for case in suite["cases"]:
            variant = load(self.path("suite", "cases", case["id"], "lighting-variant.json"))
            self.assertTrue(0.35 <= variant["multiplier"] <= 1.35)
            self.assertAlmostEqual(variant["intensity"], 3.0 * variant["multiplier"], places=5)
            scene = load(self.path("suite", "cases", case["id"], "Project", "Scenes", "Push.sscene"))
            changed = [(a["uuid"], b) for a, b in zip(original["entities"], scene["entities"]) if a != b]
            self.assertEqual([uuid for uuid, _ in changed], [LIGHT])
            self.assertEqual(changed[0][1]["components"]["Light"]["intensity"], variant["intensity"])
        self.assertTrue(os.path.isfile(self.path("suite", "lighting-report.html")))
        self.assertEqual(tree(self.world), before, "the task bundle is left as it was")

        again = self.suite(self.path("suite-again"))
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertEqual(tree(self.path("suite-again")), tree(self.path("suite")), "the variant seed fixes the suite")
        other = self.suite(self.path("suite-other"), ("--variant-seed", "7"))
        self.assertNotEqual(load(self.path("suite-other", "cases", "development-1", "lighting-variant.json"))["multiplier"],
                            load(self.path("suite", "cases", "development-1", "lighting-variant.json"))["multiplier"])

    def test_bad_requests_write_nothing(self):
        dark = self.path("dark")
        shutil.copytree(self.world, dark)
        scene = os.path.join(dark, "Project", "Scenes", "Push.sscene")
        document = load(scene)
        for entity in document["entities"]:
            if "Light" in entity["components"]:
                entity["components"]["Light"]["intensity"] = 0
        with open(scene, "w", encoding="utf-8") as stream:
            json.dump(document, stream)
        refusals = [
            ("a light of intensity 0", {}, dark, "no light %s with positive intensity" % LIGHT),
            ("an unknown light", {"--light": "Cam"}, None, "no light Cam"),
            ("a seed the task lacks", {"--seed": "99"}, None, "seed 99 is not a seed of the task"),
            ("an empty range", {"--multiplier-range": ["1", "1"]}, None, "0 <= minimum < maximum <= 16"),
            ("a maximum past 16", {"--multiplier-range": ["0", "16.5"]}, None, "0 <= minimum < maximum <= 16"),
            ("13 cases", {"--development": "13"}, None, "--development must lie from 1 to 12"),
            ("a seed past 64 bits", {"--variant-seed": "18446744073709551616"}, None, "unsigned 64-bit decimal"),
        ]
        for name, changes, task, message in refusals:
            with self.subTest(name):
                output = self.path("refused")
                done = self.suite(output, *changes.items(), task=task)
                self.assertEqual(done.returncode, 2)
                self.assertIn(message, done.stderr)
                self.assertFalse(os.path.exists(output))
        inside = self.suite(os.path.join(self.world, "suite"))
        self.assertEqual(inside.returncode, 2)
        self.assertFalse(os.path.exists(os.path.join(self.world, "suite")))

    def test_without_a_sandbox_nothing_runs(self):
        preamble = ("import runpy, sys\nsys.path.insert(0, %r)\nfrom svtools import sandbox\nsandbox.UNSHARE = None\n"
                    "sys.argv = sys.argv[1:]\nrunpy.run_path(sys.argv[0], run_name='__main__')" % TOOLS)
        output = self.path("no-sandbox")
        for script, arguments, tool in (
                ("spatial_author_lighting_suite.py", ["--task", self.world, "--light", LIGHT, "--multiplier-range", "0.5",
                                                      "1", "--variant-seed", "1", "--seed", "0", "--development", "1",
                                                      "--evaluation", "1"], "lighting suite authoring"),
                ("spatial_compare_custom_task_suites.py", ["--baseline", self.world, "--baseline-controller", "a",
                                                           "--candidate", self.world, "--candidate-controller", "b",
                                                           "--single-task"], "run comparison"),
                ("spatial_compare_lighting.py", ["--baseline", self.world, "--baseline-controller", "a", "--candidate",
                                                 self.world, "--candidate-controller", "b"], "lighting comparison")):
            with self.subTest(script):
                done = subprocess.run([sys.executable, "-c", preamble, os.path.join(TOOLS, script)] + self.runtime
                                      + arguments + ["--output", output], capture_output=True, text=True, timeout=120)
                self.assertEqual(done.returncode, 2)
                self.assertTrue(done.stderr.endswith("Spatial %s failed: no sandbox for task code\n" % tool), done.stderr)
                self.assertFalse(os.path.exists(output))

    def test_runs_compare_down_to_their_first_different_decision(self):
        self.assertEqual(self.made_suite()[1].returncode, 0)
        for output, kwargs in (("task-run", {"task": self.world}), ("suite-run", {"suite": self.path("suite")})):
            done = self.run_policies(self.path(output), **kwargs)
            self.assertEqual(done.returncode, 0, done.stderr)
        # The evaluation case has no development seeds: no trials there, and verification passes over it.
        verified = self.tool("spatial_custom_task_suite.py", "--verify", self.path("suite-run"))
        self.assertEqual((verified.returncode, verified.stdout.splitlines()[-1]), (0, "Custom task report verified."),
                         verified.stderr)
        inputs = {name: tree(self.path(name)) for name in ("task-run", "suite-run")}

        def compare(script, output, baseline, b_controller, candidate, c_controller, *more):
            return self.tool(script, "--baseline", self.path(baseline), "--baseline-controller", b_controller,
                             "--candidate", self.path(candidate), "--candidate-controller", c_controller,
                             "--output", self.path(output), *more)

        run_tool, lighting_tool = "spatial_compare_custom_task_suites.py", "spatial_compare_lighting.py"
        cases = [
            ("two controllers of one task run", run_tool, ("task-run", "toward", "task-run", "drift", "--single-task"),
             ["trial push-world/0 first difference decision 3"], "Run comparison verified."),
            ("a run with itself", run_tool, ("task-run", "toward", "task-run", "toward", "--single-task"),
             ["trial push-world/0 first difference none"], "Run comparison verified."),
            ("two controllers of one suite run", run_tool, ("suite-run", "toward", "suite-run", "drift"),
             ["trial development-1/0 first difference decision 3", "trial development-2/0 first difference decision 3"],
             "Run comparison verified."),
            ("the task against its lighting variants", lighting_tool, ("task-run", "toward", "suite-run", "toward"),
             ["trial development-1/0 first difference none", "trial development-2/0 first difference none"],
             "Lighting comparison verified."),
        ]
        for number, (name, script, sides, trials, completed) in enumerate(cases):
            with self.subTest(name):
                output = "cmp-%d" % number
                done = compare(script, output, *sides)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stdout.splitlines()[1:], trials + [completed])
                report = load(self.path(output, "report.json"))
                self.assertEqual(len(report["trials"]), len(trials))
                self.assertTrue(os.path.isfile(self.path(output, "report.html")))
        differing = load(self.path("cmp-0", "report.json"))["trials"][0]
        self.assertEqual(differing["first_difference"], {"step": 3, "baseline_accepted": True, "candidate_accepted": True})
        self.assertEqual([d["same"] for d in differing["decisions"][:3]], [True, True, False])
        self.assertEqual(load(self.path("cmp-3", "report.json"))["trials"][0]["multiplier"],
                         load(self.path("suite", "cases", "development-1", "lighting-variant.json"))["multiplier"])

        broken = self.path("broken-run")
        shutil.copytree(self.path("task-run"), broken)
        os.remove(os.path.join(broken, "trials", "drift", "0", "trial.json"))
        refusals = [
            ("kinds that differ", run_tool, ("suite-run", "toward", "task-run", "toward"), "two suite runs"),
            ("a plain task run as lighting candidate", lighting_tool, ("task-run", "toward", "task-run", "drift"),
             "the original task run and a lighting suite run"),
            ("an unknown controller", run_tool, ("task-run", "toward", "task-run", "nobody", "--single-task"),
             "no controller nobody"),
            ("a missing trial", run_tool, ("task-run", "toward", "broken-run", "drift", "--single-task"),
             "the archive is missing trials/drift/0/trial.json"),
        ]
        for name, script, sides, message in refusals:
            with self.subTest(name):
                done = compare(script, "refused", *sides)
                self.assertEqual(done.returncode, 2)
                self.assertIn(message, done.stderr)
                self.assertFalse(os.path.exists(self.path("refused")))
        inside = compare(run_tool, os.path.join("task-run", "cmp"), "task-run", "toward", "task-run", "drift", "--single-task")
        self.assertEqual(inside.returncode, 2)
        self.assertEqual({name: tree(self.path(name)) for name in inputs}, inputs, "nothing is written into the archives")


if __name__ == "__main__":
    unittest.main()
