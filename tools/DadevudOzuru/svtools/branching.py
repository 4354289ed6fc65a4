"""Branches of a recorded decision: the episode of an archived trial is replayed in the sandbox up to the
chosen decision (every frame checked against trial.json), then two branches run from there, each in its
own sandbox: the recorded one (the controller's own action, or its actions to the end) and the alternate
one (the user's action, the action followed by the recorded rest, or a plan).

The output folder is also a branch package that someone else can verify offline: report.json and
report.html (the branch), task/ (the archive's task copy), trial.json (the recorded trial), branch/ (a copy
of the two reports) and manifest.json (SHA-256 of every other file).
"""
import hashlib
import html
import json
import os
import shutil

from . import customtask, report, sandbox
from .contract import ToolFailure, create_output_folder

MAX_INPUT_BYTES = 4 * 1024 * 1024
MAX_BRANCH_STEPS = 256
SINGLE, REPLACE, PLAN = "action", "replace-action", "sequence"


def read_input(path, task, mode):
    """The user's action (one object) or plan (an array of 1 to 256 objects), checked against the contract."""
    value = customtask.read_json(path, MAX_INPUT_BYTES, "the alternate input")
    actions = value if mode == PLAN else [value]
    if not isinstance(actions, list) or not 1 <= len(actions) <= MAX_BRANCH_STEPS:
        raise ToolFailure("the plan is not a JSON array of 1 to %d actions" % MAX_BRANCH_STEPS)
    checked = []
    for index, action in enumerate(actions, 1):
        if isinstance(action, dict) and sorted(set(action) - {"action", "args"}):
            raise ToolFailure("action %d has members other than action and args" % index)
        try:
            checked.append(task.check_action(action))
        except ValueError as refusal:
            raise ToolFailure("action %d: %s" % (index, refusal)) from None
    return checked


def _state(frame, image=None):
    state = {"data": frame["observation"]}
    if image:
        state["image"] = image
    return state


def _digest(frame):
    return hashlib.sha256(customtask.observation_text(frame).encode("utf-8")).hexdigest()


def run_branch(bundle, seed, prefix, recorded_frames, actions, library, wall_seconds):
    """Replays `prefix` checking each frame against `recorded_frames`, then applies `actions` until the
    episode ends. Returns (before frame, executed frames, outcome)."""
    with sandbox.Sandbox(bundle, library=library, wall_seconds=wall_seconds) as box:
        try:
            frame = box.call({"op": "reset", "seed": seed})
            frames = [frame]
            for action in prefix:
                frame = box.call({"op": "step", "action": action})
                frames.append(frame)
            shared = [customtask._frame(f) for f in frames]
            if shared != recorded_frames[:len(shared)]:
                raise ToolFailure("the shared starting state differs from the recorded trial")
            executed = []
            for index, action in enumerate(actions, 1):
                if frame["outcome"] is not None:
                    break
                answer = box.call({"op": "step", "action": action})
                if "refused" in answer:
                    raise ToolFailure("the task refused action %d of the branch: %s" % (index, answer["refused"]))
                frame = answer
                executed.append(customtask._frame(frame))
        except sandbox.SandboxError as error:
            raise ToolFailure(str(error)) from None
    outcome = executed[-1]["outcome"] if executed and executed[-1]["outcome"] else (
        "sequence_finished" if len(executed) == len(actions) else shared[-1]["outcome"] or "task_failure")
    return shared[-1], executed, outcome


def _reason(frame):
    return "" if frame["outcome"] is None else "The episode ended: %s." % frame["outcome"].replace("_", " ")


def _plan_branch(name, actions, executed, outcome):
    steps = []
    for k, frame in enumerate(executed, 1):
        state = _state(frame)
        state["feedback"] = {"reward": frame["reward"], "reason": _reason(frame)}
        state["sha256"] = _digest(frame)
        steps.append(state)
    reason = _reason(executed[-1]) if executed else "The recorded actions ended."
    return {"actions": actions, "steps": steps, "outcome": outcome, "reward": round(sum(f["reward"] for f in executed), 6),
            "reason": reason}


