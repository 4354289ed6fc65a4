"""Episode recording and replay against the built library (SOLVARIN_SPATIAL_LIBRARY)."""
import json
import os
import tempfile
import unittest

from svtools import episodes, spatial

LIBRARY = os.environ.get("SOLVARIN_SPATIAL_LIBRARY")
ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))
TASK = os.path.join(ROOT, "samples", "SpatialSample", "Tasks", "Push.spatial.json")

# Text, expected error, ticks, and the decision limit: short only where the limit itself is under test, so a
# busy machine starting the child Python slowly does not end the other trials early.
POLICIES = {
    "raises": ("def act(o):\n    if o['tick'] == 3:\n        raise ValueError('boom')\n    return [0.1, 0, 0]\n",
               "policy.py raised ValueError: boom", 3, 60.0),
    "loops": ("def act(o):\n    while True:\n        pass\n", "policy.py took longer than 0.5 s to decide at tick 0", 0,
              0.5),
    "answers text": ("def act(o):\n    return 'left'\n", "not an impulse of three numbers", 0, 60.0),
    "fails to load": ("import no_such_module\n", "policy.py did not load: ModuleNotFoundError", 0, 60.0),
}


@unittest.skipUnless(LIBRARY, "SOLVARIN_SPATIAL_LIBRARY not set")
class EpisodeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.library = spatial.SpatialLibrary(LIBRARY)

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def record(self, controller="reference", seed=7, **options):
        folder = tempfile.mkdtemp(dir=self.folder.name)
        return episodes.record_episode(self.library, TASK, controller, seed, folder, **options), folder

    def policy(self, text):
        path = os.path.join(self.folder.name, "policy.py")
        with open(path, "w") as stream:
            stream.write(text)
        return path

    def test_reference_reaches_the_goal_and_records_the_same_bytes_every_time(self):
        first, folder = self.record()
        second, _ = self.record()
        self.assertTrue(first.trial["success"])
        self.assertEqual(first.trial["termination"], {"reason": "reached_target"})
        self.assertEqual(first.trajectory_bytes, second.trajectory_bytes)
        self.assertEqual(first.episode_bytes, second.episode_bytes)
        self.assertEqual(first.trial, second.trial)
        for name in ("trajectory-reference-7.json", "episode-reference-7.json"):
            with open(os.path.join(folder, name), "rb") as stream:
                data = stream.read()
            self.assertNotIn(self.folder.name.encode(), data)
            self.assertNotIn(ROOT.encode(), data)
        trajectory = json.loads(first.trajectory_bytes)
        self.assertEqual(len(trajectory["frames"]), first.trial["ticks"] + 1)
        self.assertEqual([f["tick"] for f in trajectory["frames"][:3]], [0, 1, 2])
        self.assertTrue(trajectory["frames"][-1]["done"])

    def test_seeds_are_kept_apart(self):
        self.assertEqual(self.record(seed=1)[0].trial["trajectory"], "trajectory-reference-1.json")

    def test_replay_verifies_and_one_altered_action_names_its_tick(self):
        recording, folder = self.record()
        episode = json.loads(recording.episode_bytes)
        task = episodes.write_task_copy(episode["task"], folder)
        frames = episodes.replay_episode(self.library, episode, task)[0]
        self.assertEqual(len(frames), recording.trial["ticks"] + 1)
        episode["actions"][5]["impulse"][0] += 0.25
        with self.assertRaises(episodes.ReplayMismatch) as caught:
            episodes.replay_episode(self.library, episode, task)
        self.assertEqual(caught.exception.tick, episode["actions"][5]["tick"] + 1)
        self.assertEqual(str(caught.exception), "replay hash mismatch at tick %d" % (episode["actions"][5]["tick"] + 1))

    def test_a_failing_policy_ends_the_trial_with_its_error(self):
        for case, (text, message, ticks, limit) in POLICIES.items():
            with self.subTest(case=case):
                recording, _ = self.record("policy", policy_path=self.policy(text), decision_seconds=limit)
                self.assertIn(message, recording.trial["error"])
                self.assertFalse(recording.trial["success"])
                self.assertEqual(recording.trial["ticks"], ticks)
                self.assertNotIn("termination", recording.trial)

    def test_a_policy_may_print_and_import_beside_itself(self):
        with open(os.path.join(self.folder.name, "helper.py"), "w") as stream:
            stream.write("PUSH = [0.3, 0.0, 0.0]\n")
        path = self.policy("import helper\n\ndef act(o):\n    print('thinking')\n    return helper.PUSH\n")
        recording, _ = self.record("policy", policy_path=path)
        self.assertNotIn("error", recording.trial)
        self.assertTrue(recording.trial["success"])

    def test_impulses_are_clamped_and_checked(self):
        self.assertEqual(episodes.impulse_of([3.0, 0, 4.0]), [episodes.f32(0.3), 0.0, episodes.f32(0.4)])
        for bad in ([1, 2], "x", [float("nan"), 0, 0], [True, 0, 0], {"impulse": None}):
            with self.subTest(answer=bad), self.assertRaises(episodes.EpisodeError):
                episodes.impulse_of(bad)


if __name__ == "__main__":
    unittest.main()
