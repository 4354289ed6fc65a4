#!/usr/bin/env python3
"""The benchmark evidence tool: exports a verified comparison of two recorded runs as a bundle that can be
checked offline, or verifies such a bundle.

Export: --suite S --library L --renderer R --metallib M --baseline RUN --candidate RUN --comparison
REPORT --output B. Both runs are replayed (states, camera digests, outcomes) and compared again; the
result must equal the comparison report. B then holds "suite" (a copy of the suite folder), "baseline"
and "candidate" (each run's reports and episodes, and "frames" with the camera picture of every decision
as <seed>-<condition>-<decision>.png), "comparison/report.json" and "manifest.json" (the SHA-256 of every
file of the bundle). Verify: the same runtime arguments and --verify B; no suite is given, the bundle's own
is used, and every file, every replayed state and camera picture and the comparison must match.
"""
import hashlib
import json
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import spatial_compare_models as comparing  # noqa: E402
from svtools import benchmark, contract, spatial  # noqa: E402

TOOL = "evidence"
MANIFEST = "manifest.json"
RUN_FILES = ("report.json", "episodes.json", "model-run.json", "results/report.json", "results/episodes.json")


def parse_arguments(argv):
    parser = contract.argument_parser(TOOL, description=__doc__.splitlines()[0])
    parser.add_argument("--suite")
    parser.add_argument("--baseline")
    parser.add_argument("--candidate")
    parser.add_argument("--comparison", help="the comparison's report.json")
    parser.add_argument("--output", help="the new evidence bundle")
    parser.add_argument("--verify", help="an evidence bundle to verify offline")
    arguments = parser.parse_args(argv)
    exporting = [arguments.suite, arguments.baseline, arguments.candidate, arguments.comparison, arguments.output]
    if arguments.verify is None and not all(exporting):
        parser.error("export with --suite, --baseline, --candidate, --comparison and --output, or give --verify")
    if arguments.verify is not None and any(exporting):
        parser.error("--verify takes no other bundle options")
    return arguments


def frames_of(library, suite, run):
    """Replays every episode of the run with pictures; {frame name: PNG bytes}. The replay must match the
    recorded states, camera digests and outcomes."""
    frames = {}
    for (_, seed), (outcomes, episodes) in run.trials.items():
        for variant, recording in episodes.items():
            impulses = [d.get("impulse") for d in recording.get("decisions", [])]
            pictures = []

            def decide(index, simulation, picture, record, impulses=impulses, pictures=pictures):
                pictures.append(picture)
                return impulses[index] if index < len(impulses) else None

            try:
                benchmark.replay(library, suite, recording, render=run.is_model_run)
                played = benchmark.play(library, suite, variant, seed, decide, render=True)
            except benchmark.BenchmarkError as error:
                raise contract.ToolFailure("the %s run does not replay: %s" % (run.side, error)) from None
            if played.outcome() != outcomes[variant]:
                raise contract.ToolFailure("the %s %s outcome of seed %s differs from its report" % (run.side, variant, seed))
            for index, picture in enumerate(pictures):
                frames["%s-%s-%d.png" % (seed, variant, index)] = picture
    return frames


def file_digests(bundle):
    digests = {}
    for base, folders, files in os.walk(bundle):
        folders.sort()
        for name in sorted(files):
            path = os.path.join(base, name)
            relative = os.path.relpath(path, bundle).replace(os.sep, "/")
            if relative == MANIFEST:
                continue
            if os.path.islink(path):
                raise contract.ToolFailure("the bundle holds a link: %s" % relative)
            with open(path, "rb") as stream:
                digests[relative] = hashlib.sha256(stream.read()).hexdigest()
    return digests


def comparison_of(report):
    return {key: value for key, value in report.items() if key != "runs"}


def load(suite_path, baseline, candidate, library_path):
    try:
        suite = benchmark.Suite(suite_path)
        library = spatial.SpatialLibrary(library_path)
        runs = (comparing.RecordedRun(baseline, suite, "baseline"), comparing.RecordedRun(candidate, suite, "candidate"))
    except (benchmark.BenchmarkError, OSError, spatial.SpatialError) as error:
        raise contract.ToolFailure(str(error)) from None
    return suite, library, runs


