#!/usr/bin/env python3
"""Compares recorded benchmark runs through SolvarinEngine's --spatial-op mode: a matched benchmark exported
from a copy of the spatial sample, its physics reference and two model API runs against the fake model
server, then the reference against a model run, two model runs across API providers, and the refusals (one
folder twice or through a link, a reference across providers, a recorded plain-http endpoint to another
host), and the comparison's evidence bundle exported, verified and refused with one altered camera frame.
Nothing may be written into a compared run folder.

usage: spatial_compare_op_check.py <SolvarinEngine> <spatial sample folder>
"""
import hashlib
import json
import os
import re
import shutil
import sys
import tempfile

import spatialop
from spatialop import snapshot

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Support"))
from fake_model_server import FakeModelServer  # noqa: E402

TRIAL = re.compile(r"^trial (\d+) baseline (\S+) candidate (\S+)$")
SIDE = re.compile(r"^open=[a-z_]+,barrier=[a-z_]+$")


def run(engine, work, *arguments, env=None):
    return spatialop.run(engine, *arguments, cwd=work, env=env, timeout=900)


def main() -> int:
    engine, sample = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    failures = []

    def status_lines(result):
        return [line for line in result.stdout.splitlines() if line.startswith(("status ", "benchmarkStatus "))]

    def expect(name, result, lines, status=0):
        if result.returncode != status or status_lines(result) != lines:
            failures.append(f"{name}: exit {result.returncode}, printed {result.stdout!r} {result.stderr[-600:]!r}")

    def expect_failure(name, result, reason):
        lines = status_lines(result)
        if result.returncode != 1 or len(lines) != 1 or reason not in lines[0]:
            failures.append(f"{name}: exit {result.returncode}, wanted {reason!r}, printed {result.stdout!r}")

    with tempfile.TemporaryDirectory() as work:
        project = os.path.join(work, "Spatial Sample")
        shutil.copytree(sample, project)
        exported = run(engine, work, project, "export-benchmark", "Scenes/Push.sscene", "Crate", "Wall", "Cam",
                       "2,0.5,0", "0.5", "0.04", "42", "3", "Reach the marker", "out/bench")
        expect("export", exported, ["status Benchmark exported to bench.", "benchmarkStatus Suite selected."])
        suite = os.path.join("out", "bench", "suite.json")
        reference = run(engine, work, project, "benchmark-reference", suite, "evaluation", "out/ref")
        expect("reference", reference, ["benchmarkStatus Physics reference recorded and replayed."])
        archived = ["benchmarkStatus Model API run archived. See the results for outcomes and API errors."]
        for name in ("api", "api2"):
            with FakeModelServer([{"reply": "action"}]) as server:
                api = run(engine, work, project, "benchmark-api", suite, "evaluation", server.url, "fake-vision",
                          "out/" + name)
            expect(name, api, archived)
        runs = {name: snapshot(os.path.join(work, "out", name)) for name in ("ref", "api", "api2")}

        compared = run(engine, work, project, "compare-benchmarks", "out/ref", "out/api", "out/cmp")
        expect("compare", compared, ["benchmarkStatus Comparison verified against both recorded runs."])
        trials = [m.groups() for m in map(TRIAL.match, compared.stdout.splitlines()) if m]
        seeds = [t[0] for t in trials]
        if len(seeds) != 2 or len(set(seeds)) != 2 or not all(SIDE.match(t[1]) and SIDE.match(t[2]) for t in trials):
            failures.append(f"compare: expected one trial line per seed in {compared.stdout!r}")
        report_path = os.path.join(work, "out", "cmp", "report.json")
        report = json.load(open(report_path)) if os.path.exists(report_path) else {}
        if report.get("comparison", {}).get("mode") == "across_api_providers" or len(report.get("trials", [])) != 4:
            failures.append(f"compare: unexpected report {report!r}")
        elif report["baseline"]["model"]["filename"] != "Physics Reference" \
                or report["candidate"]["model"]["filename"] != "fake-vision":
            failures.append(f"compare: the runs' models are not named in {report!r}")

        exported = run(engine, work, project, "export-evidence", "out/cmp", "out/evidence")
        expect("export evidence", exported,
               ["benchmarkStatus Evidence exported. It can be verified offline with matching runtime binaries."])
        verified = run(engine, work, project, "verify-evidence", "out/evidence")
        expect("verify evidence", verified, ["benchmarkStatus Evidence verified offline."])
        frames = os.path.join(work, "out", "evidence", "baseline", "frames")
        names = sorted(os.listdir(frames)) if os.path.isdir(frames) else []
        if not names:
            failures.append("export evidence: the bundle holds no camera frames")
        else:
            # One altered camera frame: caught by the manifest, and by the replay when the manifest agrees.
            for name, rewrite in (("altered", False), ("altered-manifest", True)):
                bundle = os.path.join(work, "out", name)
                shutil.copytree(os.path.join(work, "out", "evidence"), bundle)
                frame = os.path.join(bundle, "baseline", "frames", names[0])
                data = bytearray(open(frame, "rb").read())
                data[-20] ^= 0xFF
                open(frame, "wb").write(bytes(data))
                if rewrite:
                    manifest = json.load(open(os.path.join(bundle, "manifest.json")))
                    manifest["files"]["baseline/frames/" + names[0]] = hashlib.sha256(bytes(data)).hexdigest()
                    with open(os.path.join(bundle, "manifest.json"), "w") as stream:
                        json.dump(manifest, stream)
                refused = run(engine, work, project, "verify-evidence", "out/" + name)
                reason = "differs from the replay" if rewrite else "differs from its manifest"
                expect_failure(name + " frame", refused, "Spatial evidence failed: ")
                if reason not in refused.stdout:
                    failures.append(f"{name} frame: {reason!r} not in {refused.stdout!r}")

        across = run(engine, work, project, "compare-benchmarks", "out/api", "out/api2", "out/across",
                     "--across-api-providers")
        expect("across providers", across, ["benchmarkStatus Comparison verified against both recorded runs."])
        report_path = os.path.join(work, "out", "across", "report.json")
        report = json.load(open(report_path)) if os.path.exists(report_path) else {}
        if report.get("comparison", {}).get("mode") != "across_api_providers" or any(
                t.get("outcome") in ("gain", "regression") or "first_differing_decision" in t
                for t in report.get("trials", [{"outcome": "gain"}])):
            failures.append(f"across providers: two runs of one scripted model differ in {report!r}")

        os.symlink("ref", os.path.join(work, "out", "ref-link"))
        for other in ("out/ref", "out/ref-link"):
            same = run(engine, work, project, "compare-benchmarks", "out/ref", other, "out/same")
            expect("one folder as " + other, same, ["benchmarkStatus Choose two different run folders."], 1)
        reference_across = run(engine, work, project, "compare-benchmarks", "out/ref", "out/api", "out/refacross",
                               "--across-api-providers")
        expect_failure("reference across providers", reference_across, "the baseline run is not a model API run")
        # A run whose recorded endpoint is plain http to another host is refused across providers.
        shutil.copytree(os.path.join(work, "out", "api2"), os.path.join(work, "out", "plain"))
        record_path = os.path.join(work, "out", "plain", "model-run.json")
        record = json.load(open(record_path))
        record["provider"]["endpoint"] = "http://192.0.2.7:9/v1/chat/completions"
        with open(record_path, "w") as stream:
            json.dump(record, stream)
        plain = run(engine, work, project, "compare-benchmarks", "out/api", "out/plain", "out/plaincmp",
                    "--across-api-providers")
        expect_failure("plain http across providers", plain, "the candidate endpoint is refused")
        inside = run(engine, work, project, "compare-benchmarks", "out/ref", "out/api", "out/api/cmp")
        expect("output inside a run", inside,
               ["benchmarkStatus Choose a new output folder outside the suite and run archives."], 1)
        for name, files in runs.items():
            if snapshot(os.path.join(work, "out", name)) != files:
                failures.append(f"a comparison wrote into the run folder {name}")
        for arguments in (["compare-benchmarks", "out/ref", "out/api"],
                          ["compare-benchmarks", "out/ref", "out/api", "out/x", "--across"]):
            bad = run(engine, work, project, *arguments)
            if bad.returncode != 2 or "SolvarinEngine: compare-benchmarks" not in bad.stderr:
                failures.append(f"{arguments}: exit {bad.returncode}, {bad.stderr[:300]!r}")

    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
