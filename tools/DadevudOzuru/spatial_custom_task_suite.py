#!/usr/bin/env python3
"""The custom task suite tool: runs one partition of a suite (its cases' bundles with their partition seeds)
against model endpoints or scripted policies into a new suite run archive, or verifies such an archive
offline. Bundle and archive code runs only in the sandbox (svtools.sandbox).

suite.json: {"id": text, "cases": [{"id": case id, "task"?: bundle folder inside the suite's folder
(default "cases/<id>"), "development": [seeds], "evaluation": [seeds]}]}. The run archive holds
manifest.json, report.json, report.html, suite.json and cases/<id>/, each a task run archive. With
--checkpoint, finished trials are kept in that folder as they end and a run started again with the same
suite, partition, bundles and controllers goes on from them; the archive appears at the output folder
only when it is complete.

Run:    --suite SUITE.JSON --partition P --output RUN [--checkpoint FILE] [--jobs N] (--models-env VAR | --policy NAME=FILE ...)
Verify: --verify RUN [--jobs N]
"""
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from svtools import checkpoint, contract, customtask, report, sandbox  # noqa: E402
from svtools.contract import ToolFailure  # noqa: E402

TOOL = "custom task suite"


def parse_arguments(argv):
    parser = contract.argument_parser(TOOL, description=__doc__.splitlines()[0])
    parser.add_argument("--suite", help="the suite's suite.json")
    parser.add_argument("--verify", help="the suite run archive to replay offline")
    parser.add_argument("--partition", choices=("development", "evaluation"))
    parser.add_argument("--output", help="the new suite run archive")
    parser.add_argument("--checkpoint", help="the folder that keeps finished trials, beside the output")
    parser.add_argument("--jobs", type=int, default=1, choices=(1, 2, 4, 8))
    parser.add_argument("--models-env")
    parser.add_argument("--policy", action="append", default=[])
    parser.add_argument("--wall-seconds", type=float, default=sandbox.DEFAULT_WALL_SECONDS)
    arguments = parser.parse_args(argv)
    if bool(arguments.suite) == bool(arguments.verify):
        parser.error("give --suite with --partition and --output, or --verify")
    if arguments.suite and (not arguments.partition or not arguments.output):
        parser.error("--suite needs --partition and --output")
    if arguments.suite and bool(arguments.models_env) == bool(arguments.policy):
        parser.error("a run needs either --models-env or --policy")
    if not 0 < arguments.wall_seconds <= 600:
        parser.error("--wall-seconds must lie in (0, 600]")
    return arguments


def read_suite(path):
    document = customtask.read_json(path, customtask.MAX_TASK_BYTES, "suite.json")
    if not isinstance(document, dict) or not isinstance(document.get("id"), str) or not document["id"]:
        raise ToolFailure("suite.json needs a text \"id\"")
    cases = document.get("cases")
    if not isinstance(cases, list) or not cases:
        raise ToolFailure("suite.json needs at least one case")
    folder = os.path.dirname(os.path.abspath(path))
    real = os.path.realpath(folder)
    checked, ids = [], set()
    for case in cases:
        case_id = case.get("id") if isinstance(case, dict) else None
        if not isinstance(case_id, str) or not customtask.CONTROLLER_PATTERN.match(case_id) or case_id in ids:
            raise ToolFailure("suite.json needs distinct case ids matching [a-z][a-z0-9_-]{0,47}")
        ids.add(case_id)
        relative = case.get("task", "cases/" + case_id)
        bundle = os.path.join(folder, relative) if isinstance(relative, str) else None
        # A case's bundle stays inside the suite's folder, links resolved.
        if bundle is None or os.path.isabs(relative) or not os.path.realpath(bundle).startswith(real + os.sep):
            raise ToolFailure("case %s names a bundle outside the suite" % case_id)
        for partition in ("development", "evaluation"):
            seeds = case.get(partition)
            if not isinstance(seeds, list) or not all(type(s) is int and 0 <= s <= customtask.U64_MAX for s in seeds):
                raise ToolFailure("case %s needs unsigned 64-bit %s seeds" % (case_id, partition))
        checked.append((case_id, bundle, case))
    return document, checked


def check_checkpoint(path, output, suite_folder):
    """The checkpoint may exist, but never inside the suite's folder or the output, nor be either."""
    real, target = os.path.realpath(path), os.path.realpath(output)
    for folder in (suite_folder, target):
        inside = os.path.realpath(folder)
        if real == inside or real.startswith(inside.rstrip("/") + "/"):
            raise ToolFailure("the checkpoint lies inside the suite or the output folder")
    if target.startswith(real.rstrip("/") + "/"):
        raise ToolFailure("the output folder lies inside the checkpoint")


