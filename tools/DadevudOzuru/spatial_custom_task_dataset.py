#!/usr/bin/env python3
"""The training dataset export: replays the finished episodes of a Development run archive (a task run or a
suite run) with the archive's own task code, only in the sandbox, and writes the replay-verified episodes
with their observations, actions and rewards into a new dataset folder. The run archive is only read.

--run RUN --output DATASET [--controller ID] [--success-only] [--jobs N]

The dataset folder holds dataset.json (what was exported), episodes.jsonl (one line per episode),
steps.jsonl (one line per decision: observation, action, reward, next observation, done), report.html and
manifest.json. It appears whole or not at all.
"""
import html
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from svtools import contract, customtask, report, runarchive, sandbox  # noqa: E402
from svtools.contract import ToolFailure  # noqa: E402

TOOL = "custom task dataset"
ENDED = ("success", "task_failure")


def parse_arguments(argv):
    parser = contract.argument_parser(TOOL, description=__doc__.splitlines()[0])
    parser.add_argument("--run", required=True, help="the Development run archive")
    parser.add_argument("--output", required=True, help="the new dataset folder")
    parser.add_argument("--controller", help="export only this controller's episodes")
    parser.add_argument("--success-only", action="store_true", help="export only successful episodes")
    parser.add_argument("--jobs", type=int, default=1, choices=(1, 2, 4, 8))
    parser.add_argument("--wall-seconds", type=float, default=sandbox.DEFAULT_WALL_SECONDS)
    arguments = parser.parse_args(argv)
    if not 0 < arguments.wall_seconds <= 600:
        parser.error("--wall-seconds must lie in (0, 600]")
    return arguments


def chosen_trials(run, controller, success_only):
    """The episodes to export, in report order: finished ones, of the controller when one is named, and
    successful ones when asked."""
    if run.partition != "development":
        raise ToolFailure("only a Development run is exported as training data; this run's partition is %s"
                          % (run.partition or "none"))
    if controller is not None and controller not in run.controllers:
        raise ToolFailure("the run has no controller %s" % controller)
    chosen = [t for t in run.trials if t.record.get("outcome") in ENDED
              and (controller is None or t.controller == controller)
              and (not success_only or t.record.get("outcome") == "success")]
    if not chosen:
        raise ToolFailure("the run has no %sepisode to export" % ("successful " if success_only else "finished "))
    return chosen


def line(value):
    return json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False, allow_nan=False) + "\n"


def rows(trials, replays):
    episodes, steps = [], []
    for number, (trial, replayed) in enumerate(zip(trials, replays), 1):
        frames, actions = replayed["frames"], replayed["actions"]
        decisions = trial.record["decisions"]
        total = 0.0
        for step in range(1, decisions + 1):
            reward = frames[step]["reward"]
            total += reward
            steps.append({"episode": number, "step": step, "observation": frames[step - 1]["observation"],
                          "action": actions[step - 1], "reward": reward,
                          "next_observation": frames[step]["observation"], "done": step == decisions})
        episode = {"episode": number, "controller": trial.controller, "seed": trial.seed,
                   "outcome": trial.record["outcome"], "decisions": decisions, "return": round(total, 6)}
        if trial.case is not None:
            episode["case"] = trial.case
        episodes.append(episode)
    return episodes, steps


def page(summary, episodes):
    body = "".join("<tr><td>%d</td><td>%s</td><td>%s</td><td>%s</td><td>%s</td><td>%d</td><td>%s</td></tr>\n" % (
        e["episode"], html.escape(e.get("case", "")), html.escape(e["controller"]), html.escape(e["seed"]),
        html.escape(e["outcome"]), e["decisions"], e["return"]) for e in episodes)
    title = html.escape(summary["run"]["suite"] or summary["run"]["task"] or "run")
    return ("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%s dataset</title></head><body>\n"
            "<h1>Training dataset of %s</h1>\n<p>%d replay-verified Development episodes, %d decisions.</p>\n"
            "<table>\n<tr><th>Episode</th><th>Case</th><th>Controller</th><th>Seed</th><th>Outcome</th>"
            "<th>Decisions</th><th>Return</th></tr>\n%s</table>\n</body></html>\n"
            % (title, title, summary["episodes"], summary["steps"], body))


def export(arguments):
    run = runarchive.Run(arguments.run)
    output = os.path.abspath(arguments.output)
    customtask.check_output_outside(output, [run.folder])
    trials = chosen_trials(run, arguments.controller, arguments.success_only)
    replays = customtask.run_trials(arguments.jobs, [
        lambda t=t: runarchive.replay(t, arguments.library, arguments.wall_seconds) for t in trials])
    episodes, steps = rows(trials, replays)
    summary = {"version": 1, "run": {"suite": run.suite, "task": run.report.get("task"), "partition": run.partition},
               "controller": arguments.controller, "success_only": arguments.success_only,
               "episodes": len(episodes), "steps": len(steps)}
    runarchive.publish(output, [("dataset.json", json.dumps(summary, indent=2, sort_keys=True) + "\n"),
                     ("episodes.jsonl", "".join(line(e) for e in episodes)),
                     ("steps.jsonl", "".join(line(s) for s in steps)),
                     ("report.html", page(summary, episodes))])
    for episode in episodes:
        print("episode %d %s%s/%s %s decisions %d" % (episode["episode"], episode.get("case", "") and episode["case"] + " ",
                                                      episode["controller"], episode["seed"], episode["outcome"],
                                                      episode["decisions"]), flush=True)
    print("Training dataset exported.", flush=True)


def main(argv):
    arguments = parse_arguments(argv)
    contract.check_inputs(arguments)
    runarchive.require_sandbox()
    export(arguments)


if __name__ == "__main__":
    sys.exit(contract.run(TOOL, main))
