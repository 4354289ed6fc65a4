"""What the checks on the two-node Slurm of scripts/slurm-two-nodes share: the job records of an array's tasks
(the node each ran on last and how often Slurm requeued it), a bounded wait on a condition, and losing a node.
The checks run under that script, beside the controller."""
import os
import re
import subprocess
import threading
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
CLUSTER = os.path.join(ROOT, "scripts", "slurm-two-nodes")
SKIPPED = 77


def under_cluster():
    """None when the check runs under scripts/slurm-two-nodes, else why not (the check then skips)."""
    if not os.environ.get("SLURM_TWO_NODES") or not os.environ.get("SLURM_CONF"):
        return "not run under scripts/slurm-two-nodes"
    return None


def cancelled_merge(merge):
    """The line a merge cancelled before it ran ends the wait with, after the tool's "Spatial batch failed: ":
    one form whether or not the array's tasks ended before a poll saw the cancel."""
    return re.compile(r"merge %s CANCELLED( exit [0-9:]+| while the array \d+ had not ended)" % re.escape(merge))


def task_records(array):
    """Task -> (state, node, restarts) of each task of `array` that Slurm lists one by one."""
    answer = subprocess.run(["scontrol", "show", "job", "-o", array], capture_output=True, text=True)
    records = {}
    for line in answer.stdout.splitlines():
        fields = dict(word.split("=", 1) for word in line.split() if "=" in word)
        if fields.get("ArrayTaskId", "").isdigit():
            records[int(fields["ArrayTaskId"])] = (fields.get("JobState"), fields.get("BatchHost"),
                                                   int(fields.get("Restarts", "0")))
    return records


def running_on(array, node, log_of):
    """The tasks of `array` that Slurm says run on `node` and that have begun (their log names the node)."""
    running = []
    for task, (state, host, restarts) in task_records(array).items():
        if state == "RUNNING" and host == node and os.path.exists(log_of(task)):
            with open(log_of(task)) as stream:
                if "task %d on node %s restarts %d\n" % (task, node, restarts) in stream.read():
                    running.append(task)
    return running


def wait_for(condition, what, steps=3000, step_seconds=0.01):
    """Polls `condition` up to `steps` times; its first true value, or AssertionError naming `what`."""
    for _ in range(steps):
        value = condition()
        if value:
            return value
        time.sleep(step_seconds)
    raise AssertionError("gave up after %d polls waiting for %s" % (steps, what))


def lose(node):
    answer = subprocess.run(["bash", CLUSTER, "lose", node], capture_output=True, text=True)
    if answer.returncode != 0:
        raise AssertionError("losing %s failed: %s" % (node, answer.stderr.strip()))


def rest_of_output(process):
    """A process's standard output and error to their ends once a check has read some lines with
    readline(): communicate() reads the pipes' descriptors and would skip what readline() left in the
    stream's buffer (a second line written with the first)."""
    errors = []
    reader = threading.Thread(target=lambda: errors.append(process.stderr.read()))
    reader.start()
    rest = process.stdout.read()
    reader.join()
    process.wait()
    return rest, errors[0]
