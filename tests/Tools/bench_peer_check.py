"""scripts/bench-peer on stand-in programs: the scenarios in their order with each side's settings and shadow
work, the moving variant's caster, and peers skipped with their reason while the others still run."""
import json
import os
import stat
import subprocess
import sys
import tempfile
import textwrap
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "bench-peer")

SCENE = {"entities": [
    {"name": "Ground", "components": {"PrimitiveMesh": {"type": "Plane"}, "MeshRenderer": {}}},
    {"name": "Shadowless", "components": {"PrimitiveMesh": {"type": "Cube"},
                                          "MeshRenderer": {"castShadows": False}}},
    {"name": "Hidden", "active": False, "components": {"PrimitiveMesh": {"type": "Cube"}, "MeshRenderer": {}}},
    {"name": "Mover", "components": {"PrimitiveMesh": {"type": "Cube"}, "MeshRenderer": {}}},
    {"name": "Other", "components": {"PrimitiveMesh": {"type": "Cube"}, "MeshRenderer": {}}},
    {"name": "Camera", "components": {"Camera": {}}},
]}

# The engine stand-in logs its arguments and the scene's animated entities, and prints frame lines whose
# cascades follow its settings: none with shadows off, all drawn in play mode, all restored otherwise.
DEMO = """
import json, os, sys
args = sys.argv[1:]
with open(os.path.join(args[1], args[2])) as f:
    scene = json.load(f)
moving = [e["name"] for e in scene["entities"] if "RotationAnimation" in e["components"]]
with open(os.environ["BENCH_PEER_LOG"], "a") as f:
    f.write(json.dumps({"program": "engine", "args": args[3:], "moving": moving}) + "\\n")
cascades = "0/0" if "quality.realtimeShadows=false" in args else "4/0" if "--play" in args else "0/4"
ms = 20.0 if args[3:].count("--peer-features") else 40.0
for i in range(int(args[args.index("--frames") + 1])):
    print(f"frame {i} cpu={ms / 2} gpu={ms / 2} acquire=0 draws=3 cascades={cascades} cells=0/0")
"""

PEER = """
import json, os, sys
args = sys.argv[1:]
with open(os.environ["BENCH_PEER_LOG"], "a") as f:
    f.write(json.dumps({"program": "{name}", "args": args[1:], "display": os.environ.get("DISPLAY")}) + "\\n")
if {fails}:
    sys.exit("{name} broke")
maps = "0 shadowSize=0" if "--no-shadows" in args else "{maps} shadowSize=2048"
print("peer meshes=4 {field}=" + maps + " frames=3 median={ms}")
"""

# Xvfb's stand-in names display 99 on the descriptor it is given and waits to be terminated.
XVFB = """
import os, signal, sys
os.write(int(sys.argv[sys.argv.index("-displayfd") + 1]), b"99\\n")
signal.sigwait([signal.SIGTERM])
"""


def program(folder, name, body):
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write(f"#!{sys.executable}\n" + textwrap.dedent(body))
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)


class BenchPeerTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        root = self.folder.name
        self.bin, self.tools = os.path.join(root, "build", "bin"), os.path.join(root, "tools")
        self.project = os.path.join(root, "project")
        for folder in (self.bin, self.tools, os.path.join(self.project, "Scenes")):
            os.makedirs(folder)
        with open(os.path.join(self.project, "Scenes", "Main.sscene"), "w") as f:
            json.dump(SCENE, f)
        self.log = os.path.join(root, "log.jsonl")
        program(self.bin, "SolvarinDemo", DEMO)

    def tearDown(self):
        self.folder.cleanup()

    def peer(self, name, ms, fails=False):
        field, maps = ("cascades", 4) if name == "filament_peer_render" else ("shadowMaps", 2)
        program(self.bin, name, PEER.replace("{name}", name).replace("{fails}", str(fails))
                .replace("{field}", field).replace("{maps}", str(maps)).replace("{ms}", str(ms)))

    def run_script(self, xvfb=True, *extra):
        if xvfb:
            program(self.tools, "Xvfb", XVFB)
        env = dict(os.environ, SOLVARIN_BUILD_DIR=os.path.join(self.folder.name, "build"), PATH=self.tools,
                   BENCH_PEER_LOG=self.log)
        result = subprocess.run([sys.executable, SCRIPT, self.project, "Scenes/Main.sscene", "64x32", "--frames",
                                 "3", "--rounds", "1", "--cores", ""] + list(extra),
                                capture_output=True, text=True, env=env, timeout=120)
        calls = []
        if os.path.exists(self.log):
            with open(self.log) as f:
                calls = [json.loads(line) for line in f]
        return result, calls

    def test_scenarios_in_order_with_each_sides_settings_and_shadow_work(self):
        self.peer("filament_peer_render", 10.0)
        self.peer("peer_render", 5.0)
        result, calls = self.run_script()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.splitlines(), [
            "engine 20.0 peer 10.0 ratio 2.00 (filament: shadows off) engine-cascades=0/0 peer-maps=0x0",
            "engine 20.0 peer 5.0 ratio 4.00 (openscenegraph per-vertex: shadows off) engine-cascades=0/0 "
            "peer-maps=0x0",
            "engine 20.0 peer 10.0 ratio 2.00 (filament: shadows every frame) engine-cascades=4/0 "
            "peer-maps=4x2048",
            "engine 20.0 peer 5.0 ratio 4.00 (openscenegraph per-vertex: shadows every frame) "
            "engine-cascades=4/0 peer-maps=2x2048",
            "engine 40.0 peer 10.0 ratio 4.00 (filament: as authored) engine-cascades=0/4 peer-maps=4x2048",
            "engine 40.0 peer 5.0 ratio 8.00 (openscenegraph per-vertex: as authored) engine-cascades=0/4 "
            "peer-maps=2x2048",
        ])
        engine = [c for c in calls if c["program"] == "engine"]
        self.assertEqual([c["args"][c["args"].index("--out") + 2:] for c in engine], [
            ["--peer-features", "--setting", "quality.realtimeShadows=false"],
            ["--peer-features", "--play"],
            [],
        ])
        # Only the moving variant turns a caster, and the first active box that casts.
        self.assertEqual([c["moving"] for c in engine], [[], ["Mover"], []])
        filament = [c for c in calls if c["program"] == "filament_peer_render"]
        self.assertEqual([c["args"][4:] for c in filament], [["--no-shadows"], [], ["--post"]])
        self.assertEqual({c["display"] for c in filament}, {":99"})
        self.assertFalse(os.path.exists(os.path.join(self.project, "Scenes", "Main.moving.sscene")))

    def test_a_peer_that_cannot_run_is_skipped_and_the_others_still_run(self):
        cases = [
            ("not built", {"peer_render": False}, True, "skipped filament: ", "filament_peer_render is missing"),
            ("no Xvfb", {"filament_peer_render": False, "peer_render": False}, False, "skipped filament: ",
             "Xvfb is missing"),
            ("fails", {"filament_peer_render": True, "peer_render": False}, True, "skipped filament: ",
             "filament_peer_render broke"),
        ]
        for name, peers, xvfb, skipped, reason in cases:
            with self.subTest(name):
                self.tearDown()
                self.setUp()
                for peer, fails in peers.items():
                    self.peer(peer, 5.0, fails)
                result, _ = self.run_script(xvfb)
                self.assertEqual(result.returncode, 0, result.stderr)
                lines = result.stdout.splitlines()
                self.assertTrue(lines[0].startswith("bench-peer: " + skipped) and reason in lines[0], lines[0])
                self.assertEqual([line.split("(")[1].split(")")[0] for line in lines[1:]], [
                    "openscenegraph per-vertex: shadows off", "openscenegraph per-vertex: shadows every frame",
                    "openscenegraph per-vertex: as authored"])

    def test_bad_arguments_are_refused_before_anything_runs(self):
        self.peer("peer_render", 5.0)
        outside = os.path.join(self.folder.name, "Main.sscene")
        with open(outside, "w") as f:
            json.dump(SCENE, f)
        cases = [
            ("absolute scene", [outside], "the scene is a path inside the project folder"),
            ("scene above the project", ["../Main.sscene"], "the scene is a path inside the project folder"),
            ("bad core list", ["Scenes/Main.sscene", "--cores", "4-"], "--cores takes a list"),
            ("unknown peer", ["Scenes/Main.sscene", "--peers", "osg"], "--peers takes filament and openscenegraph"),
        ]
        for name, arguments, message in cases:
            with self.subTest(name):
                env = dict(os.environ, SOLVARIN_BUILD_DIR=os.path.join(self.folder.name, "build"),
                           BENCH_PEER_LOG=self.log)
                result = subprocess.run([sys.executable, SCRIPT, self.project, arguments[0], "64x32"]
                                        + arguments[1:], capture_output=True, text=True, env=env, timeout=120)
                self.assertEqual(result.returncode, 1)
                self.assertIn("bench-peer: " + message, result.stderr)
                self.assertFalse(os.path.exists(self.log))
                self.assertFalse(os.path.exists(os.path.join(self.folder.name, "Main.moving.sscene")))

    def test_no_peer_to_run_is_an_error(self):
        result, calls = self.run_script(True, "--peers", "openscenegraph")
        self.assertEqual(result.returncode, 1)
        self.assertIn("skipped openscenegraph", result.stdout)
        self.assertIn("bench-peer: no peer to run", result.stderr)
        self.assertEqual(calls, [])


if __name__ == "__main__":
    unittest.main()
