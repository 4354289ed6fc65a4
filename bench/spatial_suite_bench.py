#!/usr/bin/env python3
"""Wall time of the physics-reference suite tool beside a bare loop doing the same search (not run by CI).

    python3 bench/spatial_suite_bench.py build/lib/libSolvarinSpatial.so [--repeats 5]

A 3-seed suite is authored once from the spatial sample's World scene (its evaluation partition holds three
seeds). reference: `spatial_suite.py --physics-reference` on that partition (argument and suite checks, the
search, the replay of every episode, the reports) beside a bare Python process that makes the same svtools
calls for the same search (fresh instances replaying the chosen prefix, each candidate, the idle lookahead,
entity reads) and writes nothing. Budget 1.5x, target 1.2x. Each figure is the median of the repeats; the
bare loop's outcomes are checked against the tool's report."""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
TOOLS = os.path.join(ROOT, "tools", "DadevudOzuru")
PROJECT = os.path.join(ROOT, "samples", "SpatialSample", "Project.sproj")


def push_uuid(name):
    """The UUID of the entity called `name` in the sample's World scene."""
    with open(os.path.join(os.path.dirname(PROJECT), "Scenes", "Push.sscene"), encoding="utf-8") as stream:
        return next(e["uuid"] for e in json.load(stream)["entities"] if e["name"] == name)


BUDGET, TARGET = 1.5, 1.2

# The bare search: the same candidates, replays and scores as the reference, through the binding alone.
BARE_SEARCH = r'''
import json, math, os, sys
sys.path.insert(0, sys.argv[1])
from svtools import spatial
from svtools.benchmark import candidate_impulses, LOOKAHEAD_DECISIONS
library_path, folder = sys.argv[2:4]
suite = json.load(open(os.path.join(folder, "suite.json")))
seeds = [p["seed"] for p in json.load(open(os.path.join(folder, suite["partitions"]["evaluation"])))["pairs"]]
budget, agent = suite["budget"], suite["agent_id"]
ticks, decisions = budget["decision_ticks"], budget["max_decisions"]
library = spatial.SpatialLibrary(library_path)
candidates = candidate_impulses(budget["max_impulse"])
outcomes = []
for seed in seeds:
    pair = []
    for variant in ("open", "barrier"):
        scene = os.path.join(folder, suite["scenes"][variant])
        goal = json.load(open(scene))["goal"]["position"]
        def play(prefix, extra, idle):
            sim = library.simulation(scene, fixed_dt=1.0 / 60.0, max_substeps=ticks)
            sim.reset(int(seed))
            feedback = sim.step(1)
            for impulse in prefix + extra:
                if feedback.done:
                    break
                if impulse is not None:
                    sim.apply_impulse(agent, *impulse)
                feedback = sim.step(ticks)
            for _ in range(idle):
                if feedback.done:
                    break
                feedback = sim.step(ticks)
            position = next(list(s.position) for s in sim.entities() if s.id == agent)
            sim.close()
            return feedback, position
        chosen = []
        main = library.simulation(scene, fixed_dt=1.0 / 60.0, max_substeps=ticks)
        main.reset(int(seed))
        feedback = main.step(1)
        while not feedback.done and len(chosen) < decisions:
            best, best_score = None, math.inf
            for candidate in candidates:
                result, position = play(chosen, [candidate], LOOKAHEAD_DECISIONS)
                score = -1.0 if result.success else math.inf if result.contact_entity else math.dist(position, goal)
                if score < best_score:
                    best, best_score = candidate, score
            chosen.append(None if best is None or not any(best) else best)
            if chosen[-1] is not None:
                main.apply_impulse(agent, *chosen[-1])
            feedback = main.step(ticks)
        main.close()
        pair.append(bool(feedback.success))
    outcomes.append(pair)
print(json.dumps(outcomes))
'''


def timed(function):
    started = time.perf_counter()
    value = function()
    return (time.perf_counter() - started) * 1000.0, value


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("library")
    parser.add_argument("--repeats", type=int, default=5)
    arguments = parser.parse_args()
    library = os.path.abspath(arguments.library)
    frame = ["--library", library, "--renderer", library, "--metallib", library]
    with tempfile.TemporaryDirectory() as work:
        instruction = os.path.join(work, "instruction.txt")
        with open(instruction, "w") as stream:
            stream.write("Reach the marker")
        suite = os.path.join(work, "bench")
        subprocess.run([sys.executable, os.path.join(TOOLS, "spatial_author_suite.py"), "--project", PROJECT,
                        "--scene", "Scenes/Push.sscene", "--id", "world-obstacle", "--agent", push_uuid("Crate"),
                        "--obstacle", push_uuid("Wall"), "--camera", push_uuid("Cam"), "--goal", "2", "0.5", "0",
                        "--radius", "0.5", "--spawn-jitter", "0.04", "--seeds", "41", "42", "43", "44",
                        "--instruction", instruction, "--output", suite] + frame, check=True, capture_output=True)
        ours, bare = [], []
        for repeat in range(arguments.repeats):
            output = os.path.join(work, "ref-%d" % repeat)
            tool = [sys.executable, os.path.join(TOOLS, "spatial_suite.py"), "--suite", os.path.join(suite, "suite.json")] \
                + frame + ["--output", output, "--partition", "evaluation", "--physics-reference"]
            elapsed, _ = timed(lambda: subprocess.run(tool, check=True, capture_output=True))
            ours.append(elapsed)
            loop = [sys.executable, "-c", BARE_SEARCH, TOOLS, library, suite]
            elapsed, done = timed(lambda: subprocess.run(loop, check=True, capture_output=True, text=True))
            bare.append(elapsed)
            with open(os.path.join(output, "report.json")) as stream:
                report = json.load(stream)
            expected = [[p["open"]["success"], p["barrier"]["success"]] for p in report["pairs"]]
            if json.loads(done.stdout) != expected:
                print("the bare loop's outcomes differ from the tool's report", file=sys.stderr)
                return 1
    ours_ms, bare_ms = statistics.median(ours), statistics.median(bare)
    ratio = ours_ms / bare_ms
    verdict = "within budget %.1fx" % BUDGET if ratio <= BUDGET else "OVER budget %.1fx" % BUDGET
    print("reference ours %.0f bare %.0f ratio %.2fx (%s, target %.1fx)" % (ours_ms, bare_ms, ratio, verdict, TARGET))
    return 0 if ratio <= BUDGET else 1


if __name__ == "__main__":
    sys.exit(main())
