#!/usr/bin/env python3
"""The model check: resets a task (or one case of a suite) in the sandbox, asks every model of the list once
for an action on the first observation and writes model-check.json. Exit 0 when every model returned a
valid action, 1 when some did not (the report is written either way).

--models-env VAR --report FILE (--task BUNDLE [--seed S] | --suite SUITE.JSON --partition P --case ID)
"""
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from svtools import contract, customtask, report, sandbox  # noqa: E402
from svtools.contract import ToolFailure  # noqa: E402

TOOL = "model check"
MAX_RESULTS = 16


def parse_arguments(argv):
    parser = contract.argument_parser(TOOL, description=__doc__.splitlines()[0])
    parser.add_argument("--suite", help="the suite.json of a suite check")
    contract.add_model_list_argument(parser)
    parser.add_argument("--report", required=True, help="the model-check.json to write")
    parser.add_argument("--task", help="the task bundle")
    parser.add_argument("--seed", help="the task's seed (default: its first)")
    parser.add_argument("--partition", choices=("development", "evaluation"))
    parser.add_argument("--case", help="the suite case")
    parser.add_argument("--wall-seconds", type=float, default=sandbox.DEFAULT_WALL_SECONDS)
    arguments = parser.parse_args(argv)
    suite = getattr(arguments, "suite", None)
    if bool(arguments.task) == bool(suite):
        parser.error("give --task, or --suite with --partition and --case")
    if suite and (not arguments.partition or not arguments.case):
        parser.error("--suite needs --partition and --case")
    if arguments.seed is not None and not customtask.is_seed_text(arguments.seed):
        parser.error("--seed must be an unsigned 64-bit decimal")
    return arguments


def target(arguments):
    """The bundle and seed the check uses."""
    suite = getattr(arguments, "suite", None)
    if arguments.task:
        bundle = os.path.abspath(arguments.task)
        task = customtask.Contract(bundle)
        seed = int(arguments.seed) if arguments.seed is not None else task.seeds[0]
        if seed not in task.seeds:
            raise ToolFailure("seed %d is not a seed of the task" % seed)
        return bundle, task, seed
    document = customtask.read_json(suite, customtask.MAX_TASK_BYTES, "suite.json")
    cases = document.get("cases") if isinstance(document, dict) else None
    case = next((c for c in cases or [] if isinstance(c, dict) and c.get("id") == arguments.case), None)
    if case is None or not customtask.CONTROLLER_PATTERN.match(arguments.case):
        raise ToolFailure("the suite has no case %s" % arguments.case)
    seeds = case.get(arguments.partition)
    if not isinstance(seeds, list) or not seeds or not all(type(s) is int and 0 <= s <= customtask.U64_MAX for s in seeds):
        raise ToolFailure("case %s has no %s seeds" % (arguments.case, arguments.partition))
    bundle = os.path.join(os.path.dirname(os.path.abspath(suite)), "cases", arguments.case)
    return bundle, customtask.Contract(bundle), seeds[0]


def main(argv):
    arguments = parse_arguments(argv)
    contract.check_inputs(arguments)
    models = contract.models_from_arguments(arguments)
    if not 1 <= len(models) <= MAX_RESULTS:
        raise ToolFailure("the model list needs 1 to %d models" % MAX_RESULTS)
    try:
        sandbox.probe()
    except sandbox.SandboxUnavailable:
        raise ToolFailure(sandbox.NO_SANDBOX) from None
    bundle, task, seed = target(arguments)
    try:
        with sandbox.Sandbox(bundle, library=arguments.library, wall_seconds=arguments.wall_seconds) as box:
            observation = box.call({"op": "reset", "seed": seed})["observation"]
    except sandbox.SandboxError as error:
        raise ToolFailure(str(error)) from None
    results = []
    for model_id, client in models:
        controller = customtask.ModelController(model_id, client)
        started = time.monotonic()
        try:
            action = task.check_action(controller.decide(None, task, observation))
            results.append({"id": model_id, "action": json.dumps(action, sort_keys=True, separators=(",", ":")),
                            "milliseconds": round((time.monotonic() - started) * 1000, 3)})
        except customtask.ControllerFailure as failure:
            results.append({"id": model_id, "error": str(failure)})
        except ValueError as refusal:
            results.append({"id": model_id, "error": "invalid action: %s" % refusal})
    report.write_json(arguments.report, {"version": 1, "task": task.id, "seed": str(seed),
                                         "observation": customtask.observation_text(observation), "results": results})
    for result in results:
        print("model %s %s" % (result["id"], "error " + result["error"] if "error" in result else "ok " + result["action"]),
              flush=True)
    if any("error" in r for r in results):
        raise contract.CompletedWithErrors("Some models did not return a valid action.")
    print("All models returned a valid action.", flush=True)


if __name__ == "__main__":
    sys.exit(contract.run(TOOL, main))
