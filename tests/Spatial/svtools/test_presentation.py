"""The HD replay tool on small run archives in the camera-recording format: the presentation folder it
leaves, and the archives it refuses with its failure line and no folder."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
TOOL = os.path.join(ROOT, "tools", "DadevudOzuru", "spatial_presentation.py")
sys.path.insert(0, os.path.join(ROOT, "tests", "fixtures", "spatial_tools"))
import presentation_run  # noqa: E402


class PresentationToolTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="presentation-test-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.runtime = []
        for option, name in (("--library", "libSolvarinSpatial.so"), ("--renderer", "libSolvarinRuntime.so"),
                             ("--metallib", "SolvarinShaders.metallib")):
            path = os.path.join(self.folder, name)
            with open(path, "wb") as stream:
                stream.write(b"\0")
            self.runtime += [option, path]
        self.output = os.path.join(self.folder, "work", "video")

    def render(self, run, *controllers, seed="7"):
        command = [sys.executable, TOOL] + self.runtime + ["--archive", run, "--seed", seed, "--output", self.output]
        for controller in controllers:
            command += ["--controller", controller]
        return subprocess.run(command, capture_output=True, text=True, timeout=120)

    def presentation(self):
        with open(os.path.join(self.output, "presentation.json"), encoding="utf-8") as stream:
            return json.load(stream)

    def test_two_trials_pause_at_the_first_different_action_with_their_shared_observation(self):
        run = presentation_run.run_archive(os.path.join(self.folder, "run"))
        done = self.render(run, "model-1", "reference")
        self.assertEqual(done.returncode, 0, done.stderr)
        document = self.presentation()
        self.assertEqual((document["version"], document["task"], document["seed"], document["fps"]),
                         (1, "loading-bay", "7", 30))
        self.assertEqual((document["width"], document["height"]), (32, 24))
        self.assertEqual([(t["controller"], t["frames"], t["decision_frame"], t["outcome"], t["reason"])
                          for t in document["trials"]],
                         [("model-1", 120, 30, "success", "goal_reached"), ("reference", 90, 30, "success", "goal_reached")])
        self.assertEqual(document["difference"], {"decision": 2, "has_image": True,
                                                  "actions": ["move · direction east · speed 1",
                                                              "move · direction south · speed 0.5"]})
        # One second per observation: observation 1 fills output frames 30 to 59.
        source = os.path.join(run, "trials", "model-1", "7")
        with open(os.path.join(source, "001.png"), "rb") as stream:
            observation = stream.read()
        for index, expected in ((29, False), (30, True), (59, True), (60, False)):
            with open(os.path.join(self.output, "0", "%05d.png" % index), "rb") as stream:
                self.assertEqual(stream.read() == observation, expected, index)
        self.assertEqual(sorted(os.listdir(os.path.join(self.output, "1")))[-1], "00089.png")
        with open(os.path.join(self.output, "shared-observation.png"), "rb") as stream:
            self.assertEqual(stream.read(), observation)
        progress = [line for line in done.stdout.splitlines() if " HD frames" in line]
        self.assertIn("Run 1/2 model-1: 120/120 HD frames", progress)
        self.assertIn("Run 2/2 reference: 90/90 HD frames", progress)

    def test_differing_observations_and_trials_that_never_differ(self):
        run = presentation_run.run_archive(os.path.join(self.folder, "run"))
        # The reference saw another frame before the differing decision: no shared image.
        presentation_run.png(os.path.join(run, "trials", "reference", "7", "001.png"), 32, 24, 3)
        presentation_run.manifest(run)
        self.assertEqual(self.render(run, "model-1", "reference").returncode, 0)
        self.assertFalse(self.presentation()["difference"]["has_image"])
        self.assertFalse(os.path.exists(os.path.join(self.output, "shared-observation.png")))

        same = presentation_run.run_archive(os.path.join(self.folder, "same"), first=[presentation_run.move("east")],
                                            second=[presentation_run.move("east"), presentation_run.move("west")])
        shutil.rmtree(os.path.dirname(self.output))
        self.assertEqual(self.render(same, "model-1", "reference").returncode, 0)
        document = self.presentation()
        self.assertNotIn("difference", document, "one trial ending first is no different action")
        self.assertNotIn("decision_frame", document["trials"][0])

        shutil.rmtree(os.path.dirname(self.output))
        self.assertEqual(self.render(same, "reference").returncode, 0)
        self.assertEqual([t["controller"] for t in self.presentation()["trials"]], ["reference"])

    def test_refused_archives_leave_no_folder(self):
        def truncated(run):
            path = os.path.join(run, "trials", "model-1", "7", "002.png")
            with open(path, "rb") as stream:
                data = stream.read()
            with open(path, "wb") as stream:
                stream.write(data[:-6])
            presentation_run.manifest(run)

        def linked(run):
            folder = os.path.join(run, "trials", "model-1", "7")
            os.remove(os.path.join(folder, "001.png"))
            os.symlink("000.png", os.path.join(folder, "001.png"))

        def tampered(run):
            presentation_run.png(os.path.join(run, "trials", "model-1", "7", "001.png"), 32, 24, 99)

        def resized(run):
            presentation_run.png(os.path.join(run, "trials", "reference", "7", "000.png"), 48, 24, 0)
            presentation_run.manifest(run)

        def edit(change):
            def apply(run):
                path = os.path.join(run, "trials", "model-1", "7", "trial.json")
                with open(path, encoding="utf-8") as stream:
                    document = json.load(stream)
                change(document)
                with open(path, "w", encoding="utf-8") as stream:
                    json.dump(document, stream)
                presentation_run.manifest(run)
            return apply

        cases = [
            ("truncated frame", truncated, {}, "model-1 frame 002.png is not a complete PNG image"),
            ("linked frame", linked, {}, ""),
            ("file not as its manifest says", tampered, {}, "does not match its manifest"),
            ("frames of two sizes", resized, {}, "the camera frames differ in size (32 × 24 and 48 × 24)"),
            ("frame too wide", None, {"width": 1025}, "1025 × 24"),
            ("frame too low", None, {"height": 15}, "32 × 15"),
            ("as many steps as actions", edit(lambda d: d["steps"].pop()), {}, "one more observation than decisions"),
            ("a step without an image", edit(lambda d: d["steps"][1].pop("image")), {}, "no camera frame for observation 1"),
            ("an image of another step", edit(lambda d: d["steps"][1].update(image="000.png")), {}, "observation 1"),
        ]
        for name, damage, frames, reason in cases:
            with self.subTest(name):
                run = presentation_run.run_archive(os.path.join(self.folder, name), **frames)
                if damage:
                    damage(run)
                done = self.render(run, "model-1", "reference")
                self.assertEqual(done.returncode, 2, done.stdout)
                last = done.stderr.strip().splitlines()[-1]
                self.assertTrue(last.startswith("HD replay failed: "), last)
                self.assertIn(reason, last)
                self.assertFalse(os.path.exists(self.output))

        run = presentation_run.run_archive(os.path.join(self.folder, "run"))
        for controllers, seed, reason in ((("model-2",), "7", "the run lists no trial model-2/7"),
                                          (("model-1",), "8", "the run lists no trial model-1/8"),
                                          (("model-1",), "+7", "--seed must be an unsigned 64-bit decimal"),
                                          (("model-1", "model-1"), "7", "the two controllers must differ")):
            with self.subTest(controllers=controllers, seed=seed):
                done = self.render(run, *controllers, seed=seed)
                self.assertEqual(done.returncode, 2)
                self.assertEqual(done.stderr.strip().splitlines()[-1], "HD replay failed: " + reason)
                self.assertFalse(os.path.exists(self.output))


if __name__ == "__main__":
    unittest.main()