def _single_branch(action, frame):
    after = _state(frame)
    after["feedback"] = {"done": frame["outcome"] is not None, "success": frame["outcome"] == "success",
                         "reward": frame["reward"], "reason": _reason(frame)}
    after["sha256"] = _digest(frame)
    return {"action": action, "after": after}


def load_trial(archive, controller, seed):
    customtask.check_manifest(archive)
    document = customtask.read_json(os.path.join(archive, "report.json"), customtask.MAX_REPORT_BYTES, "report.json")
    trials = document.get("trials") if isinstance(document, dict) else None
    summary = next((t for t in trials or [] if isinstance(t, dict) and t.get("controller") == controller
                    and t.get("seed") == seed), None)
    if summary is None:
        raise ToolFailure("the archive has no trial %s/%s" % (controller, seed))
    return customtask.read_trial(archive, summary)


def branch(archive, controller, seed, step, mode, input_path, output, library=None,
           wall_seconds=sandbox.DEFAULT_WALL_SECONDS):
    """Builds both branches of decision `step` (1-based) and writes the output folder. Nothing is written
    when the input is refused, the decision was not recorded or the shared state differs."""
    record = load_trial(archive, controller, seed)
    task_folder = os.path.join(archive, "task")
    task = customtask.Contract(task_folder)
    decisions = record["decisions"]
    at_failure = "controller_failure" in record and step == decisions + 1
    if not 1 <= step <= decisions and not at_failure:
        raise ToolFailure("the trial recorded no decision %d (it holds %d)" % (step, decisions))
    if at_failure and mode == SINGLE:
        raise ToolFailure("decision %d is the controller's failure; branch it with a plan" % step)
    given = read_input(input_path, task, mode)
    customtask.check_output_outside(output, [archive])
    recorded_actions = record["actions"][step - 1:decisions]
    prefix = record["actions"][:step - 1]
    frames = record["frames"][:decisions + 1]
    alternate_actions = given + recorded_actions[1:] if mode == REPLACE else given
    # The two branches share nothing but the read-only task copy, so they run side by side.
    work = [lambda: run_branch(task_folder, int(seed), prefix, frames, alternate_actions, library, wall_seconds)]
    if not at_failure:
        wanted = recorded_actions[:1] if mode == SINGLE else recorded_actions
        work.append(lambda: run_branch(task_folder, int(seed), prefix, frames, wanted, library, wall_seconds))
    alternate, recorded = (customtask.run_trials(2, work) + [None])[:2]
    document = {"version": 1 if mode == SINGLE else 2, "controller": controller, "seed": seed, "step": step,
                "before": _state(alternate[0])}
    if mode == SINGLE:
        document["recorded"] = _single_branch(recorded_actions[0], recorded[1][0])
        document["alternate"] = _single_branch(given[0], alternate[1][0])
    else:
        if at_failure:
            document["controller_failure"] = record["controller_failure"]
            document["recorded"] = {"actions": [], "steps": [], "outcome": "policy_error", "reward": 0.0,
                                    "reason": record.get("error", "the controller gave no action")}
        else:
            document["recorded"] = _plan_branch("recorded", recorded_actions, recorded[1], recorded[2])
        document["alternate"] = _plan_branch("alternate", alternate_actions, alternate[1], alternate[2])
        if mode == REPLACE:
            document["continuation"] = "recorded"
    folder = create_output_folder(output)
    try:
        report.write_json(os.path.join(folder, "report.json"), document)
        report.write_text(os.path.join(folder, "report.html"), page(task.id, document))
        customtask.copy_task(task_folder, os.path.join(folder, "task"))
        report.write_json(os.path.join(folder, "trial.json"), record)
        os.mkdir(os.path.join(folder, "branch"))
        for name in ("report.json", "report.html"):
            shutil.copyfile(os.path.join(folder, name), os.path.join(folder, "branch", name))
        customtask.write_manifest(folder)
    except BaseException:
        shutil.rmtree(folder, ignore_errors=True)
        raise
    return document


