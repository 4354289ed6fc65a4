"""Following a job array and its dependent job through scripted job records: the progress lines of a requeue,
the one line of each way a run fails, and the bounded wait."""
import os
import tempfile
import unittest

import two_nodes
from svtools import slurm_jobs


def task(index, state, node="(null)", restarts=0, code="0:0"):
    return {"JobId": str(100 + index), "ArrayJobId": "5", "ArrayTaskId": str(index), "JobState": state,
            "Restarts": str(restarts), "BatchHost": node, "ExitCode": code}


def job(state, reason="None", code="0:0"):
    return {"JobId": "6", "JobState": state, "Reason": reason, "ExitCode": code}


class FollowerTest(unittest.TestCase):
    def follow(self, polls, limit=None, logs=None):
        """Follows array 5 (two tasks) and merge 6 through `polls`, a list of (array records, merge records)
        per poll; the lines printed and the nodes returned or the failure's line."""
        said, poll = [], {"index": -1, "open": False}

        def records(which):
            # A poll may ask for the array and always asks for the merge, last.
            if not poll["open"]:
                poll["index"], poll["open"] = poll["index"] + 1, True
            array, merge = polls[poll["index"]]
            poll["open"] = which == "5"
            return array if which == "5" else merge

        follower = slurm_jobs.Follower("5", 2, "6", "merge", lambda index: (logs or {}).get(index, "/nonexistent"),
                                       said.append, polls=limit or len(polls), poll_seconds=0, records=records)
        try:
            return said, follower.follow()
        except slurm_jobs.SlurmFailure as failure:
            return said, str(failure)

    def test_a_requeued_task_is_reported_and_the_nodes_are_every_node_that_ran_a_task(self):
        said, nodes = self.follow([
            ([task(0, "RUNNING", "n1"), task(1, "RUNNING", "n2")], [job("PENDING", "Dependency")]),
            ([task(0, "PENDING", restarts=1), task(1, "COMPLETED", "n2")], [job("PENDING", "Dependency")]),
            ([task(0, "RUNNING", "n2", 1), task(1, "COMPLETED", "n2")], [job("PENDING", "Dependency")]),
            ([task(0, "COMPLETED", "n2", 1), task(1, "COMPLETED", "n2")], [job("RUNNING")]),
            ([task(0, "COMPLETED", "n2", 1), task(1, "COMPLETED", "n2")], [job("COMPLETED")]),
        ])
        self.assertEqual(said, [
            "task 0 running on n1", "task 1 running on n2", "task 0 requeued from n1 restarts 1",
            "task 1 completed on n2", "task 0 running on n2", "task 0 completed on n2",
            "array 5 tasks 2 nodes n1,n2 requeued 1", "merge 6 completed"])
        self.assertEqual(nodes, ["n1", "n2"])

    def test_a_requeue_seen_only_by_its_count_still_shows(self):
        # The task ran and was requeued between two polls: its restart count tells.
        said, nodes = self.follow([
            ([task(0, "PENDING"), task(1, "PENDING")], [job("PENDING", "Dependency")]),
            ([task(0, "COMPLETED", "n2", 2), task(1, "COMPLETED", "n1")], [job("COMPLETED")]),
        ])
        self.assertIn("task 0 requeued from a node restarts 2", said)
        self.assertEqual(said[-2:], ["array 5 tasks 2 nodes n1,n2 requeued 1", "merge 6 completed"])

        # The lost run's node is in the task's log, which each run appends its banner to.
        folder = tempfile.mkdtemp()
        log = os.path.join(folder, "5_0.log")
        with open(log, "w") as stream:
            stream.write("task 0 on node n1 restarts 0\nwork\ntask 0 on node n3 restarts 1\ntask 0 on node n2 restarts 2\n")
        said, nodes = self.follow([
            ([task(0, "PENDING"), task(1, "PENDING")], [job("PENDING", "Dependency")]),
            ([task(0, "COMPLETED", "n2", 2), task(1, "COMPLETED", "n2")], [job("COMPLETED")]),
        ], logs={0: log})
        self.assertIn("task 0 requeued from n3 restarts 2", said)
        self.assertEqual(nodes, ["n1", "n2", "n3"])

        # Requeued onto the node it was lost on, once that node returned, between two polls.
        said, nodes = self.follow([
            ([task(0, "RUNNING", "n1"), task(1, "COMPLETED", "n2")], [job("PENDING", "Dependency")]),
            ([task(0, "RUNNING", "n1", 1), task(1, "COMPLETED", "n2")], [job("PENDING", "Dependency")]),
            ([task(0, "COMPLETED", "n1", 1), task(1, "COMPLETED", "n2")], [job("COMPLETED")]),
        ])
        self.assertEqual(said[2:4], ["task 0 requeued from n1 restarts 1", "task 0 running on n1"])

    def test_each_failure_ends_with_one_line_naming_the_job(self):
        folder = tempfile.mkdtemp()
        log = os.path.join(folder, "5_0.log")
        with open(log, "w") as stream:
            stream.write("started\nthe folder /p is not visible on node n1\n\n")
        done = [task(0, "COMPLETED", "n1"), task(1, "COMPLETED", "n2")]
        cases = [
            ("a task fails; the merge is cancelled for it",
             [([task(0, "FAILED", "n1", code="3:0"), task(1, "COMPLETED", "n2")],
               [job("CANCELLED", "DependencyNeverSatisfied")])],
             "array 5 task 0 FAILED on n1 exit 3:0: the folder /p is not visible on node n1"),
            ("a task fails; the merge waits for ever (no kill_invalid_depend)",
             [([task(0, "FAILED", "n1", code="3:0"), task(1, "COMPLETED", "n2")],
               [job("PENDING", "DependencyNeverSatisfied")])],
             "array 5 task 0 FAILED on n1 exit 3:0: the folder /p is not visible on node n1"),
            ("the merge is cancelled while the array runs",
             [([task(0, "RUNNING", "n1"), task(1, "PENDING")], [job("CANCELLED")])],
             "merge 6 CANCELLED while the array 5 had not ended"),
            ("the merge fails", [(done, [job("FAILED", "NonZeroExitCode", "2:0")])],
             "merge 6 FAILED exit 2:0 (NonZeroExitCode)"),
            ("the array is gone", [(None, [job("PENDING")])], "array 5 is no longer known to Slurm"),
            ("the merge is gone", [(done, None)], "merge 6 is no longer known to Slurm"),
        ]
        for name, polls, line in cases:
            with self.subTest(name):
                self.assertEqual(self.follow(polls, logs={0: log})[1], line)

    def test_a_merge_cancelled_while_it_waits_is_named_so_whichever_poll_sees_it(self):
        # scancel on the waiting merge leaves Slurm's waiting reason on its record; the array's tasks end before
        # or after the first poll that sees the cancel. Either way the line is the two-node check's.
        running = [task(0, "RUNNING", "n1"), task(1, "RUNNING", "n2")]
        done = [task(0, "COMPLETED", "n1"), task(1, "COMPLETED", "n2")]
        cancelled = [job("CANCELLED", "Dependency")]
        orders = [
            ("the array ends first", [(running, [job("PENDING", "Dependency")]), (done, cancelled)],
             "merge 6 CANCELLED exit 0:0"),
            ("the cancel is seen first", [(running, [job("PENDING", "Dependency")]), (running, cancelled)],
             "merge 6 CANCELLED while the array 5 had not ended"),
            ("held, then cancelled once the array ended", [(done, [job("CANCELLED", "JobHeldUser")])],
             "merge 6 CANCELLED exit 0:0"),
        ]
        for name, polls, line in orders:
            with self.subTest(name):
                failure = self.follow(polls)[1]
                self.assertEqual(failure, line)
                self.assertTrue(two_nodes.cancelled_merge("6").fullmatch(failure))

    def test_an_ended_array_is_not_asked_again(self):
        # The merge outlives the array's records: the array is no longer listed, and no longer asked for.
        done = [task(0, "COMPLETED", "n1"), task(1, "COMPLETED", "n2")]
        said, nodes = self.follow([(done, [job("RUNNING")]), (None, [job("RUNNING")]), (None, [job("COMPLETED")])])
        self.assertEqual(said[-1], "merge 6 completed")
        self.assertEqual(nodes, ["n1", "n2"])

    def test_the_wait_gives_up_after_its_polls(self):
        pending = ([task(0, "PENDING"), task(1, "PENDING")], [job("PENDING", "Dependency")])
        said, line = self.follow([pending] * 3, limit=3)
        self.assertEqual(line, "gave up after 3 polls: merge 6 is still PENDING")


class RecordsTest(unittest.TestCase):
    def test_the_first_field_of_a_name_wins(self):
        # A work folder whose name holds a space and a field's name cannot change the job's state.
        line = ("JobId=12 ArrayJobId=11 ArrayTaskId=1 JobState=RUNNING Reason=None Restarts=0 BatchHost=n1 "
                "WorkDir=/p/a JobState=COMPLETED/b")
        records = slurm_jobs.parse_records(line + "\n\n" + line.replace("TaskId=1", "TaskId=2"))
        self.assertEqual([(r["ArrayTaskId"], r["JobState"], r["BatchHost"], r["WorkDir"]) for r in records],
                         [("1", "RUNNING", "n1", "/p/a"), ("2", "RUNNING", "n1", "/p/a")])

if __name__ == "__main__":
    unittest.main()
