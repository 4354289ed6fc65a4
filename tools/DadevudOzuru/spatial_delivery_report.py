#!/usr/bin/env python3
"""The paired delivery report: pairs the green and the yellow orders of a saved Delivery suite run (the trials
of one controller and seed in the cases "green-orders" and "yellow-orders"), replays every saved action with
the run's own task code, only in the sandbox, and writes the report into a new folder; or re-verifies a saved
report against the run. The run is only read, and so is a report being verified.

Build:  --run RUN --output REPORT [--jobs N]
Verify: --run RUN --verify-report REPORT [--jobs N]

The report folder holds report.json (the pairs and each controller's totals, with the run's report and
manifest digests), report.html and manifest.json. It appears whole or not at all.
"""
import hashlib
import html
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from svtools import contract, customtask, report, runarchive, sandbox  # noqa: E402
from svtools.contract import ToolFailure  # noqa: E402

TOOL = "delivery report"
SUITE = "spatial-control-delivery-v1"
ORDERS = (("green", "green-orders"), ("yellow", "yellow-orders"))


def parse_arguments(argv):
    parser = contract.argument_parser(TOOL, description=__doc__.splitlines()[0])
    parser.add_argument("--run", required=True, help="the Delivery suite run archive")
    modes = parser.add_mutually_exclusive_group(required=True)
    modes.add_argument("--output", help="the new report folder")
    modes.add_argument("--verify-report", help="a saved report folder to verify")
    parser.add_argument("--jobs", type=int, default=1, choices=(1, 2, 4, 8))
    parser.add_argument("--wall-seconds", type=float, default=sandbox.DEFAULT_WALL_SECONDS)
    arguments = parser.parse_args(argv)
    if not 0 < arguments.wall_seconds <= 600:
        parser.error("--wall-seconds must lie in (0, 600]")
    return arguments


def digest(path):
    return hashlib.sha256(customtask.read_bounded(path, customtask.MAX_REPORT_BYTES, os.path.basename(path))).hexdigest()


def delivery_run(folder):
    run = runarchive.Run(folder)
    if run.suite != SUITE:
        raise ToolFailure("the run is not of the Delivery suite %s" % SUITE)
    cases = {t.case for t in run.trials}
    for _, case in ORDERS:
        if case not in cases:
            raise ToolFailure("the run has no %s trials" % case)
    return run


def side(trial):
    return {"outcome": trial.record["outcome"], "decisions": trial.record["decisions"],
            "reward": trial.summary.get("reward", 0.0)}


def document(run, trials):
    """The report's content: one pair per controller and seed found in both orders, in report order."""
    by_key = {(t.case, t.controller, t.seed): t for t in trials}
    pairs, totals = [], {}
    for trial in trials:
        if trial.case != ORDERS[0][1]:
            continue
        other = by_key.get((ORDERS[1][1], trial.controller, trial.seed))
        if other is None:
            continue
        green, yellow = side(trial), side(other)
        pairs.append({"controller": trial.controller, "seed": trial.seed, "green": green, "yellow": yellow})
        total = totals.setdefault(trial.controller, {"pairs": 0, "both": 0, "green_only": 0, "yellow_only": 0,
                                                     "neither": 0})
        total["pairs"] += 1
        won = (green["outcome"] == "success", yellow["outcome"] == "success")
        total[{(True, True): "both", (True, False): "green_only", (False, True): "yellow_only",
               (False, False): "neither"}[won]] += 1
    if not pairs:
        raise ToolFailure("the run has no controller and seed in both the green and the yellow orders")
    return {"version": 1, "suite": SUITE, "partition": run.partition,
            "run_report_sha256": digest(os.path.join(run.folder, "report.json")),
            "run_manifest_sha256": digest(os.path.join(run.folder, "manifest.json")),
            "pairs": pairs,
            "controllers": [dict(totals[c], id=c) for c in run.controllers if c in totals]}


def page(value):
    rows = "".join("<tr><td>%s</td><td>%s</td><td>%s (%d)</td><td>%s (%d)</td></tr>\n" % (
        html.escape(p["controller"]), html.escape(p["seed"]), html.escape(p["green"]["outcome"]),
        p["green"]["decisions"], html.escape(p["yellow"]["outcome"]), p["yellow"]["decisions"]) for p in value["pairs"])
    totals = "".join("<tr><td>%s</td><td>%d</td><td>%d</td><td>%d</td><td>%d</td><td>%d</td></tr>\n" % (
        html.escape(c["id"]), c["pairs"], c["both"], c["green_only"], c["yellow_only"], c["neither"])
        for c in value["controllers"])
    return ("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Paired delivery orders</title></head><body>\n"
            "<h1>Paired delivery orders</h1>\n<p>Every saved action was replayed offline with the run's task code.</p>\n"
            "<table>\n<tr><th>Controller</th><th>Pairs</th><th>Both</th><th>Green only</th><th>Yellow only</th>"
            "<th>Neither</th></tr>\n%s</table>\n<table>\n<tr><th>Controller</th><th>Seed</th><th>Green</th>"
            "<th>Yellow</th></tr>\n%s</table>\n</body></html>\n" % (totals, rows))


def replayed(run, jobs, library, wall_seconds):
    trials = [t for t in run.trials if t.case in {case for _, case in ORDERS}]
    customtask.run_trials(jobs, [lambda t=t: runarchive.replay(t, library, wall_seconds) for t in trials])
    return trials


def text(value):
    return json.dumps(value, indent=2, sort_keys=True, ensure_ascii=False, allow_nan=False) + "\n"


def build(arguments):
    run = delivery_run(arguments.run)
    output = os.path.abspath(arguments.output)
    customtask.check_output_outside(output, [run.folder])
    value = document(run, replayed(run, arguments.jobs, arguments.library, arguments.wall_seconds))
    value["run"] = run.folder
    runarchive.publish(output, [("report.json", text(value)), ("report.html", page(value))])
    print_pairs(value)
    print("Paired delivery report saved and verified.", flush=True)


def verify(arguments):
    folder = os.path.abspath(arguments.verify_report)
    customtask.check_manifest(folder)
    saved = customtask.read_json(os.path.join(folder, "report.json"), customtask.MAX_REPORT_BYTES, "the report's report.json")
    if not isinstance(saved, dict):
        raise ToolFailure("the report's report.json is not a JSON object")
    run = delivery_run(arguments.run)
    value = document(run, replayed(run, arguments.jobs, arguments.library, arguments.wall_seconds))
    # The run may have moved since the report was made; everything else must match.
    mismatched = sorted(k for k in (set(value) | set(saved)) - {"run"} if value.get(k) != saved.get(k))
    if mismatched:
        raise ToolFailure("the saved report does not match the run: %s differs" % mismatched[0])
    print_pairs(value)
    print("Paired delivery report verified.", flush=True)


def print_pairs(value):
    for pair in value["pairs"]:
        print("pair %s/%s green %s yellow %s" % (pair["controller"], pair["seed"], pair["green"]["outcome"],
                                                 pair["yellow"]["outcome"]), flush=True)


def main(argv):
    arguments = parse_arguments(argv)
    contract.check_inputs(arguments)
    # The saved actions are replayed through the run's task code: never outside the sandbox.
    runarchive.require_sandbox()
    if arguments.verify_report:
        return verify(arguments)
    return build(arguments)


if __name__ == "__main__":
    sys.exit(contract.run(TOOL, main))
