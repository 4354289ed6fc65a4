#!/usr/bin/env python3
"""The matched-benchmark suite tool: records the physics reference of one partition of an exported suite
and replays it at once, or verifies a recorded reference offline.

Recording: --suite S --library L --renderer R --metallib M --output RUN --partition P --physics-reference.
It leaves RUN/report.json (pairs of the policy "physics_reference") and RUN/episodes.json (the decisions
and state hashes a replay checks). Verifying: the same frame with --verify RUN/report.json; nothing is
written. Nothing is ever written into the suite's folder.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from svtools import benchmark, contract, spatial  # noqa: E402

TOOL = "suite"
EPISODES_FILE = "episodes.json"


def parse_arguments(argv):
    parser = contract.argument_parser(TOOL, description=__doc__.splitlines()[0], suite=True)
    parser.add_argument("--output", help="the new run folder")
    parser.add_argument("--partition", choices=benchmark.PARTITIONS)
    parser.add_argument("--physics-reference", action="store_true", help="record the physics reference")
    parser.add_argument("--verify", help="a recorded reference's report.json to replay")
    arguments = parser.parse_args(argv)
    if arguments.verify is None and not (arguments.output and arguments.partition and arguments.physics_reference):
        parser.error("record with --output, --partition and --physics-reference, or verify with --verify")
    if arguments.verify is not None and (arguments.output or arguments.physics_reference):
        parser.error("--verify takes no --output or --physics-reference")
    return arguments


def load(arguments):
    contract.check_inputs(arguments)
    try:
        suite = benchmark.Suite(arguments.suite)
        library = spatial.SpatialLibrary(arguments.library)
    except (benchmark.BenchmarkError, OSError, spatial.SpatialError) as error:
        raise contract.ToolFailure(str(error)) from None
    return suite, library


def record(arguments, suite, library):
    pairs_in = suite.pairs(arguments.partition)
    folder = os.path.abspath(arguments.output)
    if folder == suite.folder or folder.startswith(suite.folder + os.sep):
        raise contract.ToolFailure("the output folder lies inside the suite's folder")
    pairs, recordings = [], []
    for scenario, seed in pairs_in:
        pair, episodes = benchmark.reference_pair(library, suite, scenario, seed)
        pairs.append(pair)
        recordings.append({"pair": scenario, "seed": seed, "episodes": episodes})
    # Recorded and replayed before anything is published, so a run that does not replay leaves no report.
    for entry in recordings:
        for episode in entry["episodes"]:
            benchmark.replay(library, suite, episode)
    folder = contract.create_output_folder(folder)
    benchmark.write_canonical(os.path.join(folder, EPISODES_FILE),
                              {"version": benchmark.REPORT_VERSION, "suite_sha256": suite.sha256, "suite_path": suite.path,
                               "partition": arguments.partition, "recordings": recordings})
    benchmark.write_canonical(os.path.join(folder, "report.json"), benchmark.report(suite, arguments.partition, pairs))
    opened = sum(1 for p in pairs if p["open"]["success"])
    blocked = sum(1 for p in pairs if p["barrier"]["success"])
    print("Physics reference: %d pairs, open %d/%d, barrier %d/%d" % (len(pairs), opened, len(pairs), blocked,
                                                                      len(pairs)), flush=True)


def verify(arguments, suite, library):
    report_path = os.path.abspath(arguments.verify)
    folder = os.path.dirname(report_path)
    report = benchmark.read_json(report_path)
    recorded = benchmark.read_json(os.path.join(folder, EPISODES_FILE), limit=96000000)
    if not isinstance(report, dict) or report.get("version") != benchmark.REPORT_VERSION:
        raise contract.ToolFailure("the report is not a version 1 benchmark report")
    if not isinstance(recorded, dict) or recorded.get("suite_sha256") != suite.sha256:
        raise contract.ToolFailure("the recording was made with another suite")
    recordings = recorded.get("recordings")
    pairs = [p for p in report.get("pairs", []) if isinstance(p, dict) and p.get("policy") == benchmark.REFERENCE_POLICY]
    if not isinstance(recordings, list) or len(recordings) != len(pairs) or not pairs:
        raise contract.ToolFailure("the report's reference pairs and its recordings differ")
    for pair, entry in zip(pairs, recordings):
        try:
            episodes = entry["episodes"]
            if (entry["pair"], entry["seed"]) != (pair["pair"], pair["seed"]) or len(episodes) != 2:
                raise TypeError
        except (KeyError, TypeError):
            raise contract.ToolFailure("the recording of pair %s does not match the report" % pair.get("pair")) from None
        for variant, episode in zip(benchmark.VARIANTS, episodes):
            replayed = benchmark.replay(library, suite, episode)
            if replayed.outcome() != pair[variant]:
                raise contract.ToolFailure("the %s outcome of seed %s differs from the report" % (variant, pair["seed"]))
    print("Reference replay verified: %d pairs" % len(pairs), flush=True)


def main(argv):
    arguments = parse_arguments(argv)
    suite, library = load(arguments)
    try:
        if arguments.verify is not None:
            verify(arguments, suite, library)
        else:
            record(arguments, suite, library)
    except benchmark.BenchmarkError as error:
        raise contract.ToolFailure(str(error)) from None


if __name__ == "__main__":
    sys.exit(contract.run(TOOL, main))
