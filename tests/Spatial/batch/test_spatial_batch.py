"""The batch tool end to end against the built library (SOLVARIN_SPATIAL_LIBRARY): plans, shards, merges,
the local runner and the Slurm runner through a recording stand-in for sbatch."""
import faulthandler
import filecmp
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import types
import unittest

# A worker pool that stops answering once hung this check for eleven minutes on two busy cores: after four
# minutes (the whole file takes seconds) every thread's traceback goes to standard error and the run ends.
faulthandler.dump_traceback_later(240, exit=True)

LIBRARY = os.environ.get("SOLVARIN_SPATIAL_LIBRARY")
ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))
TOOL = os.path.join(ROOT, "tools", "DadevudOzuru", "spatial_batch.py")
TASK = os.path.join(ROOT, "samples", "SpatialSample", "Tasks", "Push.spatial.json")
FAKE_SBATCH = os.path.join(ROOT, "tests", "Support", "fake_sbatch")
UUID_LENGTH = 36

# Steers toward +x a little less each tick, so its episodes differ from the reference ones.
POLICY = "def act(o):\n    return [0.3, 0.0, 0.01 * (o['tick'] % 3)]\n"

# Files that must not depend on how the batches ran.
MERGED = ("results.jsonl", "summary.json")


def batch_module():
    """The tool imported in this process, for the tests that call it directly."""
    if os.path.dirname(TOOL) not in sys.path:
        sys.path.insert(0, os.path.dirname(TOOL))
    import spatial_batch

    return spatial_batch


def read_text(path):
    with open(path) as stream:
        return stream.read()


def read_json(path):
    return json.loads(read_text(path))


def read_lines(path):
    return [json.loads(line) for line in read_text(path).splitlines()]


# Held by a thread of this process while a pool starts its workers: see
# test_workers_do_not_inherit_a_lock_held_here.
HELD = threading.Lock()


def lock_is_free():
    """In a worker: whether HELD can be taken (a bounded wait)."""
    if HELD.acquire(timeout=10):
        HELD.release()
        return True
    return False


def tool(*arguments, environment=None):
    return subprocess.run([sys.executable, TOOL] + [str(a) for a in arguments], capture_output=True, text=True,
                          env=environment)


