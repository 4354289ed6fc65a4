"""Submits a job array and the job that depends on it, and follows both until they have ended: the nodes
each task runs on, the tasks Slurm requeued (a node lost while it held them), the nodes the array ran on
and the last job's result, as progress lines. Standard library only; it runs where the jobs were submitted.

Ending states are read from `scontrol show job`, which lists an ended job for the cluster's MinJobAge (300 s
by default); a job that is no longer listed ends the wait with that said."""
import os
import re
import subprocess
import time

ENDED = ("COMPLETED", "FAILED", "CANCELLED", "TIMEOUT", "NODE_FAIL", "PREEMPTED", "OUT_OF_MEMORY", "BOOT_FAIL",
         "DEADLINE", "REVOKED", "SPECIAL_EXIT")
# One poll a second; a day of polls by default, after which the wait gives up with the jobs' states.
POLL_SECONDS = 1.0
DEFAULT_POLLS = 86400
# The array's exit status for a folder that a node cannot see (see visibility_check).
EXIT_NOT_VISIBLE = 3


class SlurmFailure(Exception):
    """A submission Slurm refused or a job that did not complete: the message is the one line to print."""


def submit(command, folder=None):
    """Runs one `sbatch --parsable`; the job id. A refusal raises with the last line sbatch printed."""
    try:
        answer = subprocess.run(command, cwd=folder, capture_output=True, text=True)
    except FileNotFoundError:
        raise SlurmFailure("sbatch is not on PATH") from None
    job = answer.stdout.strip().split(";")[0]
    if answer.returncode != 0 or not job.isdigit():
        said = (answer.stderr.strip() or answer.stdout.strip() or "no output").splitlines()
        # The options a cluster most often refuses are named with its answer.
        named = [word for word in command if word.startswith(("--partition=", "--account=", "--time="))]
        raise SlurmFailure("sbatch refused the submission (exit %d%s): %s" % (
            answer.returncode, "".join(" " + word for word in named), said[-1]))
    return job


def pass_through(partition=None, account=None, time_limit=None):
    """The sbatch options a run hands on to every job it submits."""
    options = []
    for name, value in (("partition", partition), ("account", account), ("time", time_limit)):
        if value:
            options.append("--%s=%s" % (name, value))
    return options


def visibility_check(folder, token_path, token):
    """Shell lines that end a job with EXIT_NOT_VISIBLE unless the node sees `token_path` holding `token`,
    which the submitting process wrote there: a node that mounts another folder (or none) at `folder`'s path
    stops before it reads or writes anything there."""
    return [
        '[ "$(cat %s 2>/dev/null)" = %s ] || {' % (shell_quote(token_path), shell_quote(token)),
        '  echo "the folder "%s" is not visible on node ${SLURMD_NODENAME:-$(hostname)}" >&2' % shell_quote(folder),
        "  exit %d" % EXIT_NOT_VISIBLE,
        "}",
    ]


def task_banner():
    """The shell line an array task starts its log with: its node and its run, so that a run Slurm lost
    (its log is appended to, not replaced) is still known by node when no poll saw it."""
    return 'echo "task $SLURM_ARRAY_TASK_ID on node ${SLURMD_NODENAME:-$(hostname)} restarts ${SLURM_RESTART_COUNT:-0}"'


def logged_runs(path):
    """(node, restarts) of each run a task's log names with its banner, in order."""
    try:
        with open(path, "rb") as stream:
            text = stream.read().decode("utf-8", "replace")
    except OSError:
        return []
    return [(match.group(1), int(match.group(2)))
            for match in re.finditer(r"^task \d+ on node (\S+) restarts (\d+)$", text, re.M)]


def write_token(path):
    """Writes a fresh random token at `path` (published by a rename) and returns it."""
    token = os.urandom(8).hex()
    temporary = "%s.%s.tmp" % (path, token)
    with open(temporary, "w", encoding="utf-8") as stream:
        stream.write(token + "\n")
    os.replace(temporary, path)
    return token


def shell_quote(text):
    return "'" + text.replace("'", "'\\''") + "'"


def parse_records(text):
    """The records of `scontrol show job -o` output, one a line, each a dict of its fields."""
    records = []
    for line in text.splitlines():
        fields = {}
        for word in line.split():
            key, equals, value = word.partition("=")
            # The first of a name wins: the fields Slurm lists first are never paths or free text.
            if equals and key not in fields:
                fields[key] = value
        if fields:
            records.append(fields)
    return records


def job_records(job, scontrol="scontrol"):
    """The records scontrol lists for `job` (one per array task, pending tasks may share one); None when
    Slurm no longer knows the job."""
    answer = subprocess.run([scontrol, "show", "job", "-o", job], capture_output=True, text=True)
    if answer.returncode != 0:
        if "Invalid job id" in answer.stderr:
            return None
        raise SlurmFailure("scontrol show job %s failed: %s" % (job, answer.stderr.strip() or answer.returncode))
    return parse_records(answer.stdout)


