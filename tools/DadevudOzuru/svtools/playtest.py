"""Playtests: a hand-written action sequence replayed on a task bundle, twice, each time in a fresh sandbox.
The output folder gets report.json (the requested actions, one steps entry for the initial observation
and one per applied action, the outcome and total reward) and report.html; the editor reads report.json.
"""
import html
import json
import os

from . import customtask, report, sandbox
from .contract import ToolFailure, create_output_folder

MAX_SEQUENCE_BYTES = 4 * 1024 * 1024
RUNNING = "in_progress"


def read_sequence(path, task):
    """The checked actions of the sequence file: a JSON array of 1 to max_steps action objects."""
    actions = customtask.read_json(path, MAX_SEQUENCE_BYTES, "the action sequence")
    if not isinstance(actions, list) or not actions:
        raise ToolFailure("the action sequence is not a non-empty JSON array of actions")
    if len(actions) > task.max_steps:
        raise ToolFailure("the action sequence holds %d actions; the task allows %d" % (len(actions), task.max_steps))
    checked = []
    for index, action in enumerate(actions, 1):
        if isinstance(action, dict) and sorted(set(action) - {"action", "args"}):
            raise ToolFailure("action %d has members other than action and args" % index)
        try:
            checked.append(task.check_action(action))
        except ValueError as refusal:
            raise ToolFailure("action %d: %s" % (index, refusal)) from None
    return checked


def play(bundle, actions, seed, library=None, wall_seconds=sandbox.DEFAULT_WALL_SECONDS):
    """The frames of one replay: the reset frame, then one per applied action until the episode ends."""
    with sandbox.Sandbox(bundle, library=library, wall_seconds=wall_seconds) as box:
        try:
            frames = [box.call({"op": "reset", "seed": seed})]
            for index, action in enumerate(actions, 1):
                if frames[-1]["outcome"] is not None:
                    break
                answer = box.call({"op": "step", "action": action})
                if "refused" in answer:
                    raise ToolFailure("the task refused action %d: %s" % (index, answer["refused"]))
                frames.append(answer)
        except sandbox.SandboxError as error:
            raise ToolFailure(str(error)) from None
    return [{k: f[k] for k in ("observation", "reward", "outcome")} for f in frames]


def document(seed, actions, frames):
    steps = [{"data": frames[0]["observation"]}]
    for frame in frames[1:]:
        reason = "" if frame["outcome"] is None else "The episode ended: %s." % frame["outcome"].replace("_", " ")
        steps.append({"data": frame["observation"], "feedback": {"reward": frame["reward"], "reason": reason}})
    return {"version": 1, "seed": str(seed), "actions": actions, "steps": steps,
            "outcome": frames[-1]["outcome"] or RUNNING,
            "reward": round(sum(f["reward"] for f in frames[1:]), 6)}


def page(task_id, value):
    rows = "".join("<tr><td>%d</td><td>%s</td><td>%s</td><td>%s</td></tr>\n" % (
        i, html.escape(a["action"]), html.escape(json.dumps(a["args"], sort_keys=True)),
        html.escape(str(s["feedback"]["reward"]))) for i, (a, s) in enumerate(zip(value["actions"], value["steps"][1:]), 1))
    return ("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%s playtest</title></head><body>\n"
            "<h1>Playtest %s · Seed %s</h1>\n<p>Outcome: %s, reward %s, %d of %d actions applied.</p>\n"
            "<table>\n<tr><th>Step</th><th>Action</th><th>Arguments</th><th>Reward</th></tr>\n%s</table>\n</body></html>\n"
            % (html.escape(task_id), html.escape(task_id), html.escape(value["seed"]), html.escape(value["outcome"]),
               value["reward"], len(value["steps"]) - 1, len(value["actions"]), rows))


def playtest(bundle, seed, sequence, output, library=None, wall_seconds=sandbox.DEFAULT_WALL_SECONDS):
    """Checks the sequence, replays it twice and writes the report into the new `output`; nothing is written
    when the sequence is refused or the two replays differ."""
    task = customtask.Contract(bundle)
    actions = read_sequence(sequence, task)
    customtask.check_output_outside(output, [bundle])
    first = play(bundle, actions, seed, library, wall_seconds)
    if play(bundle, actions, seed, library, wall_seconds) != first:
        raise ToolFailure("actions or observations differ between two replays of seed %d" % seed)
    value = document(seed, actions, first)
    folder = create_output_folder(output)
    report.write_json(os.path.join(folder, "report.json"), value)
    report.write_text(os.path.join(folder, "report.html"), page(task.id, value))
    return value