@unittest.skipUnless(LIBRARY, "SOLVARIN_SPATIAL_LIBRARY not set")
class BatchTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="batch-")
        cls.policy = os.path.join(cls.scratch, "policy.py")
        with open(cls.policy, "w") as stream:
            stream.write(POLICY)
        # One plain run everything else is compared with: one worker, one batch.
        cls.baseline = cls.run_local("baseline", jobs=1, batch_size=6)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    @classmethod
    def plan_arguments(cls, out, batch_size, episodes=6, controllers=("reference", "policy"), seed=5):
        arguments = ["--library", LIBRARY, "--task", TASK, "--seed", seed, "--episodes", episodes,
                     "--batch-size", batch_size, "--output", out]
        for controller in controllers:
            arguments += ["--controller", controller]
        if "policy" in controllers:
            arguments += ["--policy", cls.policy]
        return arguments

    @classmethod
    def run_local(cls, name, jobs, batch_size, **options):
        out = os.path.join(cls.scratch, name)
        answer = tool("run", "--runner", "local", "--jobs", jobs, *cls.plan_arguments(out, batch_size, **options))
        if answer.returncode != 0:
            raise AssertionError(answer.stderr)
        return out, answer.stdout

    def assertSameMerge(self, out, reference=None):
        reference = reference or self.baseline[0]
        for name in MERGED:
            self.assertTrue(filecmp.cmp(os.path.join(reference, name), os.path.join(out, name), shallow=False), name)
        names = sorted(os.listdir(os.path.join(reference, "episodes")))
        self.assertEqual(names, sorted(os.listdir(os.path.join(out, "episodes"))))
        _, mismatch, errors = filecmp.cmpfiles(os.path.join(reference, "episodes"), os.path.join(out, "episodes"),
                                               names, shallow=False)
        self.assertEqual((mismatch, errors), ([], []))

    def test_merge_is_the_same_for_any_jobs_and_batch_size(self):
        out, printed = self.baseline
        self.assertEqual(printed.splitlines()[0], "batch 1/1 done")
        lines = read_text(os.path.join(out, "results.jsonl")).splitlines()
        self.assertEqual([(json.loads(l)["controller"], json.loads(l)["seed"]) for l in lines],
                         [("reference", "5"), ("reference", "6"), ("reference", "7"),
                          ("policy", "5"), ("policy", "6"), ("policy", "7")])
        self.assertNotIn("elapsed_ms", lines[0])
        self.assertEqual(len(os.listdir(os.path.join(out, "episodes"))), 12)
        for jobs, batch_size, batches in ((2, 6, 1), (1, 1, 6), (2, 1, 6), (3, 1, 6), (2, 7, 1), (2, 4, 2)):
            with self.subTest(jobs=jobs, batch_size=batch_size):
                other, printed = self.run_local("j%d-b%d" % (jobs, batch_size), jobs, batch_size)
                self.assertEqual(sorted(printed.splitlines()[:-1]),
                                 sorted("batch %d/%d done" % (i + 1, batches) for i in range(batches)))
                self.assertEqual(printed.splitlines()[-1], self.baseline[1].splitlines()[-1])
                self.assertSameMerge(other)

    def test_slurm_runner_submits_the_array_then_the_merge(self):
        out = os.path.join(self.scratch, "slurm")
        log = os.path.join(self.scratch, "sbatch-log")
        bin_folder = os.path.join(self.scratch, "bin")
        os.makedirs(bin_folder, exist_ok=True)
        os.symlink(FAKE_SBATCH, os.path.join(bin_folder, "sbatch"))
        environment = dict(os.environ, PATH=bin_folder + os.pathsep + os.environ["PATH"], FAKE_SBATCH_LOG=log)
        answer = tool("run", "--runner", "slurm", "--max-parallel", 2, "--partition", "debug", "--account", "lab",
                      "--time", "00:10:00", "--no-wait", *self.plan_arguments(out, 4), environment=environment)
        self.assertEqual(answer.returncode, 0, answer.stderr)
        self.assertEqual(answer.stdout.splitlines(), ["submitted array 1001 tasks 2", "submitted merge 1002"])
        calls = read_lines(os.path.join(log, "calls.jsonl"))
        slurm = os.path.join(os.path.abspath(out), "slurm")
        self.assertEqual([call["argv"] for call in calls], [
            ["--parsable", "--array=0-1%2", "--output=%s/%%A_%%a.log" % slurm, "--partition=debug",
             "--account=lab", "--time=00:10:00", "--open-mode=append", "array.sh"],
            ["--parsable", "--dependency=afterok:1001", "--partition=debug", "--account=lab", "--time=00:10:00",
             "merge.sh"],
        ])
        self.assertEqual([os.path.realpath(call["cwd"]) for call in calls], [os.path.realpath(slurm)] * 2)
        self.assertIn('run-batch', calls[0]["script"])
        self.assertIn('--index "$SLURM_ARRAY_TASK_ID"', calls[0]["script"])
        self.assertIn(" merge ", calls[1]["script"])
        self.assertTrue(os.path.isfile(os.path.join(slurm, "1001_1.log")))
        self.assertSameMerge(out)

    def test_refused_plans_write_nothing(self):
        cases = [
            ("llama", dict(controllers=("llama",)), "Spatial batch failed: batches take the reference and policy"),
            ("last seed", dict(controllers=("reference",), episodes=1, seed="18446744073709551615"), None),
            ("past the last seed", dict(controllers=("reference",), episodes=2, seed="18446744073709551615"),
             "pass 18446744073709551615"),
            ("leading space", dict(controllers=("reference",), seed=" 1"), "is not an unsigned decimal"),
            ("not a multiple", dict(episodes=5), "not a multiple of the 2 controllers"),
            ("no episodes", dict(episodes=0), "--episodes must be at least 1"),
        ]
        for name, options, failure in cases:
            with self.subTest(name):
                out = os.path.join(self.scratch, "refused-" + name.replace(" ", "-"))
                answer = tool("plan", *self.plan_arguments(out, 2, **options))
                if failure is None:
                    self.assertEqual(answer.returncode, 0, answer.stderr)
                    continue
                self.assertEqual(answer.returncode, 2)
                self.assertIn(failure, answer.stderr.splitlines()[-1])
                self.assertTrue(answer.stderr.splitlines()[-1].startswith("Spatial batch failed: "))
                self.assertFalse(os.path.exists(out))

    def planned(self, name, batch_size=2, **options):
        out = os.path.join(self.scratch, name)
        answer = tool("plan", *self.plan_arguments(out, batch_size, **options))
        self.assertEqual(answer.returncode, 0, answer.stderr)
        return out

    def test_merge_names_the_missing_or_foreign_batch(self):
        out = self.planned("gaps")
        for index in range(3):
            self.assertEqual(tool("run-batch", out, "--index", index).returncode, 0)
        self.assertEqual(tool("status", out).stdout, "done 3 total 3\n")
        other = self.planned("other", seed=9)
        self.assertEqual(tool("run-batch", other, "--index", 1).returncode, 0)

        shutil.rmtree(os.path.join(out, "shards", "1"))
        self.assertEqual(tool("status", out).stdout, "done 2 total 3\n")
        answer = tool("merge", out)
        self.assertEqual(answer.returncode, 1)
        self.assertEqual(answer.stderr.splitlines()[-1], "Spatial batch failed: batch 1 of 3 has no shard")

        shutil.copytree(os.path.join(other, "shards", "1"), os.path.join(out, "shards", "1"))
        answer = tool("merge", out)
        self.assertEqual(answer.returncode, 1)
        self.assertIn("batch 1 of 3 has a shard of another plan", answer.stderr.splitlines()[-1])
        self.assertFalse(os.path.exists(os.path.join(out, "results.jsonl")))

        # A shard file altered after publication is caught by its digest.
        shutil.rmtree(os.path.join(out, "shards", "1"))
        self.assertEqual(tool("run-batch", out, "--index", 1).returncode, 0)
        with open(os.path.join(out, "shards", "2", "results.jsonl"), "a") as stream:
            stream.write("\n")
        self.assertIn("batch 2 of 3", tool("merge", out).stderr)

    def test_merge_checks_spread_over_a_pool_still_name_the_bad_batch(self):
        spatial_batch = batch_module()
        out, _ = self.run_local("pooled", jobs=2, batch_size=1)
        episode = sorted(n for n in os.listdir(os.path.join(out, "shards", "4")) if n.startswith("episode-"))[0]
        with open(os.path.join(out, "shards", "4", episode), "ab") as stream:
            stream.write(b" ")
        with spatial_batch.worker_pool(2) as pool:
            with self.assertRaises(spatial_batch.Refused) as refusal:
                spatial_batch.merge(out, map_shards=lambda check, jobs: pool.map(check, jobs, chunksize=2))
        self.assertEqual(str(refusal.exception), "batch 4 of 6 has a shard of another plan or an incomplete one")

    def test_a_refused_piece_ends_the_local_run_without_leaving_folders(self):
        spatial_batch = batch_module()
        out = os.path.abspath(self.planned("refused-piece", batch_size=2))
        plan = read_json(os.path.join(out, "batch.json"))
        with open(os.path.join(out, "task.spatial.json"), "a") as stream:
            stream.write(" ")
        with self.assertRaises(spatial_batch.Refused) as refusal:
            spatial_batch.LocalRunner(2).execute(out, plan, types.SimpleNamespace(archive=None))
        self.assertIn("task digest", str(refusal.exception))
        self.assertEqual(sorted(os.listdir(out)), ["batch.json", "shards", "task.spatial.json"])
        self.assertEqual(os.listdir(os.path.join(out, "shards")), [])

    def test_workers_do_not_inherit_a_lock_held_here(self):
        # A worker forked from this process while one of its threads holds a lock gets the lock held, with no
        # thread left to release it: the runner's workers must come up free of this process's state.
        spatial_batch = batch_module()
        taken, release = threading.Event(), threading.Event()

        def holder():
            with HELD:
                taken.set()
                release.wait()

        thread = threading.Thread(target=holder)
        thread.start()
        runner = spatial_batch.LocalRunner(2)
        try:
            self.assertTrue(taken.wait(60))
            runner.start(LIBRARY, 2)
            answers = [runner._pool.submit(lock_is_free) for _ in range(2)]
            release.set()
            self.assertEqual([answer.result() for answer in answers], [True, True])
        finally:
            release.set()
            thread.join()
            runner.close()

    def test_merge_takes_links_made_during_the_run_only_when_they_are_the_checked_files(self):
        spatial_batch = batch_module()
        out = self.planned("staged", batch_size=3)
        for index in range(2):
            self.assertEqual(tool("run-batch", out, "--index", index).returncode, 0)
        name = "episode-reference-5.json"

        def other_bytes(staged):
            os.unlink(os.path.join(staged, name))
            with open(os.path.join(staged, name), "w") as stream:
                stream.write("{}\n")

        def extra_file(staged):
            with open(os.path.join(staged, "extra.json"), "w") as stream:
                stream.write("{}\n")

        cases = [
            ("as made", lambda staged: None, True),
            ("a link replaced by other bytes", other_bytes, False),
            ("a link missing", lambda staged: os.unlink(os.path.join(staged, name)), False),
            ("an extra file", extra_file, False),
        ]
        for case, change, taken in cases:
            with self.subTest(case):
                shutil.rmtree(os.path.join(out, "episodes"), ignore_errors=True)
                staged = os.path.join(out, ".staged")
                shutil.rmtree(staged, ignore_errors=True)
                os.makedirs(staged)
                for index in range(2):
                    self.assertTrue(spatial_batch.stage_artifacts(out, index, staged))
                change(staged)
                spatial_batch.merge(out, staged=staged)
                self.assertEqual(os.path.exists(staged), not taken)
                self.assertSameMerge(out)

    def test_a_process_that_checked_the_inputs_still_refuses_them_changed(self):
        # A worker keeps the digests it took while a file keeps its identity; a changed file is read again.
        spatial_batch = batch_module()
        library = os.path.join(self.scratch, "library-copy.so")
        shutil.copyfile(LIBRARY, library)
        out = os.path.join(self.scratch, "rechecked")
        arguments = self.plan_arguments(out, 1, episodes=4, controllers=("reference",))
        arguments[arguments.index("--library") + 1] = library
        self.assertEqual(tool("plan", *arguments).returncode, 0)
        task_copy = os.path.join(out, "task.spatial.json")
        original = read_text(task_copy)

        def replace_library(data):
            with open(library + ".new", "wb") as stream:
                stream.write(data)
            os.replace(library + ".new", library)

        def edit_task_in_place():
            # Written, checked and edited within what is likely one timestamp tick: only a file whose last
            # change is older than the check may be remembered.
            with open(task_copy, "w") as stream:
                stream.write(original)
            spatial_batch.load_plan(out)
            status = os.stat(task_copy)
            with open(task_copy, "r+") as stream:
                stream.write("[" if original[0] != "[" else "{")
            os.utime(task_copy, ns=(status.st_atime_ns, status.st_mtime_ns))

        with open(library, "rb") as stream:
            library_bytes = stream.read()
        settled = spatial_batch.SETTLED_NS
        # In order, each after a batch of this process checked the files: (what changes, whether a file is
        # remembered however new it is, the refusal or None when the next batch runs).
        steps = [
            ("library replaced", lambda: replace_library(library_bytes[:-1] + b"\1"), True, "the library"),
            ("library put back", lambda: replace_library(library_bytes), True, None),
            ("task edited in place, size and time kept", edit_task_in_place, False, "task digest"),
        ]
        try:
            spatial_batch.SETTLED_NS = -10 ** 18
            self.assertTrue(spatial_batch.run_batch(out, 0))
            for index, (name, change, remembered, failure) in enumerate(steps, start=1):
                with self.subTest(name):
                    spatial_batch.SETTLED_NS = -10 ** 18 if remembered else settled
                    if failure is None:
                        change()
                        self.assertTrue(spatial_batch.run_batch(out, index))
                        continue
                    spatial_batch.load_plan(out)
                    change()
                    with self.assertRaises(spatial_batch.Refused) as refusal:
                        spatial_batch.run_batch(out, index)
                    self.assertIn(failure, str(refusal.exception))
        finally:
            spatial_batch.SETTLED_NS = settled

    def test_an_edited_plan_runs_and_merges_nothing(self):
        out = self.planned("edited")
        path = os.path.join(out, "batch.json")
        plan = read_json(path)
        plan["first_seed"] = "6"
        with open(path, "w") as stream:
            json.dump(plan, stream, indent=2, sort_keys=True)
        for command in (("run-batch", out, "--index", 0), ("merge", out), ("status", out)):
            with self.subTest(command[0]):
                answer = tool(*command)
                self.assertEqual(answer.returncode, 1)
                self.assertIn("was edited", answer.stderr.splitlines()[-1])
        self.assertEqual(os.listdir(os.path.join(out, "shards")), [])

        out = self.planned("edited-task")
        with open(os.path.join(out, "task.spatial.json"), "a") as stream:
            stream.write(" ")
        answer = tool("run-batch", out, "--index", 0)
        self.assertEqual(answer.returncode, 1)
        self.assertIn("task digest", answer.stderr)

    def test_complete_shard_is_skipped_and_half_written_one_redone(self):
        out = self.planned("requeued", batch_size=3)
        self.assertEqual(tool("run-batch", out, "--index", 0).stdout, "batch 0 done\n")
        shard = os.path.join(out, "shards", "0")
        stamp = os.stat(os.path.join(shard, "results.jsonl")).st_mtime_ns
        self.assertEqual(tool("run-batch", out, "--index", 0).stdout, "batch 0 already complete\n")
        self.assertEqual(os.stat(os.path.join(shard, "results.jsonl")).st_mtime_ns, stamp)

        # What a killed task can leave: its temporary folder, or a shard folder without its shard file.
        os.makedirs(os.path.join(out, "shards", ".tmp-1-host-1"))
        os.makedirs(os.path.join(out, "shards", "1"))
        with open(os.path.join(out, "shards", "1", "results.jsonl"), "w") as stream:
            stream.write('{"controller":"policy"')
        self.assertEqual(tool("status", out).stdout, "done 1 total 2\n")
        self.assertEqual(tool("run-batch", out, "--index", 1).stdout, "batch 1 done\n")
        self.assertEqual(tool("merge", out).returncode, 0)
        self.assertSameMerge(out)
        self.assertEqual(sorted(os.listdir(os.path.join(out, "shards"))), ["0", "1"])
        self.assertEqual(tool("run-batch", out, "--index", 2).returncode, 2)

    def test_archive_holds_one_run_per_24_episodes(self):
        archive = os.path.join(self.scratch, "archive")
        out = os.path.join(self.scratch, "archived")
        answer = tool("run", "--jobs", 2, "--archive", archive,
                      *self.plan_arguments(out, 13, episodes=25, controllers=("reference",)))
        self.assertEqual(answer.returncode, 0, answer.stderr)
        runs = sorted(os.listdir(archive))
        self.assertEqual([len(name) for name in runs], [UUID_LENGTH, UUID_LENGTH])
        reports = sorted((read_json(os.path.join(archive, name, "run.json")) for name in runs),
                         key=lambda r: len(r["cases"]))
        self.assertEqual([len(r["cases"]) for r in reports], [1, 24])
        merged = read_lines(os.path.join(out, "results.jsonl"))
        first = reports[1]
        self.assertEqual([case["seed"] for case in first["cases"]], [str(s) for s in range(5, 29)])
        self.assertEqual(reports[0]["cases"][0]["seed"], "29")
        self.assertEqual((first["version"], first["task_name"]), (1, "Push"))
        for key in ("created_at", "task_sha256", "runtime_sha256"):
            self.assertIsInstance(first[key], str)
        case = first["cases"][0]
        self.assertIsInstance(case["elapsed_ms"], float)
        self.assertEqual({k: v for k, v in case.items() if k != "elapsed_ms"}, merged[0])
        run_folder = next(os.path.join(archive, n) for n in runs
                          if read_json(os.path.join(archive, n, "run.json"))["cases"][0]["seed"] == "5")
        self.assertTrue(filecmp.cmp(os.path.join(run_folder, case["trajectory"]),
                                    os.path.join(out, "episodes", case["trajectory"]), shallow=False))
        self.assertTrue(os.path.isfile(os.path.join(run_folder, "task.spatial.json")))


if __name__ == "__main__":
    unittest.main()