def summary(document, name):
    """(outcome code, executed steps) of one branch of a report."""
    value = document[name]
    if document["version"] == 1:
        feedback = value["after"]["feedback"]
        return ("success" if feedback["success"] else "task_failure") if feedback["done"] else "in_progress", 1
    return value["outcome"], len(value["steps"])


def verify_package(package, library=None, wall_seconds=sandbox.DEFAULT_WALL_SECONDS):
    """Replays a branch package offline with its own task copy and trial, and checks that both branches
    give the recorded results bit for bit. Writes nothing."""
    package = os.path.abspath(package)
    customtask.check_manifest(package)
    document = customtask.read_json(os.path.join(package, "report.json"), 2 * MAX_INPUT_BYTES, "report.json")
    record = customtask.read_json(os.path.join(package, "trial.json"), customtask.MAX_TRIAL_BYTES, "trial.json")
    if not isinstance(document, dict) or document.get("version") not in (1, 2) or not isinstance(record, dict):
        raise ToolFailure("the package holds no branch report")
    task_folder = os.path.join(package, "task")
    customtask.Contract(task_folder)
    try:
        step, seed, decisions = int(document["step"]), int(document["seed"]), int(record["decisions"])
        prefix, frames = record["actions"][:step - 1], record["frames"][:decisions + 1]
        for name in ("recorded", "alternate"):
            value = document[name]
            if document["version"] == 1:
                actions, expected = [value["action"]], [value["after"]["sha256"]]
            else:
                actions, expected = value["actions"], [s["sha256"] for s in value["steps"]]
            if not actions and name == "recorded" and "controller_failure" in document:
                continue
            _, executed, _ = run_branch(task_folder, seed, prefix, frames, actions, library, wall_seconds)
            if [_digest(f) for f in executed] != expected:
                raise ToolFailure("the %s branch differs from its replay" % name)
    except (KeyError, TypeError, ValueError, IndexError):
        raise ToolFailure("the package's branch report is incomplete") from None


def verify_evidence(archive, evidence, library=None, wall_seconds=sandbox.DEFAULT_WALL_SECONDS):
    """As `verify_package`, and the evidence's recorded trial must be the source run's own."""
    document = customtask.read_json(os.path.join(evidence, "report.json"), 2 * MAX_INPUT_BYTES, "report.json")
    if not isinstance(document, dict) or not isinstance(document.get("controller"), str) \
            or not isinstance(document.get("seed"), str):
        raise ToolFailure("the evidence holds no branch report")
    source = load_trial(os.path.abspath(archive), document["controller"], document["seed"])
    kept = customtask.read_json(os.path.join(evidence, "trial.json"), customtask.MAX_TRIAL_BYTES, "trial.json")
    if kept != source:
        raise ToolFailure("the evidence's trial differs from the source run's")
    verify_package(evidence, library, wall_seconds)


def page(task_id, document):
    rows = []
    for name in ("recorded", "alternate"):
        outcome, steps = summary(document, name)
        rows.append("<tr><td>%s</td><td>%s</td><td>%d</td></tr>\n" % (name, html.escape(outcome), steps))
    return ("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%s branch</title></head><body>\n"
            "<h1>%s · %s/%s · Decision %d</h1>\n<pre>%s</pre>\n<table>\n<tr><th>Branch</th><th>Outcome</th>"
            "<th>Steps</th></tr>\n%s</table>\n</body></html>\n"
            % (html.escape(task_id), html.escape(task_id), html.escape(document["controller"]),
               html.escape(document["seed"]), document["step"],
               html.escape(json.dumps(document["before"]["data"], sort_keys=True, indent=2)), "".join(rows)))
