#!/usr/bin/env python3
"""The matched-benchmark comparison tool: replays two recorded runs of one suite partition, a baseline and
a candidate (a model run or a physics reference each), pairs their trials by scenario and seed and writes
the comparison.

--suite S --library L --renderer R --metallib M --baseline RUN --candidate RUN --output D
[--across-api-providers]. Both runs must come from the suite S and one partition, and every recorded
episode of both must replay to its states, camera digests and outcome before anything is written. With
--across-api-providers both runs must be model API runs whose recorded endpoints are https (or http to the
loopback host), and each trial's first camera picture must be the same in both.

D/report.json holds "version" 1, "suite", "partition", "comparison" {"mode"}, "baseline" and "candidate"
({"model": {"filename"}, "provider": {"endpoint"}, "median_inference_ms"}), "summary" (totals per
condition "open" and "barrier") and "trials" (pair, condition, seed, outcome and the first decision at
which the two runs chose differently), and "runs" with the two compared folders. Nothing is written into
either run folder.
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from svtools import benchmark, chat, contract, spatial  # noqa: E402

TOOL = "comparison"
MODEL_RUN_FILE = "model-run.json"
REFERENCE_MODEL = "Physics Reference"
ACROSS_API_PROVIDERS = "across_api_providers"
MATCHED_SETTINGS = "matched_settings"


def parse_arguments(argv):
    parser = contract.argument_parser(TOOL, description=__doc__.splitlines()[0], suite=True)
    parser.add_argument("--baseline", required=True, help="the baseline run folder")
    parser.add_argument("--candidate", required=True, help="the candidate run folder")
    parser.add_argument("--output", required=True, help="the new comparison folder")
    parser.add_argument("--across-api-providers", action="store_true",
                        help="compare two model API providers on matched camera inputs")
    return parser.parse_args(argv)


class RecordedRun:
    """One run folder as recorded: its report pairs of its own policy, its recordings and its model."""

    def __init__(self, folder, suite, side):
        self.folder = os.path.abspath(folder)
        self.side = side
        self.is_model_run = os.path.lexists(os.path.join(self.folder, MODEL_RUN_FILE))
        self.provider = None
        self.median_inference_ms = None
        if self.is_model_run:
            record = benchmark.read_json(os.path.join(self.folder, MODEL_RUN_FILE))
            report = benchmark.read_json(os.path.join(self.folder, "results", "report.json"))
            recorded = benchmark.read_json(os.path.join(self.folder, "results", "episodes.json"), limit=96000000)
            if not isinstance(record, dict) or record.get("version") != 1:
                raise contract.ToolFailure("the %s model-run record is not version 1" % side)
            self.policy = benchmark.VISION_POLICY
            self.model, self.provider = _model_of(record, side)
            metrics = record.get("metrics") if isinstance(record.get("metrics"), dict) else {}
            median = metrics.get("median_inference_ms")
            if isinstance(median, (int, float)) and not isinstance(median, bool):
                self.median_inference_ms = median
        else:
            report = benchmark.read_json(os.path.join(self.folder, "report.json"))
            recorded = benchmark.read_json(os.path.join(self.folder, "episodes.json"), limit=96000000)
            self.policy = benchmark.REFERENCE_POLICY
            self.model = REFERENCE_MODEL
        if not isinstance(report, dict) or report.get("version") != benchmark.REPORT_VERSION:
            raise contract.ToolFailure("the %s report is not a version 1 benchmark report" % side)
        if report.get("suite") != suite.id or not isinstance(recorded, dict) or recorded.get("suite_sha256") != suite.sha256:
            raise contract.ToolFailure("the %s run was recorded with another suite" % side)
        self.partition = report.get("partition")
        pairs = [p for p in report.get("pairs", []) if isinstance(p, dict) and p.get("policy") == self.policy]
        recordings = recorded.get("recordings")
        if not isinstance(recordings, list) or len(recordings) != len(pairs) or not pairs:
            raise contract.ToolFailure("the %s run's pairs and its recordings differ" % side)
        self.trials = {}
        for pair, entry in zip(pairs, recordings):
            try:
                key = (pair["pair"], pair["seed"])
                episodes = entry["episodes"]
                if (entry["pair"], entry["seed"]) != key or len(episodes) != 2 or not isinstance(key[1], str):
                    raise TypeError
                outcomes = {variant: pair[variant] for variant in benchmark.VARIANTS}
            except (KeyError, TypeError):
                raise contract.ToolFailure("the %s recording of pair %s does not match its report"
                                           % (side, pair.get("pair"))) from None
            if key in self.trials:
                raise contract.ToolFailure("the %s run holds seed %s twice" % (side, key[1]))
            self.trials[key] = (outcomes, dict(zip(benchmark.VARIANTS, episodes)))
        self.order = list(self.trials)

    def replay(self, library, suite):
        for outcomes, episodes in self.trials.values():
            for variant, episode in episodes.items():
                try:
                    replayed = benchmark.replay(library, suite, episode, render=self.is_model_run)
                except benchmark.BenchmarkError as error:
                    raise contract.ToolFailure("the %s run does not replay: %s" % (self.side, error)) from None
                if replayed.outcome() != outcomes[variant]:
                    raise contract.ToolFailure("the %s %s outcome of seed %s differs from its report"
                                               % (self.side, variant, episode.get("seed")))

    def describe(self):
        run = {"model": {"filename": self.model}}
        if self.provider is not None:
            run["provider"] = {"endpoint": self.provider}
        if self.median_inference_ms is not None:
            run["median_inference_ms"] = self.median_inference_ms
        return run


def _model_of(record, side):
    provider = record.get("provider")
    if isinstance(provider, dict):
        model, endpoint = provider.get("model_id"), provider.get("endpoint")
        if provider.get("kind") != "chat_completions" or not isinstance(model, str) or not model \
                or not isinstance(endpoint, str):
            raise contract.ToolFailure("the %s run names no model API" % side)
        return model, endpoint
    artifacts = record.get("artifacts")
    artifact = artifacts.get("model") if isinstance(artifacts, dict) else None
    if not isinstance(artifact, dict) or not isinstance(artifact.get("filename"), str):
        raise contract.ToolFailure("the %s run names no model" % side)
    return artifact["filename"], None


def action_text(impulse):
    return None if impulse is None else json.dumps(impulse, separators=(",", ":"))


def first_difference(baseline, candidate):
    """The first decision at which the two episodes chose differently, or at which only one decided."""
    mine, theirs = baseline["decisions"], candidate["decisions"]
    for index in range(max(len(mine), len(theirs))):
        left = mine[index] if index < len(mine) else None
        right = theirs[index] if index < len(theirs) else None
        left_action = left["impulse"] if left else None
        right_action = right["impulse"] if right else None
        if left is not None and right is not None and left_action == right_action:
            continue
        if left is None and right is None:
            break
        decision = {"tick": int((left or right)["tick"])}
        if action_text(left_action) is not None:
            decision["baseline_action"] = action_text(left_action)
        if action_text(right_action) is not None:
            decision["candidate_action"] = action_text(right_action)
        return decision
    return None


def trial_outcome(baseline, candidate, baseline_episode, candidate_episode):
    if baseline["status"] != "complete" or candidate["status"] != "complete":
        return "execution_failure"
    if not baseline_episode["decisions"] and not candidate_episode["decisions"]:
        return "terminal_before_action"
    if baseline["success"] and candidate["success"]:
        return "same_success"
    if not baseline["success"] and not candidate["success"]:
        return "same_failure"
    return "gain" if candidate["success"] else "regression"


def compare(baseline, candidate, across):
    keys = baseline.order + [key for key in candidate.order if key not in baseline.trials]
    summary = {variant: {"trials": 0, "comparable_trials": 0, "baseline_successes": 0, "candidate_successes": 0,
                         "gain": 0, "regression": 0, "execution_failure": 0} for variant in benchmark.VARIANTS}
    trials = []
    for key in keys:
        for variant in benchmark.VARIANTS:
            totals = summary[variant]
            totals["trials"] += 1
            trial = {"pair": key[0], "condition": variant, "seed": key[1]}
            if key not in baseline.trials or key not in candidate.trials:
                trial["outcome"] = "execution_failure"
                totals["execution_failure"] += 1
                trials.append(trial)
                continue
            left_outcome, left_episode = baseline.trials[key][0][variant], baseline.trials[key][1][variant]
            right_outcome, right_episode = candidate.trials[key][0][variant], candidate.trials[key][1][variant]
            if across:
                left_first = left_episode["decisions"][:1]
                right_first = right_episode["decisions"][:1]
                if [d.get("camera_sha256") for d in left_first] != [d.get("camera_sha256") for d in right_first]:
                    raise contract.ToolFailure("the first camera picture of seed %s differs between the runs" % key[1])
            outcome = trial_outcome(left_outcome, right_outcome, left_episode, right_episode)
            trial["outcome"] = outcome
            if outcome == "execution_failure":
                totals["execution_failure"] += 1
            else:
                totals["comparable_trials"] += 1
                totals["baseline_successes"] += 1 if left_outcome["success"] else 0
                totals["candidate_successes"] += 1 if right_outcome["success"] else 0
                if outcome in ("gain", "regression"):
                    totals[outcome] += 1
            difference = first_difference(left_episode, right_episode)
            if difference is not None:
                trial["first_differing_decision"] = difference
            trials.append(trial)
    return summary, trials


def main(argv):
    arguments = parse_arguments(argv)
    contract.check_inputs(arguments)
    baseline_folder = os.path.realpath(arguments.baseline)
    candidate_folder = os.path.realpath(arguments.candidate)
    output = os.path.realpath(arguments.output)
    if baseline_folder == candidate_folder:
        raise contract.ToolFailure("the baseline and the candidate are one run folder")
    for folder in (baseline_folder, candidate_folder):
        if output == folder or output.startswith(folder + os.sep):
            raise contract.ToolFailure("the output folder lies inside a compared run")
    try:
        suite = benchmark.Suite(arguments.suite)
        library = spatial.SpatialLibrary(arguments.library)
    except (benchmark.BenchmarkError, OSError, spatial.SpatialError) as error:
        raise contract.ToolFailure(str(error)) from None
    if output == suite.folder or output.startswith(suite.folder + os.sep):
        raise contract.ToolFailure("the output folder lies inside the suite's folder")
    try:
        baseline = RecordedRun(baseline_folder, suite, "baseline")
        candidate = RecordedRun(candidate_folder, suite, "candidate")
    except benchmark.BenchmarkError as error:
        raise contract.ToolFailure(str(error)) from None
    if baseline.partition != candidate.partition:
        raise contract.ToolFailure("the runs played different partitions")
    across = arguments.across_api_providers
    if across:
        for run in (baseline, candidate):
            if run.provider is None:
                raise contract.ToolFailure("the %s run is not a model API run" % run.side)
            try:
                # The rule the workbench applies to an endpoint that is sent a token.
                chat.check_endpoint(run.provider, token=True)
            except chat.ChatError as error:
                raise contract.ToolFailure("the %s endpoint is refused: %s" % (run.side, error)) from None
    baseline.replay(library, suite)
    candidate.replay(library, suite)
    report = build_report(suite, baseline, candidate, across)
    folder = contract.create_output_folder(output)
    # The compared run folders, for an evidence export of this comparison.
    benchmark.write_canonical(os.path.join(folder, "report.json"),
                              dict(report, runs={"baseline": baseline.folder, "candidate": candidate.folder}))
    summary = report["summary"]
    trials = report["trials"]
    gains = sum(t["gain"] for t in summary.values())
    regressions = sum(t["regression"] for t in summary.values())
    print("Comparison verified: %d trials, gain %d, regression %d" % (len(trials), gains, regressions), flush=True)


def build_report(suite, baseline, candidate, across):
    summary, trials = compare(baseline, candidate, across)
    return {"version": 1, "suite": suite.id, "partition": baseline.partition,
            "comparison": {"mode": ACROSS_API_PROVIDERS if across else MATCHED_SETTINGS},
            "baseline": baseline.describe(), "candidate": candidate.describe(), "summary": summary, "trials": trials}


if __name__ == "__main__":
    sys.exit(contract.run(TOOL, main))
