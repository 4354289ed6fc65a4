"""Playtests through the custom task tool: the report the editor reads, and refused sequences that write
nothing."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.normpath(os.path.join(HERE, "..", "..", "..", "tools", "DadevudOzuru"))
TOOL = os.path.join(TOOLS, "spatial_custom_task.py")
DISPATCH = os.path.join(TOOLS, "examples", "dispatch")


def drive(direction):
    return {"action": "drive", "args": {"direction": direction}}


DELIVER = {"action": "deliver", "args": {}}
WAIT = {"action": "wait", "args": {}}


class PlaytestTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="playtest-test-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        placeholder = os.path.join(self.folder, "lib.so")
        with open(placeholder, "wb") as stream:
            stream.write(b"\0")
        self.runtime = ["--library", os.environ.get("SOLVARIN_SPATIAL_LIBRARY") or placeholder,
                        "--renderer", placeholder, "--metallib", placeholder]

    def playtest(self, actions, seed="1", bundle=DISPATCH):
        sequence = os.path.join(self.folder, "actions.json")
        with open(sequence, "w", encoding="utf-8") as stream:
            stream.write(actions if isinstance(actions, str) else json.dumps(actions))
        output = os.path.join(self.folder, "preview")
        done = subprocess.run([sys.executable, TOOL] + self.runtime + ["--validate", bundle, "--seed", seed,
                              "--sequence", sequence, "--output", output], capture_output=True, text=True, timeout=300)
        return done, output

    def test_the_route_of_seed_one_then_a_wait_past_the_end(self):
        route = [drive("east"), drive("east"), drive("east"), drive("south"), DELIVER, WAIT]
        done, output = self.playtest(route)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.splitlines(), ["step 1 drive reward -0.1", "step 2 drive reward -0.1",
                                                    "step 3 drive reward -0.1", "step 4 drive reward -0.1",
                                                    "step 5 deliver reward 10.0",
                                                    "Actions and observations matched on replay."])
        with open(os.path.join(output, "report.json"), encoding="utf-8") as stream:
            report = json.load(stream)
        self.assertEqual((report["version"], report["seed"], report["outcome"], report["reward"]), (1, "1", "success", 9.6))
        self.assertEqual(report["actions"], route)
        self.assertEqual(len(report["steps"]), 6)
        self.assertNotIn("feedback", report["steps"][0])
        self.assertEqual(report["steps"][1]["feedback"], {"reward": -0.1, "reason": ""})
        self.assertEqual(report["steps"][0]["data"]["steps"], 0)
        self.assertTrue(os.path.isfile(os.path.join(output, "report.html")))

    def test_an_episode_still_running_is_in_progress(self):
        done, output = self.playtest([WAIT], seed="7")
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(os.path.join(output, "report.json"), encoding="utf-8") as stream:
            self.assertEqual(json.load(stream)["outcome"], "in_progress")

    def test_refused_sequences_write_nothing(self):
        unsteady = os.path.join(self.folder, "unsteady")
        shutil.copytree(DISPATCH, unsteady)
        with open(os.path.join(unsteady, "task.py"), "a", encoding="utf-8") as stream:
            stream.write("\nimport os as _os\n_step = step\n"
                         "def step(state, action):\n    return dict(_step(state, action), noise=_os.urandom(8).hex())\n"
                         "def observation(state):\n    return {'noise': state.get('noise')}\n")
        cases = [
            ("an extra member", [dict(WAIT, reason="x")], DISPATCH, "other than action and args"),
            ("a missing parameter", [{"action": "drive", "args": {}}], DISPATCH, "needs the parameter direction"),
            ("an unknown action", [{"action": "jump", "args": {}}], DISPATCH, "not an action of this task"),
            ("too many actions", [WAIT] * 25, DISPATCH, "the task allows 24"),
            ("no actions", [], DISPATCH, "non-empty JSON array"),
            ("an object", "{}", DISPATCH, "non-empty JSON array"),
            ("two replays differ", [WAIT], unsteady, "differ between two replays"),
        ]
        for name, actions, bundle, reason in cases:
            with self.subTest(name):
                done, output = self.playtest(actions, bundle=bundle)
                self.assertEqual(done.returncode, 2, done.stdout)
                self.assertIn(reason, done.stderr)
                self.assertTrue(done.stderr.strip().splitlines()[-1].startswith("Spatial custom task failed: "))
                self.assertFalse(os.path.lexists(output))


if __name__ == "__main__":
    unittest.main()
