"""Comparisons of two custom-task run archives down to their first different decision.

Both archives are checked against their manifests and every trial is replayed offline in the sandbox
(svtools.customtask.verify_archive) before anything is compared; nothing is written into either archive.
Trials are matched by case and seed: for a task run the case is its task id, for a suite run the case id,
for a lighting comparison each variant case of the suite against the original task run's trial of the
same seed. The output folder gets report.json (what the editor reads: "trials" with "case", "seed" and,
when the runs part, "first_difference" with the 1-based "step" and whether each side's decision there was
accepted; "decisions" lists every compared decision) and report.html.
"""
import html
import json
import os

from . import customtask, lighting, report
from .contract import ToolFailure, create_output_folder

MAX_VARIANT_BYTES = 64 * 1024


class Side:
    """One archive with its chosen controller: per case, the case's run folder."""

    def __init__(self, folder, controller, role):
        self.folder = os.path.realpath(folder)
        self.controller = controller
        self.role = role
        if not os.path.isdir(self.folder):
            raise ToolFailure("the %s archive %s is not a folder" % (role, folder))
        customtask.check_manifest(self.folder)
        self.report = customtask.read_json(os.path.join(self.folder, "report.json"), customtask.MAX_REPORT_BYTES,
                                           "the %s report.json" % role)
        if not isinstance(self.report, dict):
            raise ToolFailure("the %s report.json is not an object" % role)
        self.suite = self.report.get("suite")
        ids = [c.get("id") for c in self.report.get("controllers") or [] if isinstance(c, dict)]
        if controller not in ids:
            raise ToolFailure("the %s archive has no controller %s" % (role, controller or "(empty)"))
        if self.suite is None:
            task = self.report.get("task")
            if not isinstance(task, str) or not customtask.CONTROLLER_PATTERN.match(task):
                raise ToolFailure("the %s report.json names no task" % role)
            self.cases = {task: self.folder}
        else:
            self.cases = {}
            for case in self.report.get("cases") or []:
                case_id = case.get("id") if isinstance(case, dict) else None
                if not isinstance(case_id, str) or not customtask.CONTROLLER_PATTERN.match(case_id):
                    raise ToolFailure("the %s report.json lists a case that is not a case id" % role)
                self.cases[case_id] = os.path.join(self.folder, "cases", case_id)
            if not self.cases:
                raise ToolFailure("the %s suite run lists no cases" % role)

    def replay(self, jobs, library, wall_seconds):
        for folder in self.cases.values():
            customtask.verify_archive(folder, jobs, library, wall_seconds, allow_empty=self.suite is not None)

    def trials(self, case_id):
        """seed text -> trial record of the chosen controller in that case."""
        folder = self.cases[case_id]
        document = customtask.read_json(os.path.join(folder, "report.json"), customtask.MAX_REPORT_BYTES,
                                        "report.json of %s" % case_id)
        found = {}
        for summary in document.get("trials") or [] if isinstance(document, dict) else []:
            if isinstance(summary, dict) and summary.get("controller") == self.controller:
                found[summary.get("seed")] = customtask.read_trial(folder, summary)
        return found


def first_difference(baseline, candidate):
    """The first decision at which the accepted actions differ, or one run has none left; None when equal."""
    ours = baseline["actions"][:baseline["decisions"]]
    theirs = candidate["actions"][:candidate["decisions"]]
    for index in range(max(len(ours), len(theirs))):
        if index >= len(ours) or index >= len(theirs) or ours[index] != theirs[index]:
            return {"step": index + 1, "baseline_accepted": index < len(ours), "candidate_accepted": index < len(theirs)}
    return None


def decisions(baseline, candidate):
    ours = baseline["actions"][:baseline["decisions"]]
    theirs = candidate["actions"][:candidate["decisions"]]
    return [{"step": i + 1, "baseline": ours[i] if i < len(ours) else None,
             "candidate": theirs[i] if i < len(theirs) else None,
             "same": i < len(ours) and i < len(theirs) and ours[i] == theirs[i]}
            for i in range(max(len(ours), len(theirs)))]


def _trial(case_id, seed, baseline, candidate, extra=None):
    entry = {"case": case_id, "seed": seed, "baseline_outcome": baseline.get("outcome"),
             "candidate_outcome": candidate.get("outcome"), "baseline_decisions": baseline["decisions"],
             "candidate_decisions": candidate["decisions"], "decisions": decisions(baseline, candidate)}
    difference = first_difference(baseline, candidate)
    if difference is not None:
        entry["first_difference"] = difference
    entry.update(extra or {})
    return entry