def run_one(keeper, case_id, bundle, task, controller, seed, arguments):
    result = customtask.run_trial(bundle, task, controller, seed, arguments.library, arguments.wall_seconds)
    if keeper is not None:
        keeper.keep(case_id, result)
    return result


def run_suite(arguments):
    suite_file = os.path.abspath(arguments.suite)
    document, cases = read_suite(suite_file)
    chosen = customtask.controllers_from_arguments(arguments)
    customtask.check_output_outside(arguments.output, [os.path.dirname(suite_file)])
    planned = []
    for case_id, bundle, case in cases:
        task = customtask.Contract(bundle)
        seeds = case[arguments.partition]
        if any(s not in task.seeds for s in seeds):
            raise ToolFailure("case %s lists a seed its task does not have" % case_id)
        planned.append((case_id, bundle, task, seeds))
    keeper = None
    if arguments.checkpoint:
        check_checkpoint(arguments.checkpoint, arguments.output, os.path.dirname(suite_file))
        keeper = checkpoint.Checkpoint(arguments.checkpoint, checkpoint.plan(
            suite_file, arguments.partition, [(case_id, bundle) for case_id, bundle, _, _ in planned], chosen))
        if keeper.discarded:
            print("Checkpoint %s was made for another run; starting over" % keeper.path, flush=True)
        output = keeper.archive
        os.mkdir(output)
    else:
        output = contract.create_output_folder(arguments.output)
    shutil.copyfile(suite_file, os.path.join(output, "suite.json"))
    work, owners = [], []
    for case_id, bundle, task, seeds in planned:
        folder = os.path.join(output, "cases", case_id)
        customtask.copy_task(bundle, os.path.join(folder, "task"))
        for c in chosen:
            for s in seeds:
                done = keeper.finished(case_id, c.id, s) if keeper else None
                if done is not None:
                    work.append(lambda done=done: done)
                else:
                    work.append(lambda i=case_id, b=bundle, t=task, c=c, s=s: run_one(keeper, i, b, t, c, s, arguments))
                owners.append(case_id)
    if keeper is not None and keeper.resumed:
        print("Resuming from %s: %d of %d trials already finished" % (keeper.path, keeper.resumed, len(work)),
              flush=True)
    results = customtask.run_trials(arguments.jobs, work)
    trials = []
    for case_id, bundle, task, seeds in planned:
        mine = [r for r, owner in zip(results, owners) if owner == case_id]
        written = customtask.write_archive(os.path.join(output, "cases", case_id), task, chosen, mine,
                                           {"partition": arguments.partition})
        trials += [dict(t, case=case_id) for t in written["trials"]]
    summary = {"version": 1, "suite": document["id"], "task": document["id"], "partition": arguments.partition,
               "controllers": [customtask.controller_entry(c) for c in chosen],
               "cases": [{"id": case_id} for case_id, _, _, _ in planned], "trials": trials}
    report.write_json(os.path.join(output, "report.json"), summary)
    report.write_text(os.path.join(output, "report.html"), customtask.report_page(summary))
    customtask.write_manifest(output)
    if keeper is not None:
        keeper.publish(arguments.output)
    print("report %s" % os.path.join(os.path.abspath(arguments.output), "report.html"), flush=True)
    for trial in trials:
        print("trial %s %s/%s %s decisions %d" % (trial["case"], trial["controller"], trial["seed"], trial["outcome"],
                                                  trial["decisions"]), flush=True)


def verify_suite(arguments):
    folder = os.path.abspath(arguments.verify)
    customtask.check_manifest(folder)
    document = customtask.read_json(os.path.join(folder, "report.json"), customtask.MAX_REPORT_BYTES, "report.json")
    cases = document.get("cases") if isinstance(document, dict) else None
    if not isinstance(cases, list) or not cases:
        raise ToolFailure("report.json lists no cases")
    for case in cases:
        case_id = case.get("id") if isinstance(case, dict) else None
        if not isinstance(case_id, str) or not customtask.CONTROLLER_PATTERN.match(case_id):
            raise ToolFailure("report.json lists a case that is not a case id")
        for trial in customtask.verify_archive(os.path.join(folder, "cases", case_id), arguments.jobs,
                                               arguments.library, arguments.wall_seconds, allow_empty=True):
            print("verified trial %s %s/%s %s" % (case_id, trial["controller"], trial["seed"], trial["outcome"]), flush=True)
    print("Custom task report verified.", flush=True)


def main(argv):
    arguments = parse_arguments(argv)
    contract.check_inputs(arguments)
    try:
        sandbox.probe()
    except sandbox.SandboxUnavailable:
        raise ToolFailure(sandbox.NO_SANDBOX) from None
    if arguments.verify:
        return verify_suite(arguments)
    return run_suite(arguments)


if __name__ == "__main__":
    sys.exit(contract.run(TOOL, main))
