"""Reading a finished custom-task run archive (a task run or a suite run) trial by trial, and replaying its
saved actions with the archive's own task copy in the sandbox. Nothing here writes into the archive.
"""
import os
import shutil
import tempfile

from . import customtask, report, sandbox
from .contract import ToolFailure


class Trial:
    """One archived trial: its case (None in a task run), the report's summary, the trial record and the
    task copy the trial ran with."""

    def __init__(self, case, summary, record, task_folder, contract):
        self.case = case
        self.summary = summary
        self.record = record
        self.task_folder = task_folder
        self.contract = contract

    @property
    def controller(self):
        return self.summary["controller"]

    @property
    def seed(self):
        return self.summary["seed"]

    @property
    def name(self):
        prefix = self.case + " " if self.case else ""
        return "%s%s/%s" % (prefix, self.controller, self.seed)


class Run:
    """A run archive whose manifest matched: its report and its trials in report order."""

    def __init__(self, folder):
        self.folder = os.path.abspath(folder)
        customtask.check_manifest(self.folder)
        report = customtask.read_json(os.path.join(self.folder, "report.json"), customtask.MAX_REPORT_BYTES,
                                      "report.json")
        if not isinstance(report, dict):
            raise ToolFailure("report.json is not a JSON object")
        self.report = report
        suite = report.get("suite")
        self.suite = suite if isinstance(suite, str) else None
        partition = report.get("partition")
        self.partition = partition if isinstance(partition, str) else None
        controllers = report.get("controllers")
        if not isinstance(controllers, list) or not controllers \
                or not all(isinstance(c, dict) and isinstance(c.get("id"), str) for c in controllers):
            raise ToolFailure("report.json lists no controllers")
        self.controllers = [c["id"] for c in controllers]
        self.trials = []
        if self.suite is not None:
            cases = report.get("cases")
            if not isinstance(cases, list) or not cases:
                raise ToolFailure("report.json lists no cases")
            for case in cases:
                case_id = case.get("id") if isinstance(case, dict) else None
                # The id becomes a path component only once it is a safe one.
                if not isinstance(case_id, str) or not customtask.CONTROLLER_PATTERN.match(case_id):
                    raise ToolFailure("report.json lists a case that is not a case id")
                self._read_trials(os.path.join(self.folder, "cases", case_id), case_id)
        else:
            self._read_trials(self.folder, None)

    def _read_trials(self, folder, case):
        report = customtask.read_json(os.path.join(folder, "report.json"), customtask.MAX_REPORT_BYTES,
                                      "report.json" if case is None else "cases/%s/report.json" % case)
        trials = report.get("trials") if isinstance(report, dict) else None
        if not isinstance(trials, list) or not trials:
            raise ToolFailure("the run lists no trials" if case is None else "case %s lists no trials" % case)
        task_folder = os.path.join(folder, "task")
        contract = customtask.Contract(task_folder)
        for summary in trials:
            if not isinstance(summary, dict):
                raise ToolFailure("report.json lists a trial that is not a controller and a seed")
            record = customtask.read_trial(folder, summary)
            if summary.get("controller") not in self.controllers:
                raise ToolFailure("trial %s/%s names a controller the run does not list"
                                  % (summary.get("controller"), summary.get("seed")))
            self.trials.append(Trial(case, summary, record, task_folder, contract))


def replay(trial, library=None, wall_seconds=sandbox.DEFAULT_WALL_SECONDS):
    """Replays the trial's saved actions through its task copy, only in the sandbox; returns the replayed
    record (frames and actions). ToolFailure when the task code fails or the replay differs from the record."""
    try:
        result = customtask.run_trial(trial.task_folder, trial.contract,
                                      customtask.ReplayController(trial.controller), int(trial.seed),
                                      library, wall_seconds, trial.record)
        replayed, record = result.summary, result.record
    except customtask.ReplayMismatch as mismatch:
        raise ToolFailure("%s%s" % (trial.case + ": " if trial.case else "", mismatch)) from None
    if replayed["outcome"] == "task_error":
        raise ToolFailure("trial %s: %s" % (trial.name, replayed["error"]))
    ended = trial.record.get("outcome") in ("success", "task_failure")
    if replayed["decisions"] != trial.record["decisions"] or (ended and replayed["outcome"] != trial.record["outcome"]):
        raise ToolFailure("trial %s does not end as recorded" % trial.name)
    return record


def require_sandbox():
    """ToolFailure naming the missing sandbox unless one can be made; called before any task code runs."""
    try:
        sandbox.probe()
    except sandbox.SandboxUnavailable:
        raise ToolFailure(sandbox.NO_SANDBOX) from None


def publish(output, files):
    """Writes the (name, text) files and their manifest into a hidden folder beside `output`, then renames it
    to `output`, so a new report folder appears whole or not at all."""
    parent = os.path.dirname(output)
    os.makedirs(parent, exist_ok=True)
    staging = tempfile.mkdtemp(prefix="." + os.path.basename(output) + ".", suffix=".partial", dir=parent)
    try:
        for name, text in files:
            report.write_text(os.path.join(staging, name), text)
        customtask.write_manifest(staging)
        os.chmod(staging, 0o755)
        if os.path.lexists(output):
            raise ToolFailure("output folder %s already exists" % output)
        os.rename(staging, output)
    except BaseException:
        shutil.rmtree(staging, ignore_errors=True)
        raise