def match_runs(baseline, candidate, single_task):
    """Matched trials of two task runs (single_task) or two suite runs."""
    if single_task != (baseline.suite is None) or single_task != (candidate.suite is None):
        raise ToolFailure("choose two task runs with --single-task, or two suite runs without it")
    if single_task and list(baseline.cases) != list(candidate.cases):
        raise ToolFailure("the two task runs are of different tasks")
    trials = []
    for case_id in baseline.cases:
        if case_id not in candidate.cases:
            continue
        theirs = candidate.trials(case_id)
        for seed, record in sorted(baseline.trials(case_id).items(), key=lambda item: int(item[0])):
            if seed in theirs:
                trials.append(_trial(case_id, seed, record, theirs[seed]))
    if not trials:
        raise ToolFailure("the two runs have no trial of the same case and seed")
    return trials


def match_lighting(baseline, candidate):
    """Each variant case of the lighting suite run against the original task run's trial of its seed."""
    if baseline.suite is not None or candidate.suite is None:
        raise ToolFailure("a lighting comparison needs the original task run and a lighting suite run")
    task = next(iter(baseline.cases))
    original = baseline.trials(task)
    trials = []
    for case_id, folder in candidate.cases.items():
        variant = customtask.read_json(os.path.join(folder, "task", lighting.VARIANT_FILE), MAX_VARIANT_BYTES,
                                       "the lighting variant of %s" % case_id)
        if not isinstance(variant, dict) or variant.get("task") != task:
            raise ToolFailure("case %s is not a lighting variant of task %s" % (case_id, task))
        for seed, record in sorted(candidate.trials(case_id).items(), key=lambda item: int(item[0])):
            if seed not in original:
                raise ToolFailure("the original run has no trial of seed %s for case %s" % (seed, case_id))
            trials.append(_trial(case_id, seed, original[seed], record, {"multiplier": variant.get("multiplier")}))
    if not trials:
        raise ToolFailure("the lighting suite run has no trial of its controller")
    return trials


def write(output, kind, baseline, candidate, trials):
    folder = create_output_folder(output)
    document = {"version": 1, "kind": kind,
                "baseline": {"run": baseline.suite or next(iter(baseline.cases)), "controller": baseline.controller},
                "candidate": {"run": candidate.suite or next(iter(candidate.cases)), "controller": candidate.controller},
                "trials": trials}
    report.write_json(os.path.join(folder, "report.json"), document)
    report.write_text(os.path.join(folder, "report.html"), _page(document))
    return folder


def print_trials(trials):
    for trial in trials:
        difference = trial.get("first_difference")
        print("trial %s/%s first difference %s" % (trial["case"], trial["seed"],
                                                   "decision %d" % difference["step"] if difference else "none"),
              flush=True)


def _page(document):
    rows = []
    for trial in document["trials"]:
        difference = trial.get("first_difference")
        rows.append("<tr><td>%s</td><td>%s</td><td>%s</td><td>%s</td><td>%s</td>%s</tr>\n" % (
            html.escape(trial["case"]), html.escape(trial["seed"]),
            "decision %d" % difference["step"] if difference else "none",
            html.escape(str(trial["baseline_outcome"])), html.escape(str(trial["candidate_outcome"])),
            "<td>%s</td>" % html.escape(json.dumps(trial["multiplier"])) if "multiplier" in trial else ""))
    title = "Lighting comparison" if document["kind"] == "lighting" else "Run comparison"
    multiplier = "<th>Multiplier</th>" if document["kind"] == "lighting" else ""
    return ("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%s</title></head><body>\n<h1>%s</h1>\n"
            "<p>Baseline %s (%s), candidate %s (%s).</p>\n<table>\n<tr><th>Case</th><th>Seed</th>"
            "<th>First difference</th><th>Baseline</th><th>Candidate</th>%s</tr>\n%s</table>\n</body></html>\n"
            % (title, title, html.escape(document["baseline"]["run"]), html.escape(document["baseline"]["controller"]),
               html.escape(document["candidate"]["run"]), html.escape(document["candidate"]["controller"]),
               multiplier, "".join(rows)))
