#!/usr/bin/env python3
"""Lighting variants of a World task and comparisons of custom runs through SolvarinEngine's --spatial-op
mode against the fake model server: the lines each operation prints, and refused requests that write
nothing into the compared archives.

usage: spatial_lighting_op_check.py <SolvarinEngine> <spatial sample folder> <repository root>
"""
import json
import os
import shutil
import sys
import tempfile

import spatialop
from spatialop import tree


def run(engine, project, *arguments, cwd=None):
    return spatialop.run(engine, project, *arguments, cwd=cwd, without_tokens=True)


def move(x, z):
    return {"reply": "action", "action": {"action": "push", "args": {"x": x, "z": z}}}


def main() -> int:
    engine, sample, root = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    sys.path.insert(0, os.path.join(root, "tests", "Support"))
    from fake_model_server import FakeModelServer

    failures = []
    with tempfile.TemporaryDirectory() as work:
        project = os.path.join(work, "World Project")
        shutil.copytree(sample, project)
        created = run(engine, project, "create-custom", "Scenes/Push.sscene", "Crate", "Marker", "Cam", "push-world",
                      "Push the crate to the marker.", "out/world", "--avoid", "Wall", cwd=work)
        if created.returncode != 0:
            print(f"create-custom: exit {created.returncode}, printed {created.stdout!r} {created.stderr!r}")
            return 1
        world = os.path.join(work, "out", "world")

        built = run(engine, project, "lighting-suite", "Scenes/Push.sscene", world, "out/lights", "0.35", "1.35", cwd=work)
        lines = built.stdout.splitlines()
        expected = ["light Directional Light", "benchmarkStatus Lighting suite saved. Each camera preview matched its replay.",
                    "report out/lights/lighting-report.html"]
        cases = [line.split()[1:3] for line in lines[3:]]
        if built.returncode != 0 or lines[:3] != expected or cases != [
                ["development-1", "development"], ["development-2", "development"], ["evaluation-1", "evaluation"],
                ["evaluation-2", "evaluation"]]:
            failures.append(f"lighting-suite: exit {built.returncode}, printed {built.stdout!r} {built.stderr!r}")
        for line in lines[3:]:
            if not 0.35 <= float(line.split()[-1]) <= 1.35:
                failures.append(f"lighting-suite: a multiplier outside the range: {line}")

        dark = os.path.join(work, "dark")
        shutil.copytree(world, dark)
        scene = os.path.join(dark, "Project", "Scenes", "Push.sscene")
        with open(scene, encoding="utf-8") as stream:
            document = json.load(stream)
        for entity in document["entities"]:
            if "Light" in entity["components"]:
                entity["components"]["Light"]["intensity"] = 0
        with open(scene, "w", encoding="utf-8") as stream:
            json.dump(document, stream)
        sibling = os.path.join(work, "World Project2")
        os.makedirs(sibling)
        shutil.copy(os.path.join(project, "Scenes", "Push.sscene"), os.path.join(sibling, "Push.sscene"))
        refusals = [
            ("a scene outside the project", ["Scenes/../../World Project2/Push.sscene", world, "out/l1"],
             "Choose a saved .sscene inside the current project."),
            ("a scene without a lit light", ["Scenes/Push.sscene", dark, "out/l2"],
             "The saved scene needs a light with positive intensity."),
            ("a suite instead of a task", ["Scenes/Push.sscene", os.path.join(work, "out", "lights"), "out/l3"],
             "Choose a task exported with Create Custom Task from World."),
            ("an output inside the task", ["Scenes/Push.sscene", world, os.path.join(world, "lights")],
             "Choose a new output folder outside the suite and run archives."),
        ]
        for name, arguments, line in refusals:
            refused = run(engine, project, "lighting-suite", *arguments, cwd=work)
            if refused.returncode != 1 or refused.stdout.splitlines()[-1:] != ["benchmarkStatus " + line]:
                failures.append(f"lighting-suite with {name}: exit {refused.returncode}, printed {refused.stdout!r}")
        if any(os.path.exists(os.path.join(work, "out", name)) for name in ("l1", "l2", "l3")) \
                or os.path.exists(os.path.join(world, "lights")):
            failures.append("a refused lighting suite wrote files")

        # Runs of the task and of its lighting suite against the same answers, and one run answering otherwise.
        with FakeModelServer([move(1.0, 0.0)]) as server:
            model = "custom,%s,fake-1" % server.url
            for arguments in (["custom-task", world, "out/ct"],
                              ["custom-suite", os.path.join(work, "out", "lights", "suite.json"), "development", "out/lit"]):
                done = run(engine, project, *arguments, "--model", model, cwd=work)
                if done.returncode != 0:
                    failures.append(f"{arguments[0]}: exit {done.returncode}, printed {done.stdout!r} {done.stderr!r}")
        with FakeModelServer([move(0.9, 0.0)]) as server:
            done = run(engine, project, "custom-task", world, "out/ct2", "--model", "custom,%s,fake-1" % server.url, cwd=work)
            if done.returncode != 0:
                failures.append(f"second custom-task: exit {done.returncode}, printed {done.stdout!r}")
        shutil.copytree(os.path.join(work, "out", "ct"), os.path.join(work, "out", "ct-copy"))
        archives = {name: tree(os.path.join(work, "out", name)) for name in ("ct", "ct2", "lit")}

        comparisons = [
            ("two runs", ["out/ct", "out/ct2", "out/cmp"], "Run comparison verified.",
             ["trial push-world/%d first difference decision 1" % seed for seed in range(8)]),
            ("a run with its copy", ["out/ct", "out/ct-copy", "out/cmp-same"], "Run comparison verified.",
             ["trial push-world/%d first difference none" % seed for seed in range(8)]),
            ("the task with its lighting suite", ["out/ct", "out/lit", "out/cmp-light"], "Lighting comparison verified.",
             ["trial development-1/0 first difference none", "trial development-2/0 first difference none"]),
        ]
        for name, arguments, status, trials in comparisons:
            compared = run(engine, project, "compare-custom", *arguments, cwd=work)
            expected = ["benchmarkStatus " + status, "report %s/report.html" % arguments[2]] + trials
            if compared.returncode != 0 or compared.stdout.splitlines() != expected:
                failures.append(f"compare-custom of {name}: exit {compared.returncode}, printed {compared.stdout!r} "
                                f"{compared.stderr!r}")

        empty = os.path.join(work, "empty")
        os.makedirs(empty)
        refusals = [
            ("a folder that is no archive", ["out/ct", empty, "out/r1"],
             "Candidate requires a completed custom task or suite archive."),
            ("a suite run against a task run", ["out/lit", "out/ct", "out/r2"],
             "Choose matching task runs, matching suite runs, or an original run with its lighting suite."),
            ("one run and controller twice", ["out/ct", "out/ct", "out/r3"],
             "Choose two runs, or two controllers of one run, to compare."),
            ("an output inside an archive", ["out/ct", "out/ct2", "out/ct2/cmp"],
             "Choose a new output folder outside the suite and run archives."),
        ]
        for name, arguments, line in refusals:
            refused = run(engine, project, "compare-custom", *arguments, cwd=work)
            if refused.returncode != 1 or refused.stdout.splitlines()[-1:] != ["benchmarkStatus " + line]:
                failures.append(f"compare-custom of {name}: exit {refused.returncode}, printed {refused.stdout!r}")
        if os.listdir(empty) or any(os.path.exists(os.path.join(work, "out", n)) for n in ("r1", "r2", "r3")):
            failures.append("a refused comparison wrote files")
        if {name: tree(os.path.join(work, "out", name)) for name in archives} != archives:
            failures.append("a comparison wrote into a compared archive")

    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
