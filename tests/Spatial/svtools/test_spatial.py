"""The ctypes binding against the built library (SOLVARIN_SPATIAL_LIBRARY)."""
import ctypes
import os
import sys
import unittest

from svtools import spatial

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from spatial_smoke import EXPORTS  # noqa: E402

LIBRARY = os.environ.get("SOLVARIN_SPATIAL_LIBRARY")


class RecordTest(unittest.TestCase):
    def test_layouts_match_the_header(self):
        for kind, size in spatial.RECORD_SIZES.items():
            with self.subTest(kind=kind.__name__):
                self.assertEqual(ctypes.sizeof(kind), size)
        offsets = [(spatial.StepFeedback, "tick", 24), (spatial.EntityState, "bounds_min", 52),
                   (spatial.EntityState, "rotation", 76), (spatial.EntityState, "mass", 92),
                   (spatial.EntityView, "states", 8), (spatial.EntityView, "state_hash", 32),
                   (spatial.Telemetry, "hashed_tick", 16), (spatial.Telemetry, "physics_ms", 64),
                   (spatial.CameraConfig, "position", 24), (spatial.CameraConfig, "vertical_fov_degrees", 60),
                   (spatial.CameraView, "tick", 32), (spatial.CameraView, "color", 48),
                   (spatial.CameraView, "entity", 72), (spatial.CameraTelemetry, "last_render_ms", 40)]
        for kind, field, offset in offsets:
            with self.subTest(field=kind.__name__ + "." + field):
                self.assertEqual(getattr(kind, field).offset, offset)

    def test_binds_exactly_the_exports(self):
        self.assertEqual(set(spatial.SIGNATURES), EXPORTS)


@unittest.skipUnless(LIBRARY, "SOLVARIN_SPATIAL_LIBRARY not set")
class LibraryTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.library = spatial.SpatialLibrary(LIBRARY)

    def test_episode_with_a_camera(self):
        with self.library.simulation() as sim:
            sim.reset(0)
            states = sim.entities()
            self.assertEqual([s.id for s in states], [1, 2])
            agent = states[1]
            self.assertAlmostEqual(agent.position[0], 0.0958277, places=6)
            self.assertEqual(len(sim.cell_entities(0)), 2)
            camera = spatial.CameraConfig(width=8, height=8, channels=15, position=(0, 5, 0),
                                          forward=(0, -1, 0), up=(0, 0, -1), vertical_fov_degrees=60,
                                          near_m=0.05, far_m=100)
            sim.set_camera(1, camera)
            sim.apply_impulse(2, 1.5, 0, 0)
            feedback = sim.step(4, render_sensors=True)
            self.assertEqual((feedback.tick, feedback.done), (4, 0))
            view = sim.read_camera(1)
            self.assertEqual((view.width, view.row_bytes, view.tick), (8, 32, 4))
            self.assertIn(2, [view.entity[i] for i in range(64)])
            self.assertEqual(sim.camera_telemetry(1).renders, 1)
            self.assertEqual(sim.telemetry().constant, 63)
            self.assertEqual(sim.feedback().tick, 4)

    def test_refusals_carry_the_librarys_text(self):
        with self.library.simulation() as sim:
            with self.assertRaises(spatial.SpatialError) as caught:
                sim.step(0)
            self.assertEqual((caught.exception.status, caught.exception.text),
                             (spatial.INVALID_ARGUMENT, "Invalid simulation/substeps"))
        with self.assertRaises(spatial.SpatialError) as caught:
            self.library.simulation(os.path.join(os.path.dirname(LIBRARY), "no-such.spatial.json"))
        self.assertTrue(caught.exception.text)
        with self.assertRaises(spatial.SpatialError) as caught:
            sim.reset(0)
        self.assertEqual(caught.exception.text, "simulation is closed")


if __name__ == "__main__":
    unittest.main()