def last_line(path):
    try:
        with open(path, "rb") as stream:
            lines = [line for line in stream.read().decode("utf-8", "replace").splitlines() if line.strip()]
    except OSError:
        return ""
    return lines[-1].strip() if lines else ""


class Follower:
    """Follows array `array` (tasks 0 to tasks - 1, logs at `log_of(task)`) and job `last` (called `name`)
    until both have ended, printing progress lines through `say`, one poll (`records` of each job) every
    `poll_seconds` and at most `polls` of them. `follow` returns the nodes the array ran on or raises
    SlurmFailure with the line that names the job and the problem."""

    def __init__(self, array, tasks, last, name, log_of, say, polls=DEFAULT_POLLS, poll_seconds=POLL_SECONDS,
                 records=job_records):
        self.array, self.tasks, self.last, self.name = array, tasks, last, name
        self.log_of, self.say, self.polls, self.poll_seconds, self.records = log_of, say, polls, poll_seconds, records
        self.seen = {}  # task -> (state, node, restarts) as last printed
        self.nodes = {}  # task -> the nodes it ran on, in order
        self.ended = {}  # task -> (task, state, node, exit code) of the tasks that have ended

    def _track(self, record):
        text = record.get("ArrayTaskId", "")
        if not text.isdigit():
            return None
        task = int(text)
        state = record.get("JobState", "")
        node = record.get("BatchHost", "")
        node = "" if node in ("", "(null)") else node
        restarts = int(record["Restarts"]) if record.get("Restarts", "").isdigit() else 0
        old_state, old_node, old_restarts = self.seen.get(task, ("", "", 0))
        if restarts > old_restarts:
            # Slurm put the task back in the queue: its node failed (or was taken) while it ran. A run too
            # short for any poll to see is named by its log.
            lost = old_node or next((run_node for run_node, run in reversed(logged_runs(self.log_of(task)))
                                     if run == restarts - 1), "a node")
            self.say("task %d requeued from %s restarts %d" % (task, lost, restarts))
            old_state, old_node = "", ""
        ran = self.nodes.setdefault(task, [])
        if node and state in ("RUNNING",) + ENDED and node not in ran[-1:]:
            ran.append(node)
        if state == "RUNNING" and (old_state, old_node) != (state, node):
            self.say("task %d running on %s" % (task, node))
        elif state in ENDED and old_state != state:
            self.say("task %d %s on %s" % (task, state.lower(), node or "no node"))
        self.seen[task] = (state, node, restarts)
        return task, state, node, record.get("ExitCode", "")

    def _failure(self, ended):
        for task, state, node, code in sorted(ended):
            if state != "COMPLETED":
                said = last_line(self.log_of(task))
                return "array %s task %d %s on %s exit %s%s" % (self.array, task, state, node or "no node", code,
                                                                ": " + said if said else "")
        return None

    def follow(self):
        last_state = "PENDING"
        for _ in range(self.polls):
            # Once every task has ended the array is not asked again: a long last job may outlive the array's
            # records (MinJobAge).
            if len(self.ended) < self.tasks:
                array_records = self.records(self.array)
                if array_records is None:
                    raise SlurmFailure("array %s is no longer known to Slurm" % self.array)
                for tracked in filter(None, map(self._track, array_records)):
                    if tracked[1] in ENDED:
                        self.ended[tracked[0]] = tracked
                    else:
                        self.ended.pop(tracked[0], None)
            ended = list(self.ended.values())
            records = self.records(self.last)
            if records is None:
                raise SlurmFailure("%s %s is no longer known to Slurm" % (self.name, self.last))
            last = records[0]
            last_state = last.get("JobState", "")
            if last_state in ENDED or last.get("Reason") == "DependencyNeverSatisfied":
                failure = self._failure(ended)
                if failure:
                    raise SlurmFailure(failure)
                if len(ended) < self.tasks:
                    raise SlurmFailure("%s %s %s while the array %s had not ended" % (
                        self.name, self.last, last_state, self.array))
                nodes = sorted({node for ran in self.nodes.values() for node in ran}
                               | {node for index in range(self.tasks) for node, _ in logged_runs(self.log_of(index))})
                requeued = sum(1 for state in self.seen.values() if state[2] > 0)
                self.say("array %s tasks %d nodes %s requeued %d" % (self.array, self.tasks, ",".join(nodes) or "-",
                                                                     requeued))
                if last_state != "COMPLETED":
                    # A job cancelled in the queue keeps the reason it waited for ("Dependency", "JobHeldUser"):
                    # that never says how it ended, so a cancelled job's line carries no reason.
                    reason = "" if last_state == "CANCELLED" else last.get("Reason", "")
                    raise SlurmFailure("%s %s %s exit %s%s" % (self.name, self.last, last_state,
                                                               last.get("ExitCode", ""),
                                                               "" if reason in ("", "None") else " (%s)" % reason))
                self.say("%s %s completed" % (self.name, self.last))
                return nodes
            time.sleep(self.poll_seconds)
        raise SlurmFailure("gave up after %d polls: %s %s is still %s" % (self.polls, self.name, self.last, last_state))
