"""The checkpoint of a suite run: a folder beside the run's output folder that keeps every finished trial,
so a run that was interrupted (killed, cancelled, the machine gone down) goes on from there when it is
started again with the same suite, partition, bundles and controllers. A checkpoint of any other run is
set aside, never mixed in. The run archive is assembled inside the checkpoint and renamed onto the output
folder only once it is complete; then the checkpoint is removed. Only tool-written files are read back,
and each through the same bounded checks as an archive's trials.

Layout: plan.json (what the run is), trials/<case>/<controller>/<seed>/ with summary.json (written last,
so a trial without it is not finished), trial.json, timings.json and its camera frames.
"""
import hashlib
import os
import shutil

from . import customtask, report
from .contract import ToolFailure

VERSION = 1
MAX_SUMMARY_BYTES = 64 * 1024


def _tree_digest(folder):
    """SHA-256 over the relative names and contents of the folders and regular files of `folder`."""
    digest = hashlib.sha256()
    for base, folders, names in os.walk(folder, followlinks=False):
        folders[:] = sorted(f for f in folders if f != "__pycache__" and not os.path.islink(os.path.join(base, f)))
        for name in sorted(names):
            path = os.path.join(base, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            digest.update(os.path.relpath(path, folder).encode("utf-8") + b"\0")
            digest.update(customtask._hash(path).encode("ascii"))
    return digest.hexdigest()


def _controller_identity(controller):
    """What makes one controller's trials the same: its id, model and endpoint, or its policy's code. Never
    a token."""
    identity = customtask.controller_entry(controller)
    client = getattr(controller, "client", None)
    if client is not None:
        identity["endpoint"] = client.endpoint
    if getattr(controller, "path", None):
        identity["policy_sha256"] = customtask._hash(controller.path)
    return identity


def plan(suite_file, partition, cases, controllers):
    """The plan.json value of a run: `cases` are (case id, bundle folder) pairs in run order."""
    return {"version": VERSION, "suite_sha256": customtask._hash(suite_file), "partition": partition,
            "cases": [{"id": case_id, "bundle_sha256": _tree_digest(bundle)} for case_id, bundle in cases],
            "controllers": [_controller_identity(c) for c in controllers]}


class Checkpoint:
    """The checkpoint folder at `path` for `value` (from plan()). Opening it keeps the finished trials of
    the same plan, sets a checkpoint of another plan aside and starts an empty one otherwise."""

    def __init__(self, path, value):
        self.path = os.path.abspath(path)
        self.resumed = 0
        self.discarded = False
        if os.path.islink(self.path) or (os.path.lexists(self.path) and not os.path.isdir(self.path)):
            raise ToolFailure("the checkpoint %s is not a folder" % self.path)
        if os.path.isdir(self.path) and os.listdir(self.path):
            # Only a folder this tool made is ever set aside; anything else there is the user's.
            try:
                kept = customtask.read_json(os.path.join(self.path, "plan.json"), customtask.MAX_TASK_BYTES,
                                            "the checkpoint's plan.json")
            except ToolFailure:
                kept = None
            if not isinstance(kept, dict) or kept.get("version") != VERSION \
                    or not set(os.listdir(self.path)) <= {"plan.json", "trials", "archive"}:
                raise ToolFailure("%s is not a checkpoint of a suite run; move it away or choose another output "
                                  "folder" % self.path)
            if kept != value:
                shutil.rmtree(self.path)
                self.discarded = True
        if not os.path.isdir(self.path):
            os.makedirs(os.path.dirname(self.path), exist_ok=True)
            os.mkdir(self.path)
            report.write_json(os.path.join(self.path, "plan.json"), value)
        # A half-assembled archive of an earlier attempt is made again from the trials.
        shutil.rmtree(self.archive, ignore_errors=True)

    @property
    def archive(self):
        return os.path.join(self.path, "archive")

    def _folder(self, case_id, controller_id, seed):
        return os.path.join(self.path, "trials", case_id, controller_id, str(seed))

    def finished(self, case_id, controller_id, seed):
        """The Trial kept for that case, controller and seed, or None when it did not finish."""
        folder = self._folder(case_id, controller_id, seed)
        summary_path = os.path.join(folder, "summary.json")
        if not os.path.isfile(summary_path):
            return None
        summary = customtask.read_json(summary_path, MAX_SUMMARY_BYTES, "a checkpoint trial's summary.json")
        if not isinstance(summary, dict) or summary.get("controller") != controller_id or summary.get("seed") != str(seed):
            raise ToolFailure("the checkpoint's trial %s %s/%s is damaged; remove %s" % (case_id, controller_id, seed,
                                                                                       self.path))
        record = customtask.read_json(os.path.join(folder, "trial.json"), customtask.MAX_TRIAL_BYTES,
                                      "a checkpoint trial's trial.json")
        timings = customtask.read_json(os.path.join(folder, "timings.json"), customtask.MAX_TRIAL_BYTES,
                                       "a checkpoint trial's timings.json")
        steps = record.get("steps") if isinstance(record, dict) else None
        if not isinstance(steps, list) or not isinstance(timings, dict) or not isinstance(timings.get("decisions"), list):
            raise ToolFailure("the checkpoint's trial %s %s/%s is damaged; remove %s" % (case_id, controller_id, seed,
                                                                                       self.path))
        images = []
        for index, step in enumerate(steps):
            name = step.get("image") if isinstance(step, dict) else None
            if name is not None and name != customtask.frame_name(index):
                raise ToolFailure("the checkpoint's trial %s %s/%s names a frame %r" % (case_id, controller_id, seed, name))
            images.append(None if name is None else customtask.read_bounded(
                os.path.join(folder, name), customtask.MAX_IMAGE_BYTES, "a checkpoint camera frame"))
        self.resumed += 1
        return customtask.Trial(summary, record, timings["decisions"], images)

    def keep(self, case_id, trial):
        """Writes a finished trial; its summary.json last, so an interruption midway leaves it unfinished."""
        folder = self._folder(case_id, trial.summary["controller"], trial.summary["seed"])
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        for index, image in enumerate(trial.images):
            if image is not None:
                report.write_bytes(os.path.join(folder, customtask.frame_name(index)), image)
        report.write_json(os.path.join(folder, "trial.json"), trial.record)
        report.write_json(os.path.join(folder, "timings.json"), {"decisions": trial.timings})
        report.write_json(os.path.join(folder, "summary.json"), trial.summary)

    def publish(self, output):
        """Renames the assembled archive onto the new `output` folder and removes the checkpoint."""
        if os.path.lexists(output):
            raise ToolFailure("output folder %s already exists" % output)
        os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
        os.rename(self.archive, output)
        shutil.rmtree(self.path, ignore_errors=True)