def export(arguments):
    output = os.path.abspath(arguments.output)
    sources = [os.path.realpath(p) for p in (arguments.baseline, arguments.candidate,
                                              os.path.dirname(os.path.abspath(arguments.comparison)))]
    if any(output == s or output.startswith(s + os.sep) for s in sources):
        raise contract.ToolFailure("the bundle folder lies inside a compared folder")
    try:
        recorded = benchmark.read_json(arguments.comparison)
    except benchmark.BenchmarkError as error:
        raise contract.ToolFailure(str(error)) from None
    if not isinstance(recorded, dict) or recorded.get("version") != 1:
        raise contract.ToolFailure("the comparison is not a version 1 comparison report")
    suite, library, (baseline, candidate) = load(arguments.suite, arguments.baseline, arguments.candidate,
                                                  arguments.library)
    if suite.folder in (output,) or output.startswith(suite.folder + os.sep):
        raise contract.ToolFailure("the bundle folder lies inside the suite's folder")
    across = (recorded.get("comparison") or {}).get("mode") == comparing.ACROSS_API_PROVIDERS
    frames = {run.side: frames_of(library, suite, run) for run in (baseline, candidate)}
    report = comparing.build_report(suite, baseline, candidate, across)
    if report != comparison_of(recorded):
        raise contract.ToolFailure("the comparison report differs from the replayed runs")
    folder = contract.create_output_folder(output)
    shutil.copytree(suite.folder, os.path.join(folder, "suite"), symlinks=True)
    for run in (baseline, candidate):
        target = os.path.join(folder, run.side)
        for name in RUN_FILES:
            source = os.path.join(run.folder, name)
            if os.path.isfile(source) and not os.path.islink(source):
                os.makedirs(os.path.dirname(os.path.join(target, name)), exist_ok=True)
                shutil.copyfile(source, os.path.join(target, name))
        os.makedirs(os.path.join(target, "frames"))
        for name, picture in frames[run.side].items():
            with open(os.path.join(target, "frames", name), "wb") as stream:
                stream.write(picture)
    os.makedirs(os.path.join(folder, "comparison"))
    benchmark.write_canonical(os.path.join(folder, "comparison", "report.json"), report)
    benchmark.write_canonical(os.path.join(folder, MANIFEST), {"version": 1, "files": file_digests(folder)})
    print("Evidence exported: %d camera frames" % sum(len(f) for f in frames.values()), flush=True)


def verify(arguments):
    bundle = os.path.abspath(arguments.verify)
    try:
        manifest = benchmark.read_json(os.path.join(bundle, MANIFEST))
        recorded = benchmark.read_json(os.path.join(bundle, "comparison", "report.json"))
    except benchmark.BenchmarkError as error:
        raise contract.ToolFailure(str(error)) from None
    listed = manifest.get("files") if isinstance(manifest, dict) and manifest.get("version") == 1 else None
    present = file_digests(bundle)
    if not isinstance(listed, dict):
        raise contract.ToolFailure("the bundle has no version 1 manifest")
    for name in sorted(set(listed) | set(present)):
        if listed.get(name) != present.get(name):
            raise contract.ToolFailure("the bundle file %s differs from its manifest" % name)
    suite, library, (baseline, candidate) = load(os.path.join(bundle, "suite", "suite.json"),
                                                  os.path.join(bundle, "baseline"), os.path.join(bundle, "candidate"),
                                                  arguments.library)
    frames = 0
    for run in (baseline, candidate):
        rendered = frames_of(library, suite, run)
        folder = os.path.join(bundle, run.side, "frames")
        stored = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
        if stored != sorted(rendered):
            raise contract.ToolFailure("the %s camera frames are not the replay's" % run.side)
        for name in stored:
            with open(os.path.join(folder, name), "rb") as stream:
                if stream.read() != rendered[name]:
                    raise contract.ToolFailure("the %s camera frame %s differs from the replay" % (run.side, name))
        frames += len(stored)
    across = isinstance(recorded, dict) and (recorded.get("comparison") or {}).get("mode") == comparing.ACROSS_API_PROVIDERS
    if comparing.build_report(suite, baseline, candidate, across) != recorded:
        raise contract.ToolFailure("the comparison report differs from the replayed runs")
    print("Evidence verified offline: %d camera frames" % frames, flush=True)


def main(argv):
    arguments = parse_arguments(argv)
    contract.check_inputs(arguments)
    if arguments.verify is not None:
        verify(arguments)
    else:
        export(arguments)


if __name__ == "__main__":
    sys.exit(contract.run(TOOL, main))
