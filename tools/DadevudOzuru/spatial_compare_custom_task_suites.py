#!/usr/bin/env python3
"""Compares two custom-task runs (two task runs with --single-task, or two suite runs) down to the first
different decision of every matched trial. Both archives are checked against their manifests and replayed
offline in the sandbox first; nothing is written into them. The new output folder gets report.json and
report.html.

--baseline RUN --baseline-controller ID --candidate RUN --candidate-controller ID --output FOLDER
[--single-task] [--jobs N]
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from svtools import contract, customtask, runcompare, sandbox  # noqa: E402
from svtools.contract import ToolFailure  # noqa: E402

TOOL = "run comparison"
COMPLETED = "Run comparison verified."


def parse_arguments(argv, tool=TOOL, single_task=True):
    parser = contract.argument_parser(tool, description=__doc__.splitlines()[0])
    for name in ("baseline", "baseline-controller", "candidate", "candidate-controller", "output"):
        parser.add_argument("--" + name, required=True)
    if single_task:
        parser.add_argument("--single-task", action="store_true")
    parser.add_argument("--jobs", type=int, default=1, choices=(1, 2, 4, 8))
    parser.add_argument("--wall-seconds", type=float, default=sandbox.DEFAULT_WALL_SECONDS)
    arguments = parser.parse_args(argv)
    if not 0 < arguments.wall_seconds <= 600:
        parser.error("--wall-seconds must lie in (0, 600]")
    return arguments


def prepare(arguments):
    """Both sides read and replayed, the output folder checked; ToolFailure otherwise."""
    contract.check_inputs(arguments)
    try:
        sandbox.probe()
    except sandbox.SandboxUnavailable:
        raise ToolFailure(sandbox.NO_SANDBOX) from None
    baseline = runcompare.Side(arguments.baseline, arguments.baseline_controller, "baseline")
    candidate = runcompare.Side(arguments.candidate, arguments.candidate_controller, "candidate")
    customtask.check_output_outside(arguments.output, [baseline.folder, candidate.folder])
    return baseline, candidate


def replay(arguments, *sides):
    seen = set()
    for side in sides:
        # One archive on both sides (two controllers of one run) is replayed once.
        if side.folder not in seen:
            seen.add(side.folder)
            side.replay(arguments.jobs, arguments.library, arguments.wall_seconds)


def main(argv):
    arguments = parse_arguments(argv)
    baseline, candidate = prepare(arguments)
    trials = runcompare.match_runs(baseline, candidate, arguments.single_task)
    replay(arguments, baseline, candidate)
    folder = runcompare.write(arguments.output, "run", baseline, candidate, trials)
    print("report %s" % os.path.join(folder, "report.html"), flush=True)
    runcompare.print_trials(trials)
    print(COMPLETED, flush=True)


if __name__ == "__main__":
    sys.exit(contract.run(TOOL, main))
