"""The alternate-action tool on a Dispatch trial: both branches from a recorded decision, the package's
offline verification, and refused requests that write nothing."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.normpath(os.path.join(HERE, "..", "..", "..", "tools", "DadevudOzuru"))
DISPATCH = os.path.join(TOOLS, "examples", "dispatch")
WAIT = {"action": "wait", "args": {}}


class BranchingTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="branching-test-")
        placeholder = os.path.join(cls.folder, "lib.so")
        with open(placeholder, "wb") as stream:
            stream.write(b"\0")
        cls.runtime = ["--library", os.environ.get("SOLVARIN_SPATIAL_LIBRARY") or placeholder,
                       "--renderer", placeholder, "--metallib", placeholder]
        cls.run_folder = os.path.join(cls.folder, "run")
        subprocess.run([sys.executable, os.path.join(TOOLS, "spatial_custom_task.py")] + cls.runtime
                       + ["--task", DISPATCH, "--seed", "1", "--output", cls.run_folder, "--policy",
                          "reference=" + os.path.join(TOOLS, "examples", "reference_policy.py")],
                       check=True, capture_output=True)
        with open(os.path.join(cls.run_folder, "trials", "reference", "1", "trial.json"), encoding="utf-8") as stream:
            cls.trial = json.load(stream)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, True)

    def tool(self, *arguments):
        return subprocess.run([sys.executable, os.path.join(TOOLS, "spatial_custom_task_counterfactual.py")]
                              + self.runtime + list(arguments), capture_output=True, text=True, timeout=300)

    def branch(self, flag, value, step, name):
        path = os.path.join(self.folder, name + ".json")
        with open(path, "w", encoding="utf-8") as stream:
            json.dump(value, stream)
        output = os.path.join(self.folder, "out", name)
        return self.tool("--run", self.run_folder, "--controller", "reference", "--seed", "1", "--step", str(step),
                         flag, path, "--output", output), output

    def report(self, output):
        with open(os.path.join(output, "report.json"), encoding="utf-8") as stream:
            return json.load(stream)

    def test_the_recorded_action_again_gives_the_recorded_frame(self):
        done, output = self.branch("--action", self.trial["actions"][2], 3, "same")
        self.assertEqual(done.returncode, 0, done.stderr)
        report = self.report(output)
        self.assertEqual((report["version"], report["controller"], report["seed"], report["step"]), (1, "reference", "1", 3))
        self.assertEqual(report["before"]["data"], self.trial["frames"][2]["observation"])
        self.assertEqual(report["recorded"]["after"], report["alternate"]["after"])
        self.assertEqual(report["alternate"]["after"]["data"], self.trial["frames"][3]["observation"])
        verified = self.tool("--verify-package", output)
        self.assertEqual(verified.stdout.splitlines(), ["Branch package verified offline."], verified.stderr)
        verified = self.tool("--run", self.run_folder, "--verify", output)
        self.assertEqual(verified.stdout.splitlines(), ["Branch evidence verified offline."], verified.stderr)
        other = os.path.join(self.folder, "other-run")
        subprocess.run([sys.executable, os.path.join(TOOLS, "spatial_custom_task.py")] + self.runtime
                       + ["--task", DISPATCH, "--seed", "2", "--output", other, "--policy",
                          "reference=" + os.path.join(TOOLS, "examples", "reference_policy.py")],
                       check=True, capture_output=True)
        verified = self.tool("--run", other, "--verify", output)
        self.assertEqual(verified.returncode, 2)
        self.assertIn("the archive has no trial reference/1", verified.stderr)

    def test_plans_and_replaced_actions(self):
        done, output = self.branch("--sequence", [WAIT, WAIT], 2, "plan")
        self.assertEqual(done.returncode, 0, done.stderr)
        report = self.report(output)
        self.assertEqual(report["version"], 2)
        self.assertNotIn("continuation", report)
        self.assertEqual((report["alternate"]["outcome"], len(report["alternate"]["steps"])), ("sequence_finished", 2))
        self.assertEqual((report["recorded"]["outcome"], len(report["recorded"]["steps"])), ("success", 4))
        done, output = self.branch("--replace-action", WAIT, 2, "replace")
        self.assertEqual(done.returncode, 0, done.stderr)
        report = self.report(output)
        self.assertEqual(report["continuation"], "recorded")
        self.assertEqual(report["alternate"]["actions"], [WAIT] + self.trial["actions"][2:5])

    def test_a_changed_package_fails_verification(self):
        done, output = self.branch("--action", WAIT, 1, "changed")
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(os.path.join(output, "task", "task.py"), "a", encoding="utf-8") as stream:
            stream.write("\n")
        verified = self.tool("--verify-package", output)
        self.assertEqual(verified.returncode, 2)
        self.assertIn("Custom task alternate action failed: task/task.py of the archive does not match", verified.stderr)

    def test_refused_requests_write_nothing(self):
        cases = [
            ("past the decisions", "--action", WAIT, 6, "recorded no decision 6"),
            ("an extra member", "--sequence", [dict(WAIT, x=1)], 2, "other than action and args"),
            ("a missing parameter", "--action", {"action": "drive", "args": {}}, 2, "needs the parameter direction"),
            ("an empty plan", "--sequence", [], 2, "1 to 256 actions"),
        ]
        for name, flag, value, step, reason in cases:
            with self.subTest(name):
                done, output = self.branch(flag, value, step, name.replace(" ", "-"))
                self.assertEqual(done.returncode, 2)
                self.assertIn("Custom task alternate action failed: ", done.stderr)
                self.assertIn(reason, done.stderr)
                self.assertFalse(os.path.lexists(output))


if __name__ == "__main__":
    unittest.main()
