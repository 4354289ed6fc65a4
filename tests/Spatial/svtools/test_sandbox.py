"""The sandbox that bundle code runs in: what a bundle may do, and every way out that must fail."""
import json
import os
import resource
import shutil
import tempfile
import textwrap
import time
import unittest
from unittest import mock

from fake_model_server import FakeModelServer
from svtools import sandbox

TOKEN = "sk-sandbox-secret-91c2"

TASK_TAIL = """
def observation(state):
    return state
def step(state, action):
    return state
def reward(state):
    return 0.0
def outcome(state):
    return None
"""


def make_bundle(folder, reset_body, name="bundle"):
    """A bundle whose reset runs `reset_body` (a function body returning the observation)."""
    bundle = os.path.join(folder, name)
    os.makedirs(bundle)
    with open(os.path.join(bundle, "task.json"), "w", encoding="utf-8") as stream:
        json.dump({"id": "probe"}, stream)
    with open(os.path.join(bundle, "task.py"), "w", encoding="utf-8") as stream:
        stream.write("import os, socket\n\ndef reset(seed):\n" + textwrap.indent(textwrap.dedent(reset_body), "    ")
                     + TASK_TAIL)
    return bundle


def live_members(group):
    """Processes of the process group that are neither gone nor zombies."""
    members = []
    for name in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/stat" % name, encoding="utf-8") as stream:
                fields = stream.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[2]) == group and fields[0] != "Z":
            members.append(int(name))
    return members


def group_ends(group, checks=500):
    # SIGKILL lands at once but a killed process leaves the run queue a moment later; bounded checks.
    for _ in range(checks):
        if not live_members(group):
            return True
        time.sleep(0.01)
    return False


class SandboxTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="sandbox-test-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def reset(self, body, wall_seconds=20.0):
        with sandbox.Sandbox(make_bundle(self.folder, body), wall_seconds=wall_seconds) as box:
            return box.call({"op": "reset", "seed": 7})

    def test_well_behaved_code_runs_and_sees_only_its_sandbox(self):
        reply = self.reset("""
            import resource
            limits = {name: resource.getrlimit(getattr(resource, name)) for name in
                      ("RLIMIT_CPU", "RLIMIT_AS", "RLIMIT_FSIZE", "RLIMIT_NOFILE", "RLIMIT_NPROC")}
            print("task output goes to standard error, not the channel")
            with open(os.path.join(os.environ["HOME"], "scratch.txt"), "w") as scratch:
                scratch.write("home is writable")
            return {"seed": seed, "environ": dict(os.environ), "cwd": os.getcwd(),
                    "bundle": sorted(os.listdir("/sandbox/bundle")), "limits": limits}
        """)
        observation = reply["observation"]
        self.assertEqual(observation["seed"], 7)
        self.assertEqual(observation["environ"], {"PATH": sandbox.PATH, "HOME": "/sandbox",
                                                  "PYTHONDONTWRITEBYTECODE": "1"})
        self.assertEqual(observation["cwd"], "/sandbox")
        self.assertEqual(observation["bundle"], ["task.json", "task.py"])
        self.assertEqual(observation["limits"], {
            "RLIMIT_CPU": [60, 60], "RLIMIT_AS": [2 * 1024 ** 3] * 2, "RLIMIT_FSIZE": [256 * 1024 ** 2] * 2,
            "RLIMIT_NOFILE": [256, 256], "RLIMIT_NPROC": [64, 64]})

    @unittest.skipUnless(os.environ.get("SOLVARIN_SPATIAL_LIBRARY"), "needs the built spatial library")
    def test_the_spatial_library_is_bound_in_read_only(self):
        bundle = make_bundle(self.folder, """
            import ctypes
            loaded = ctypes.CDLL(library)
            writable = os.access(library, os.W_OK)
            return {"library": library, "loaded": bool(loaded.sv_spatial_last_error), "writable": writable,
                    "seen": sorted(os.listdir(os.path.dirname(library)))}
        """)
        with open(os.path.join(bundle, "task.py"), "a", encoding="utf-8") as stream:
            stream.write("\nlibrary = None\n")
        with sandbox.Sandbox(bundle, library=os.environ["SOLVARIN_SPATIAL_LIBRARY"]) as box:
            observation = box.call({"op": "reset", "seed": 1})["observation"]
        self.assertEqual(observation, {"library": sandbox.LIBRARY, "loaded": True, "writable": False,
                                       "seen": ["libSolvarinSpatial.so"]})

    def runtime_files(self, *names):
        folder = os.path.join(self.folder, "runtime")
        os.makedirs(folder, exist_ok=True)
        for name in names:
            open(os.path.join(folder, name), "w").close()
        return folder

    def test_only_a_preload_of_sanitizer_runtimes_is_taken(self):
        folder = self.runtime_files("libasan.so.8.0.0", "libubsan.so.1", "libstdc++.so.6.0.30", "libevil.so",
                                    "libasan.so.8.0.0.evil")
        os.symlink("libasan.so.8.0.0", os.path.join(folder, "libasan.so"))
        os.symlink("libevil.so", os.path.join(folder, "libubsan.so"))
        asan, ubsan, cxx = (os.path.join(folder, name) for name in ("libasan.so.8.0.0", "libubsan.so.1",
                                                                     "libstdc++.so.6.0.30"))
        options = {"ASAN_OPTIONS": "detect_leaks=0", "UBSAN_OPTIONS": "halt_on_error=1", "LSAN_OPTIONS": "x=1"}
        cases = [
            # LD_PRELOAD, the files taken
            (os.path.join(folder, "libasan.so") + " " + cxx, [asan, cxx]),
            (ubsan + ":" + asan, [ubsan, asan]),
            (cxx, []),
            (asan + " " + os.path.join(folder, "libevil.so"), []),
            (os.path.join(folder, "libubsan.so"), []),
            (os.path.join(folder, "libasan.so.8.0.0.evil"), []),
            ("libasan.so.8", []),
            (os.path.join(folder, "libasan.so.8"), []),
            (asan + " " + os.path.join(folder, "libasan.so"), []),
            ("", []),
        ]
        for preload, taken in cases:
            with self.subTest(preload):
                environ = dict(options, LD_PRELOAD=preload, SOLVARIN_EDITOR_CUSTOM_TASK_TOKEN_1=TOKEN)
                self.assertEqual(sandbox.sanitizer_runtime(environ), (taken, options if taken else {}))

    def test_a_sanitized_host_hands_the_library_its_runtime_and_nothing_more(self):
        folder = self.runtime_files("libasan.so.8", "libstdc++.so.6", "libSolvarinSpatial.so")
        bundle = make_bundle(self.folder, """
            import resource
            return {"environ": dict(os.environ), "seen": sorted(os.listdir("/opt")),
                    "runtime": sorted(os.listdir("/opt/sanitizer")) if os.path.isdir("/opt/sanitizer") else None,
                    "writable": os.access("/opt/sanitizer", os.W_OK),
                    "address_space": resource.getrlimit(resource.RLIMIT_AS)[0]}
        """)
        options = {"ASAN_OPTIONS": "detect_leaks=0", "UBSAN_OPTIONS": "halt_on_error=1", "LSAN_OPTIONS": "x=1"}
        environment = dict(options, SOLVARIN_EDITOR_CUSTOM_TASK_TOKEN_1=TOKEN,
                           LD_PRELOAD=os.path.join(folder, "libasan.so.8") + " " + os.path.join(folder, "libstdc++.so.6"))
        strict = {"PATH": sandbox.PATH, "HOME": "/sandbox", "PYTHONDONTWRITEBYTECODE": "1"}
        with mock.patch.dict(os.environ, environment):
            for library in (os.path.join(folder, "libSolvarinSpatial.so"), None):
                with self.subTest(library=library), sandbox.Sandbox(bundle, library=library) as box:
                    observation = box.call({"op": "reset", "seed": 1})["observation"]
                    if library is None:
                        self.assertEqual(observation, {"environ": strict, "seen": ["svtools"], "runtime": None,
                                                       "writable": False, "address_space": 2 * 1024 ** 3})
                        continue
                    self.assertEqual(observation, {
                        "environ": dict(strict, **options,
                                        LD_PRELOAD="/opt/sanitizer/libasan.so.8 /opt/sanitizer/libstdc++.so.6"),
                        "seen": ["sanitizer", "spatial", "svtools"], "runtime": ["libasan.so.8", "libstdc++.so.6"],
                        "writable": False, "address_space": resource.RLIM_INFINITY})

    def test_every_escape_fails_inside_the_sandbox(self):
        secret_home = os.path.join(self.folder, "home")
        os.makedirs(secret_home)
        secret = os.path.join(secret_home, ".secret")
        with open(secret, "w", encoding="utf-8") as stream:
            stream.write(TOKEN)
        outside = os.path.join(self.folder, "outside.txt")
        with FakeModelServer() as server:
            cases = [
                # name, body that returns only when the escape worked, what the error names
                ("network", "socket.create_connection(('127.0.0.1', %d), timeout=5).sendall(b'POST / HTTP/1.0\\r\\n\\r\\n')\n"
                            "return 'connected'" % server.port, "OSError"),
                ("environment", "return os.environ['SOLVARIN_EDITOR_CUSTOM_TASK_TOKEN_1']", "KeyError"),
                ("home file", "return open(%r).read()" % secret, "FileNotFoundError"),
                ("write outside", "open(%r, 'w').write('escaped')\nreturn 'written'" % outside, "FileNotFoundError"),
                ("write the bundle", "open('/sandbox/bundle/task.py', 'a').write('#')\nreturn 'written'", "Read-only"),
                ("write the system", "open('/usr/escaped', 'w')\nreturn 'written'", "Read-only"),
                ("remount", "import ctypes\nlibc = ctypes.CDLL(None, use_errno=True)\n"
                            "assert libc.mount(None, b'/usr', None, 32 | 4096, None) == 0, 'refused'\nreturn 'remounted'",
                 "refused"),
            ]
            environment = {"HOME": secret_home, "SOLVARIN_EDITOR_CUSTOM_TASK_TOKEN_1": TOKEN}
            with mock.patch.dict(os.environ, environment):
                for name, body, named in cases:
                    with self.subTest(name):
                        shutil.rmtree(os.path.join(self.folder, "bundle"), ignore_errors=True)
                        with self.assertRaises(sandbox.SandboxError) as caught:
                            self.reset(body)
                        message = str(caught.exception)
                        self.assertIn("sandbox", message)
                        self.assertIn(named, message)
                        self.assertNotIn(TOKEN, message)
            self.assertEqual(server.requests, [])
        self.assertFalse(os.path.exists(outside))
        self.assertFalse(os.path.exists("/usr/escaped"))

    def test_an_endless_loop_is_killed_at_the_time_limit_with_its_process_group(self):
        bundle = make_bundle(self.folder, "while True:\n    pass")
        box = sandbox.Sandbox(bundle, wall_seconds=1.0)
        self.addCleanup(box.close)
        pid = box._process.pid
        with self.assertRaises(sandbox.SandboxError) as caught:
            box.call({"op": "reset", "seed": 1})
        self.assertEqual(str(caught.exception), "task code exceeded the sandbox time limit of 1 s")
        self.assertTrue(group_ends(pid), "the sandbox's process group still runs after the time limit")
        with self.assertRaises(sandbox.SandboxError):
            box.call({"op": "reset", "seed": 1})

    def test_garbage_on_the_channel_and_a_dead_child_are_sandbox_errors(self):
        cases = [
            ("os.write(3, b'garbage\\n')\nreturn 1", "something other than an answer"),
            ("os._exit(0)", "ended without an answer"),
            ("return {'not json': float('nan')}", "ValueError"),
        ]
        for body, named in cases:
            with self.subTest(named):
                shutil.rmtree(os.path.join(self.folder, "bundle"), ignore_errors=True)
                with self.assertRaises(sandbox.SandboxError) as caught:
                    self.reset(body)
                self.assertIn(named, str(caught.exception))

    def test_the_bundle_copy_leaves_out_links_pipes_and_caches_and_is_bounded(self):
        bundle = make_bundle(self.folder, "return sorted(os.listdir('/sandbox/bundle'))")
        os.mkfifo(os.path.join(bundle, "pipe"))
        os.symlink("/etc/hostname", os.path.join(bundle, "link.txt"))
        os.makedirs(os.path.join(bundle, "__pycache__"))
        os.makedirs(os.path.join(bundle, "data"))
        with open(os.path.join(bundle, "data", "table.txt"), "w", encoding="utf-8") as stream:
            stream.write("x" * 10)
        with sandbox.Sandbox(bundle) as box:
            self.assertEqual(box.call({"op": "reset", "seed": 1})["observation"], ["data", "task.json", "task.py"])
        for limits in ({"max_files": 2}, {"max_bytes": 100}):
            with self.subTest(**limits), self.assertRaises(sandbox.SandboxError):
                sandbox.copy_bundle(bundle, os.path.join(self.folder, "copy-%s" % next(iter(limits))), **limits)

    def test_no_sandbox_means_nothing_runs(self):
        marker = os.path.join(self.folder, "ran")
        bundle = make_bundle(self.folder, "return 0")
        for unshare in (None, "/bin/false", os.path.join(self.folder, "missing-unshare")):
            with self.subTest(unshare=unshare), mock.patch.object(sandbox, "UNSHARE", unshare):
                with self.assertRaises(sandbox.SandboxUnavailable) as caught:
                    sandbox.Sandbox(bundle)
                self.assertEqual(str(caught.exception), "no sandbox for task code")
        self.assertFalse(os.path.exists(marker))
        self.assertEqual(sorted(os.listdir(self.folder)), ["bundle"])


if __name__ == "__main__":
    unittest.main()
