"""The training dataset export and the paired delivery report on runs of the Delivery example suite, with
tampered runs and without a sandbox."""
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from svtools import customtask

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.normpath(os.path.join(HERE, "..", "..", "..", "tools", "DadevudOzuru"))
EXAMPLES = os.path.join(TOOLS, "examples")
DATASET = os.path.join(TOOLS, "spatial_custom_task_dataset.py")
DELIVERY = os.path.join(TOOLS, "spatial_delivery_report.py")
NO_SANDBOX = "import sys\nsys.path.insert(0, %r)\nfrom svtools import sandbox\nsandbox.UNSHARE = None" % TOOLS

# What the reference and shortcut policies do on the development seeds of the two orders.
DEVELOPMENT = [
    ("green-orders", "reference", "1", "success", 7), ("green-orders", "reference", "2", "success", 9),
    ("green-orders", "shortcut", "1", "task_failure", 2), ("green-orders", "shortcut", "2", "task_failure", 1),
    ("yellow-orders", "reference", "1", "success", 4), ("yellow-orders", "reference", "2", "success", 5),
    ("yellow-orders", "shortcut", "1", "success", 4), ("yellow-orders", "shortcut", "2", "task_failure", 1),
]


def tree(folder):
    listing = {}
    for base, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(base, name)
            with open(path, "rb") as stream:
                listing[os.path.relpath(path, folder)] = hashlib.sha256(stream.read()).hexdigest()
    return listing


def lines(path):
    with open(path, encoding="utf-8") as stream:
        return [json.loads(line) for line in stream]


class DeliveryToolsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="delivery-tools-test-")
        placeholders = []
        for name in ("libSolvarinSpatial.so", "libSolvarinRuntime.so", "SolvarinShaders.metallib"):
            placeholders.append(os.path.join(cls.folder, name))
            with open(placeholders[-1], "wb") as stream:
                stream.write(b"\0")
        library = os.environ.get("SOLVARIN_SPATIAL_LIBRARY") or placeholders[0]
        cls.runtime = ["--library", library, "--renderer", placeholders[1], "--metallib", placeholders[2]]
        policies = ["--policy", "reference=" + os.path.join(EXAMPLES, "reference_policy.py"),
                    "--policy", "shortcut=" + os.path.join(EXAMPLES, "shortcut_policy.py")]
        suite = os.path.join(EXAMPLES, "delivery", "suite.json")
        cls.runs = {}
        for partition in ("development", "evaluation"):
            run = os.path.join(cls.folder, partition)
            done = subprocess.run([sys.executable, os.path.join(TOOLS, "spatial_custom_task_suite.py")] + cls.runtime
                                  + ["--suite", suite, "--partition", partition, "--output", run] + policies,
                                  capture_output=True, text=True, timeout=300)
            assert done.returncode == 0, done.stderr
            cls.runs[partition] = run
        task = os.path.join(cls.folder, "task-run")
        done = subprocess.run([sys.executable, os.path.join(TOOLS, "spatial_custom_task.py")] + cls.runtime
                              + ["--task", os.path.join(EXAMPLES, "dispatch"), "--output", task] + policies,
                              capture_output=True, text=True, timeout=300)
        assert done.returncode == 0, done.stderr
        cls.runs["task"] = task

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, True)

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="case-", dir=self.folder)
        self.addCleanup(shutil.rmtree, self.work, True)
        self.before = {name: tree(run) for name, run in self.runs.items()}

    def tearDown(self):
        for name, run in self.runs.items():
            self.assertEqual(tree(run), self.before[name], "the %s run was written into" % name)

    def tool(self, script, *arguments, preamble=None):
        command = [sys.executable, script] + self.runtime + list(arguments)
        if preamble:
            command = [sys.executable, "-c", preamble + "\nimport runpy, sys\nsys.argv = sys.argv[1:]\n"
                       "runpy.run_path(sys.argv[0], run_name='__main__')", script] + self.runtime + list(arguments)
        return subprocess.run(command, capture_output=True, text=True, timeout=300)

    def paired_report(self):
        """The development run's paired report at two jobs and its run, made once for the tests that read it
        (each replays the run's trials in the sandbox)."""
        cls = type(self)
        if getattr(cls, "_paired", None) is None:
            report = os.path.join(cls.folder, "development Paired Orders")
            cls._paired = (report, self.tool(DELIVERY, "--run", self.runs["development"], "--output", report, "--jobs", "2"))
        return cls._paired

    def copy_run(self, name, change=None):
        """A new copy of a run with `change(copy)` applied and a manifest made for the damaged copy."""
        copy = tempfile.mkdtemp(prefix=name + "-copy-", dir=self.work)
        os.rmdir(copy)
        shutil.copytree(self.runs[name], copy)
        if change:
            change(copy)
            customtask.write_manifest(copy)
        return copy

    def assertRefused(self, done, tool, message, output):
        self.assertEqual(done.returncode, 2, done.stdout)
        self.assertIn("Spatial %s failed: " % tool, done.stderr)
        self.assertIn(message, done.stderr)
        self.assertFalse(os.path.exists(output), "a refused export left its folder")
        leftovers = [n for n in os.listdir(os.path.dirname(output)) if n.endswith(".partial")]
        self.assertEqual(leftovers, [], "a refused export left its staging folder")

    def test_the_dataset_holds_the_chosen_development_episodes_replayed(self):
        cases = [
            ([], DEVELOPMENT),
            (["--success-only"], [t for t in DEVELOPMENT if t[3] == "success"]),
            (["--controller", "shortcut"], [t for t in DEVELOPMENT if t[1] == "shortcut"]),
            (["--controller", "shortcut", "--success-only"], [("yellow-orders", "shortcut", "1", "success", 4)]),
        ]
        for flags, expected in cases:
            with self.subTest(flags):
                output = os.path.join(self.work, "data-" + "-".join(flags))
                done = self.tool(DATASET, "--run", self.runs["development"], "--output", output, "--jobs", "2", *flags)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertTrue(done.stdout.endswith("Training dataset exported.\n"))
                episodes = lines(os.path.join(output, "episodes.jsonl"))
                self.assertEqual([(e["case"], e["controller"], e["seed"], e["outcome"], e["decisions"]) for e in episodes],
                                 expected)
                with open(os.path.join(output, "dataset.json"), encoding="utf-8") as stream:
                    summary = json.load(stream)
                self.assertEqual((summary["episodes"], summary["success_only"], summary["run"]["partition"]),
                                 (len(expected), "--success-only" in flags, "development"))
                steps = lines(os.path.join(output, "steps.jsonl"))
                self.assertEqual(len(steps), sum(t[4] for t in expected))
                self.assertEqual(summary["steps"], len(steps))
                customtask.check_manifest(output)

        # Each decision's rows chain: the next observation is the following row's observation, the last is done.
        output = os.path.join(self.work, "data-")
        first = [s for s in lines(os.path.join(output, "steps.jsonl")) if s["episode"] == 1]
        with open(os.path.join(self.runs["development"], "cases", "green-orders", "trials", "reference", "1",
                               "trial.json"), encoding="utf-8") as stream:
            record = json.load(stream)
        self.assertEqual([s["step"] for s in first], list(range(1, 8)))
        self.assertEqual([s["observation"] for s in first], [f["observation"] for f in record["frames"][:7]])
        self.assertEqual([s["action"] for s in first], record["actions"])
        self.assertEqual([s["done"] for s in first], [False] * 6 + [True])
        self.assertEqual(first[-1]["reward"], 10.0)
        self.assertEqual(lines(os.path.join(output, "episodes.jsonl"))[0]["return"],
                         round(sum(s["reward"] for s in first), 6))

    def test_the_dataset_refuses_what_it_cannot_export_and_writes_nothing(self):
        def changed_frame(copy):
            path = os.path.join(copy, "cases", "yellow-orders", "trials", "reference", "2", "trial.json")
            with open(path, encoding="utf-8") as stream:
                record = json.load(stream)
            record["frames"][2]["reward"] = 3.0
            with open(path, "w", encoding="utf-8") as stream:
                json.dump(record, stream)

        def edited(copy):
            with open(os.path.join(copy, "cases", "green-orders", "task", "task.py"), "a", encoding="utf-8") as stream:
                stream.write("\n")

        cases = [
            ("evaluation run", self.runs["evaluation"], [], "only a Development run", None),
            ("task run", self.runs["task"], [], "this run's partition is none", None),
            ("unknown controller", self.runs["development"], ["--controller", "model-9"], "has no controller model-9", None),
            ("frame changed", None, [], "differs from its replay", changed_frame),
            ("file changed after its manifest", None, [], "does not match its manifest", edited),
        ]
        for name, run, flags, message, damage in cases:
            with self.subTest(name):
                if damage is not None:
                    run = self.copy_run("development", damage)
                    if name == "file changed after its manifest":
                        edited(run)
                output = os.path.join(self.work, "out-" + name.replace(" ", "-"))
                self.assertRefused(self.tool(DATASET, "--run", run, "--output", output, *flags), "custom task dataset",
                                   message, output)
        inside = os.path.join(self.runs["development"], "data")
        self.assertRefused(self.tool(DATASET, "--run", self.runs["development"], "--output", inside),
                           "custom task dataset", "lies inside", inside)

    def test_without_a_sandbox_no_task_code_runs(self):
        marker = os.path.join(self.work, "task-code-ran")

        def hostile(copy):
            for case in ("green-orders", "yellow-orders"):
                with open(os.path.join(copy, "cases", case, "task", "task.py"), "a", encoding="utf-8") as stream:
                    stream.write("\nopen(%r, 'w').close()\n" % marker)

        run = self.copy_run("development", hostile)
        for script, tool, flag in ((DATASET, "custom task dataset", "--output"),
                                   (DELIVERY, "delivery report", "--output")):
            with self.subTest(tool):
                output = os.path.join(self.work, "out-" + tool.replace(" ", "-"))
                done = self.tool(script, "--run", run, flag, output, preamble=NO_SANDBOX)
                self.assertRefused(done, tool, "no sandbox for task code", output)
                self.assertTrue(done.stderr.endswith("Spatial %s failed: no sandbox for task code\n" % tool))
        report, made = self.paired_report()
        self.assertEqual(made.returncode, 0, made.stderr)
        before = tree(report)
        done = self.tool(DELIVERY, "--run", run, "--verify-report", report, preamble=NO_SANDBOX)
        self.assertEqual(done.returncode, 2)
        self.assertTrue(done.stderr.endswith("Spatial delivery report failed: no sandbox for task code\n"))
        self.assertEqual(tree(report), before)
        self.assertFalse(os.path.exists(marker), "task code ran without a sandbox")

    def test_the_paired_report_pairs_green_and_yellow_orders_and_verifies_after_a_move(self):
        report, done = self.paired_report()
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.splitlines(), [
            "pair reference/1 green success yellow success", "pair reference/2 green success yellow success",
            "pair shortcut/1 green task_failure yellow success", "pair shortcut/2 green task_failure yellow task_failure",
            "Paired delivery report saved and verified."])
        with open(os.path.join(report, "report.json"), encoding="utf-8") as stream:
            saved = json.load(stream)
        self.assertEqual(saved["controllers"], [
            {"id": "reference", "pairs": 2, "both": 2, "green_only": 0, "yellow_only": 0, "neither": 0},
            {"id": "shortcut", "pairs": 2, "both": 0, "green_only": 0, "yellow_only": 1, "neither": 1}])
        self.assertEqual(saved["run"], self.runs["development"])
        self.assertTrue(os.path.isfile(os.path.join(report, "report.html")))
        before = tree(report)

        moved = self.copy_run("development")
        verified = self.tool(DELIVERY, "--run", moved, "--verify-report", report)
        self.assertEqual(verified.returncode, 0, verified.stderr)
        self.assertTrue(verified.stdout.endswith("Paired delivery report verified.\n"))

        def outcome_changed(copy):
            path = os.path.join(copy, "report.json")
            with open(path, encoding="utf-8") as stream:
                value = json.load(stream)
            value["pairs"][0]["green"]["outcome"] = "task_failure"
            with open(path, "w", encoding="utf-8") as stream:
                json.dump(value, stream)

        edited = os.path.join(self.work, "edited report")
        shutil.copytree(report, edited)
        outcome_changed(edited)
        customtask.write_manifest(edited)
        tampered = os.path.join(self.work, "tampered report")
        shutil.copytree(report, tampered)
        outcome_changed(tampered)
        refusals = [
            ("another partition", self.runs["evaluation"], report, "does not match the run"),
            ("not a Delivery run", self.runs["task"], report, "not of the Delivery suite"),
            ("report edited", self.runs["development"], edited, "pairs differs"),
            ("report edited without its manifest", self.runs["development"], tampered, "does not match its manifest"),
        ]
        for name, run, folder, message in refusals:
            with self.subTest(name):
                listing = tree(folder)
                done = self.tool(DELIVERY, "--run", run, "--verify-report", folder)
                self.assertEqual(done.returncode, 2, done.stdout)
                self.assertIn("Spatial delivery report failed: ", done.stderr)
                self.assertIn(message, done.stderr)
                self.assertEqual(tree(folder), listing)
        self.assertEqual(tree(report), before)
        again = self.tool(DELIVERY, "--run", self.runs["development"], "--output", report)
        self.assertEqual(again.returncode, 2)
        self.assertIn("already exists", again.stderr)
        self.assertEqual(tree(report), before)


if __name__ == "__main__":
    unittest.main()
