#!/usr/bin/env python3
"""Compares a run of a World task (the baseline) with a run of its lighting-variant suite (the candidate):
each variant case's trials against the original run's trial of the same seed, down to the first different
decision. Both archives are checked against their manifests and replayed offline in the sandbox first;
nothing is written into them. The new output folder gets report.json (each trial with its case's
"multiplier") and report.html.

--baseline TASK_RUN --baseline-controller ID --candidate SUITE_RUN --candidate-controller ID --output FOLDER
[--jobs N]
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from svtools import contract, runcompare  # noqa: E402
from spatial_compare_custom_task_suites import parse_arguments, prepare, replay  # noqa: E402

TOOL = "lighting comparison"
COMPLETED = "Lighting comparison verified."


def main(argv):
    arguments = parse_arguments(argv, TOOL, single_task=False)
    baseline, candidate = prepare(arguments)
    trials = runcompare.match_lighting(baseline, candidate)
    replay(arguments, baseline, candidate)
    folder = runcompare.write(arguments.output, "lighting", baseline, candidate, trials)
    print("report %s" % os.path.join(folder, "report.html"), flush=True)
    runcompare.print_trials(trials)
    print(COMPLETED, flush=True)


if __name__ == "__main__":
    sys.exit(contract.run(TOOL, main))
