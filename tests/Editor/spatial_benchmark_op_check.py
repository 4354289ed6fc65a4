#!/usr/bin/env python3
"""Exports a matched benchmark from the spatial sample's World scene through SolvarinEngine's --spatial-op
mode (on a copy; the committed sample is never written), records and verifies the physics reference, runs
the suite against the fake model server with a token from SOLVARIN_SPATIAL_TOKEN and verifies that run,
then checks refusals and bad arguments.

usage: spatial_benchmark_op_check.py <SolvarinEngine> <spatial sample folder>
"""
import os
import re
import shutil
import sys
import tempfile

import spatialop
from spatialop import snapshot

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Support"))
from fake_model_server import FakeModelServer  # noqa: E402

FAKE_LLAMA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Support", "fake_llama_server")
PAIRS = re.compile(r"^pairs (\d+) open (\d+)/(\d+) barrier (\d+)/(\d+)$")


def run(engine, work, *arguments, env=None):
    return spatialop.run(engine, *arguments, cwd=work, env=env, timeout=600)


def main() -> int:
    engine, sample = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    failures = []

    def expect(name, result, lines, status=0):
        tail = [line for line in result.stdout.splitlines() if line.startswith(("status ", "benchmarkStatus "))]
        if result.returncode != status or tail != lines:
            failures.append(f"{name}: exit {result.returncode}, printed {result.stdout!r} {result.stderr[-600:]!r}")

    def pairs_of(name, result, count):
        found = [PAIRS.match(line) for line in result.stdout.splitlines()]
        found = [m for m in found if m]
        if len(found) != 1 or int(found[0].group(1)) != count or found[0].group(3) != str(count):
            failures.append(f"{name}: no pairs line for {count} pairs in {result.stdout!r}")

    with tempfile.TemporaryDirectory() as work:
        project = os.path.join(work, "Spatial Sample")
        shutil.copytree(sample, project)
        exported = run(engine, work, project, "export-benchmark", "Scenes/Push.sscene", "Crate", "Wall", "Cam",
                       "2,0.5,0", "0.5", "0.04", "42", "3", "Reach the marker", "out/bench")
        expect("export", exported, ["status Benchmark exported to bench.", "benchmarkStatus Suite selected."])
        suite = os.path.join("out", "bench", "suite.json")
        suite_files = snapshot(os.path.join(work, "out", "bench"))

        reference = run(engine, work, project, "benchmark-reference", suite, "evaluation", "out/ref")
        expect("reference", reference, ["benchmarkStatus Physics reference recorded and replayed."])
        pairs_of("reference", reference, 2)
        verified = run(engine, work, project, "verify-benchmark", "out/ref")
        expect("verify reference", verified, ["benchmarkStatus Reference replay verified."])

        script = [{"reply": "action"}, {"reply": "status", "status": 401}, {"reply": "drop"}, {"reply": "action"}]
        with FakeModelServer(script) as server:
            api = run(engine, work, project, "benchmark-api", suite, "evaluation", server.url, "fake-vision", "out/api",
                      env={"SOLVARIN_SPATIAL_TOKEN": "t"})
            posts = [r for r in server.requests if r["method"] == "POST"]
        expect("api", api, ["benchmarkStatus Model API run archived. See the results for outcomes and API errors."])
        pairs_of("api", api, 2)
        if "episodes 4 endpoint_errors 2" not in api.stdout.splitlines():
            failures.append(f"api: expected 4 episodes and 2 endpoint errors in {api.stdout!r}")
        if not posts or any(p["headers"].get("authorization") != "Bearer t" for p in posts):
            failures.append("api: a request went without the token from SOLVARIN_SPATIAL_TOKEN")
        if any("t" == a for a in api.args[3:]):
            failures.append("api: the token reached the command line")
        verified = run(engine, work, project, "verify-benchmark", "out/api")
        expect("verify api", verified, ["benchmarkStatus Replay verified without running the model."])
        # Local weights through the llama-server of SOLVARIN_LLAMA_SERVER, with the user settings kept apart.
        home = os.path.join(work, "home")
        os.makedirs(home)
        for name in ("vision.gguf", "mmproj.gguf"):
            open(os.path.join(work, name), "wb").close()
        local = run(engine, work, project, "benchmark-local", suite, "development", "vision.gguf", "mmproj.gguf",
                    "out/local", env={"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                                      "SOLVARIN_LLAMA_SERVER": FAKE_LLAMA})
        expect("local", local, ["benchmarkStatus Model run complete. Camera and action replay checks passed."])
        pairs_of("local", local, 1)
        if snapshot(os.path.join(work, "out", "bench")) != suite_files:
            failures.append("a run wrote into the suite folder")

        again = run(engine, work, project, "export-benchmark", "Scenes/Push.sscene", "Crate", "Wall", "Cam", "2,0,0",
                    "0.5", "0.04", "42", "2", "Reach the marker", "out/bench")
        expect("existing folder", again, ["status Choose a new benchmark folder outside the source project."], 1)
        inside = run(engine, work, project, "benchmark-reference", suite, "evaluation", "out/bench/ref")
        expect("output inside the suite", inside,
               ["benchmarkStatus Choose a new output folder outside the suite and run archives."], 1)
        refused = run(engine, work, project, "benchmark-api", suite, "evaluation",
                      "http://192.0.2.7:9/v1/chat/completions", "m", "out/plain", env={"SOLVARIN_SPATIAL_TOKEN": "t"})
        expect("plain http with a token", refused, ["benchmarkStatus Use an https endpoint to send an API token."], 1)
        for arguments in (["benchmark-reference", suite, "evaluation"], ["verify-benchmark"],
                          ["export-benchmark", "Scenes/Push.sscene", "Crate"]):
            bad = run(engine, work, project, *arguments)
            if bad.returncode != 2 or "SolvarinEngine: " + arguments[0] not in bad.stderr:
                failures.append(f"{arguments}: exit {bad.returncode}, {bad.stderr[:300]!r}")

    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
