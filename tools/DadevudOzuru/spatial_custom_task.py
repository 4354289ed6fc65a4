#!/usr/bin/env python3
"""The custom task tool: runs a task bundle against model endpoints or scripted policies into a new run
archive, validates a bundle, verifies an archive offline, or resumes one trial from its failed decision.
Bundle and archive code runs only in the sandbox (svtools.sandbox); model requests are made here.

Run:      --task BUNDLE [--seed S] --output RUN [--jobs N] (--models-env VAR | --policy NAME=FILE ...)
Validate: --validate BUNDLE
Playtest: --validate BUNDLE --seed S --sequence ACTIONS.json --output FOLDER
Verify:   --verify RUN [--jobs N]
Resume:   --resume RUN --controller ID --seed S --models-env VAR --output RUN
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from svtools import contract, customtask, playtest, sandbox  # noqa: E402
from svtools.contract import ToolFailure  # noqa: E402

TOOL = "custom task"


def parse_arguments(argv):
    parser = contract.argument_parser(TOOL, description=__doc__.splitlines()[0])
    modes = parser.add_mutually_exclusive_group(required=True)
    modes.add_argument("--task", help="the task bundle to run")
    modes.add_argument("--validate", help="the task bundle to check")
    modes.add_argument("--verify", help="the run archive to replay offline")
    modes.add_argument("--resume", help="the run archive holding the trial to retry")
    parser.add_argument("--seed", help="one seed of the task, unsigned 64-bit decimal")
    parser.add_argument("--controller", help="the trial's controller (with --resume)")
    parser.add_argument("--sequence", help="a JSON array of actions to playtest (with --validate)")
    parser.add_argument("--output", help="the new run archive")
    parser.add_argument("--jobs", type=int, default=1, choices=(1, 2, 4, 8))
    parser.add_argument("--models-env", help="the variable holding the model list")
    parser.add_argument("--policy", action="append", default=[], help="a scripted controller, NAME=FILE")
    parser.add_argument("--wall-seconds", type=float, default=sandbox.DEFAULT_WALL_SECONDS,
                        help="wall-clock limit of one request to the task code")
    arguments = parser.parse_args(argv)
    if arguments.seed is not None and not customtask.is_seed_text(arguments.seed):
        parser.error("--seed must be an unsigned 64-bit decimal")
    if arguments.sequence and (not arguments.validate or arguments.seed is None or not arguments.output):
        parser.error("--sequence needs --validate, --seed and --output")
    if (arguments.task or arguments.resume) and not arguments.output:
        parser.error("--output is required to run or resume")
    if arguments.task and bool(arguments.models_env) == bool(arguments.policy):
        parser.error("a run needs either --models-env or --policy")
    if arguments.resume and (not arguments.controller or arguments.seed is None or not arguments.models_env):
        parser.error("--resume needs --controller, --seed and --models-env")
    if not 0 < arguments.wall_seconds <= 600:
        parser.error("--wall-seconds must lie in (0, 600]")
    return arguments


def controllers(arguments):
    return customtask.controllers_from_arguments(arguments)


def print_trials(results):
    for summary, *_ in results:
        line = "trial %s/%s %s decisions %d" % (summary["controller"], summary["seed"], summary["outcome"],
                                                summary["decisions"])
        if "error" in summary:
            line += " (%s)" % " ".join(summary["error"].split())
        print(line, flush=True)


def finish(results):
    # A trial whose task code failed is a finished trial with its error; the report is complete.
    print_trials(results)


def run_task(arguments):
    bundle = os.path.abspath(arguments.task)
    task = customtask.Contract(bundle)
    chosen = controllers(arguments)
    seeds = [int(arguments.seed)] if arguments.seed is not None else list(task.seeds)
    if arguments.seed is not None and int(arguments.seed) not in task.seeds:
        raise ToolFailure("seed %s is not a seed of the task" % arguments.seed)
    customtask.check_output_outside(arguments.output, [bundle])
    output = contract.create_output_folder(arguments.output)
    customtask.copy_task(bundle, os.path.join(output, "task"))
    work = [lambda c=c, s=s: customtask.run_trial(bundle, task, c, s, arguments.library, arguments.wall_seconds)
            for c in chosen for s in seeds]
    results = customtask.run_trials(arguments.jobs, work)
    customtask.write_archive(output, task, chosen, results)
    print("report %s" % os.path.join(output, "report.html"), flush=True)
    finish(results)


def run_playtest(arguments):
    bundle = os.path.abspath(arguments.validate)
    value = playtest.playtest(bundle, int(arguments.seed), arguments.sequence, arguments.output, arguments.library,
                              arguments.wall_seconds)
    for index, (action, step) in enumerate(zip(value["actions"], value["steps"][1:]), 1):
        print("step %d %s reward %s" % (index, action["action"], step["feedback"]["reward"]), flush=True)
    print("Actions and observations matched on replay.", flush=True)


def validate(arguments):
    bundle = os.path.abspath(arguments.validate)
    task = customtask.Contract(bundle)
    seed, action = task.seeds[0], task.first_action()
    replays = []
    for _ in range(2):
        with sandbox.Sandbox(bundle, library=arguments.library, wall_seconds=arguments.wall_seconds) as box:
            try:
                first = box.call({"op": "reset", "seed": seed})
                second = box.call({"op": "step", "action": action})
                for reply in (first, second):
                    customtask.frame_image(reply)
            except sandbox.SandboxError as error:
                raise ToolFailure(str(error)) from None
            replays.append((first, second))
    if replays[0] != replays[1]:
        raise ToolFailure("reset and the first action differ between two replays of seed %d" % seed)
    if "refused" in replays[0][1]:
        raise ToolFailure("the task refused its first action: %s" % replays[0][1]["refused"])
    print("Reset and first action matched offline replay.", flush=True)


def verify(arguments):
    folder = os.path.abspath(arguments.verify)
    for summary in customtask.verify_archive(folder, arguments.jobs, arguments.library, arguments.wall_seconds):
        print("verified trial %s/%s %s" % (summary["controller"], summary["seed"], summary["outcome"]), flush=True)
    print("Custom task report verified.", flush=True)


def resume(arguments):
    archive = os.path.abspath(arguments.resume)
    customtask.check_manifest(archive)
    document = customtask.read_json(os.path.join(archive, "report.json"), customtask.MAX_REPORT_BYTES, "report.json")
    trials = document.get("trials") if isinstance(document, dict) else None
    summary = next((t for t in trials or [] if isinstance(t, dict) and t.get("controller") == arguments.controller
                    and t.get("seed") == arguments.seed), None)
    if summary is None:
        raise ToolFailure("the archive has no trial %s/%s" % (arguments.controller, arguments.seed))
    record = customtask.read_trial(archive, summary)
    chosen = [c for c in controllers(arguments) if c.id == arguments.controller]
    if not chosen:
        raise ToolFailure("the model list has no entry %s" % arguments.controller)
    task_folder = os.path.join(archive, "task")
    task = customtask.Contract(task_folder)
    customtask.check_output_outside(arguments.output, [archive])
    print("Replaying %d recorded decisions before asking %s" % (record["decisions"], arguments.controller), flush=True)
    output = contract.create_output_folder(arguments.output)
    customtask.copy_task(task_folder, os.path.join(output, "task"))
    try:
        result = customtask.run_trial(task_folder, task, chosen[0], int(arguments.seed), arguments.library,
                                      arguments.wall_seconds, record)
    except customtask.ReplayMismatch as mismatch:
        raise ToolFailure(str(mismatch)) from None
    customtask.write_archive(output, task, chosen, [result])
    print("report %s" % os.path.join(output, "report.html"), flush=True)
    finish([result])


def main(argv):
    arguments = parse_arguments(argv)
    contract.check_inputs(arguments)
    try:
        sandbox.probe()
    except sandbox.SandboxUnavailable:
        raise ToolFailure(sandbox.NO_SANDBOX) from None
    if arguments.task:
        return run_task(arguments)
    if arguments.validate and arguments.sequence:
        return run_playtest(arguments)
    if arguments.validate:
        return validate(arguments)
    if arguments.verify:
        return verify(arguments)
    return resume(arguments)


if __name__ == "__main__":
    sys.exit(contract.run(TOOL, main))
