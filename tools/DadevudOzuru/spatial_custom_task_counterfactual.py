#!/usr/bin/env python3
"""The alternate-action tool: branches one recorded decision of a custom task trial with another action or
plan beside the recorded branch, and verifies such branches offline. Task code runs only in the sandbox
(svtools.sandbox).

Branch:  --run ARCHIVE --controller ID --seed S --step N (--action | --replace-action | --sequence) FILE --output FOLDER
Verify:  --run ARCHIVE --verify EVIDENCE
Package: --verify-package PACKAGE
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from svtools import branching, contract, customtask, sandbox  # noqa: E402
from svtools.contract import ToolFailure  # noqa: E402

TOOL = "custom task alternate action"
PREFIX = "Custom task alternate action failed: "


def parse_arguments(argv):
    parser = contract.argument_parser(TOOL, description=__doc__.splitlines()[0])
    parser.add_argument("--run", help="the run archive holding the trial")
    parser.add_argument("--controller")
    parser.add_argument("--seed")
    parser.add_argument("--step", type=int, help="the 1-based decision to branch")
    inputs = parser.add_mutually_exclusive_group()
    inputs.add_argument("--action", help="one action replacing the recorded one")
    inputs.add_argument("--replace-action", help="one action, then the recorded actions after it")
    inputs.add_argument("--sequence", help="a plan of actions from the decision on")
    parser.add_argument("--output")
    parser.add_argument("--verify", help="branch evidence of the --run archive to replay")
    parser.add_argument("--verify-package", help="a branch package to replay")
    parser.add_argument("--wall-seconds", type=float, default=sandbox.DEFAULT_WALL_SECONDS)
    arguments = parser.parse_args(argv)
    if arguments.verify_package:
        return arguments
    if not arguments.run:
        parser.error("--run, --verify or --verify-package is required")
    if arguments.verify:
        return arguments
    given = arguments.action or arguments.replace_action or arguments.sequence
    if not arguments.controller or not customtask.is_seed_text(arguments.seed or "") or arguments.step is None \
            or not given or not arguments.output:
        parser.error("a branch needs --controller, a decimal --seed, --step, an input file and --output")
    if not 1 <= arguments.step <= 257:
        parser.error("--step must lie from 1 to 257")
    return arguments


def main(argv):
    arguments = parse_arguments(argv)
    contract.check_inputs(arguments)
    try:
        sandbox.probe()
    except sandbox.SandboxUnavailable:
        raise ToolFailure(sandbox.NO_SANDBOX) from None
    if arguments.verify_package:
        branching.verify_package(arguments.verify_package, arguments.library, arguments.wall_seconds)
        print("Branch package verified offline.", flush=True)
        return 0
    if arguments.verify:
        branching.verify_evidence(arguments.run, arguments.verify, arguments.library, arguments.wall_seconds)
        print("Branch evidence verified offline.", flush=True)
        return 0
    mode, path = ((branching.SINGLE, arguments.action) if arguments.action else
                  (branching.REPLACE, arguments.replace_action) if arguments.replace_action else
                  (branching.PLAN, arguments.sequence))
    document = branching.branch(os.path.abspath(arguments.run), arguments.controller, arguments.seed, arguments.step,
                                mode, path, arguments.output, arguments.library, arguments.wall_seconds)
    for name in ("recorded", "alternate"):
        outcome, steps = branching.summary(document, name)
        print("%s %s steps %d" % (name, outcome, steps), flush=True)
    print("Shared starting state verified. Alternate replay saved.", flush=True)
    return 0


def run():
    # The editor looks for this tool's failures under its own prefix.
    try:
        return main(sys.argv[1:])
    except ToolFailure as failure:
        sys.stderr.write(PREFIX + (" ".join(str(failure).split()) or "no reason given") + "\n")
        return contract.EXIT_FAILED
    except SystemExit as ending:
        return ending.code if isinstance(ending.code, int) else contract.EXIT_FAILED
    except Exception as error:  # noqa: BLE001 - any fault still ends with the failure line
        sys.stderr.write(PREFIX + " ".join(("%s: %s" % (type(error).__name__, error)).split()) + "\n")
        return contract.EXIT_FAILED


if __name__ == "__main__":
    sys.exit(run())
