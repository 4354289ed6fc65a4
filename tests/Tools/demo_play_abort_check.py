#!/usr/bin/env python3
"""Runs `SolvarinDemo play` on copies of the sample project that also hold the test module AbortFixture
(tests/fixtures/modules/AbortModule.cpp), one scene each of its four components beside the sample's Spinner.
Each component ends in SIGABRT at its tenth update (abort, a failed assertion, std::terminate, an exception
leaving a noexcept function): its library faults with one "[GameModule] <type>: Module code crashed (SIGABRT)"
line from that frame on (not one frame earlier), the Spinner goes on turning and the demo exits 0.

Without the crash guard (`--no-crash`: the address sanitizer build) only the runs that stop before the abort
are made.

usage: demo_play_abort_check.py <SolvarinDemo> <sample project folder> <AbortFixture project folder> [--no-crash]
"""
import json
import os
import re
import shutil
import sys
import tempfile

import democheck

TYPES = ["AbortFixture.Aborts", "AbortFixture.Asserts", "AbortFixture.Terminates", "AbortFixture.Noexcept"]
ABORT_FRAME = 10  # each aborts in its tenth update
FRAMES = 30
SPEED = 45.0  # the Spinner's degrees a second in the sample scene
STEP = 1.0 / 60.0
CRASHED = "Module code crashed (SIGABRT)"
ANGLE = re.compile(r"^spinner angle (-?\d+\.\d{3})$")


def heading(frames):
    angle = (SPEED * STEP * frames) % 360.0
    return angle - 360.0 if angle > 180.0 else angle


def make_project(sample, fixture, work):
    """A copy of the sample with AbortFixture built in, and one scene per type: the Spinner and the type."""
    project = os.path.join(work, "Project")
    shutil.copytree(sample, project, ignore=shutil.ignore_patterns("Source", "*.tmp"))
    modules = os.path.join(fixture, "Library", "Modules")
    shutil.copytree(os.path.join(modules, "AbortFixture"), os.path.join(project, "Library", "Modules", "AbortFixture"))
    shutil.copyfile(os.path.join(modules, "AbortFixture.json"),
                    os.path.join(project, "Library", "Modules", "AbortFixture.json"))
    settings_path = os.path.join(project, "Project.sproj")
    with open(settings_path) as f:
        settings = json.load(f)
    settings["gameModules"].append({"id": "AbortFixture", "artifactManifest": "Library/Modules/AbortFixture.json"})
    with open(settings_path, "w") as f:
        json.dump(settings, f)
    with open(os.path.join(sample, "Scenes", "Modules.sscene")) as f:
        scene = json.load(f)
    kept = [e for e in scene["entities"] if e["name"] in ("Floor", "Spinner", "Main Camera", "Directional Light")]
    for index, kind in enumerate(TYPES):
        entity = {"active": True, "name": "Aborter", "layer": 0, "tag": "Untagged", "editorOnly": False,
                  "uuid": "ab0000000000000%d" % index,
                  "components": {"$componentEnabled": {"Transform": True},
                                 "Transform": {"position": [0.0, 1.0, 3.0], "rotation": [0.0, 0.0, 0.0, 1.0],
                                               "scale": [1.0, 1.0, 1.0]},
                                 "GameComponents": [{"enabled": True, "fields": {}, "type": kind, "version": 1}]}}
        with open(os.path.join(project, "Scenes", kind.split(".")[1] + ".sscene"), "w") as f:
            json.dump(dict(scene, name=kind, entities=kept + [entity]), f)
    return project


def check(demo, project, kind, frames):
    result = democheck.run([demo, "play", project, "Scenes/%s.sscene" % kind.split(".")[1], str(frames)])
    what = f"{kind} {frames} frames"
    if result.returncode != 0:
        return [f"{what}: exit {result.returncode}, {result.stderr[-600:]!r}"]
    failures = []
    aborted = frames >= ABORT_FRAME
    components = democheck.lines_with(result.stdout, "component ")
    aborter = (0, CRASHED) if aborted else (1, "")
    expected = ["component SampleGame.Spinner 'Spinner' enabled 1 fault ''",
                "component %s 'Aborter' enabled %d fault '%s'" % ((kind,) + aborter)]
    if components != expected:
        failures.append(f"{what}: component lines {components!r}")
    # The played scene's and the edited scene's components of the crashed library each fault with the line.
    faults = sorted(set(line for line in result.stderr.splitlines() if line.startswith("[GameModule] ")))
    if faults != (["[GameModule] %s: %s" % (kind, CRASHED)] if aborted else []):
        failures.append(f"{what}: fault lines {faults!r}")
    angles = [float(m.group(1)) for m in map(ANGLE.match, result.stdout.splitlines()) if m]
    if len(angles) != 1 or abs(angles[0] - heading(frames)) > 0.01:
        failures.append(f"{what}: spinner angle {angles}, expected {heading(frames):.3f}")
    if failures:
        failures.append(f"{what}: standard error was {result.stderr[-800:]!r}")
    return failures


def main() -> int:
    demo, sample, fixture = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    crash = "--no-crash" not in sys.argv[4:]
    failures = []
    with tempfile.TemporaryDirectory() as work:
        project = make_project(sample, fixture, work)
        for kind in TYPES:
            for frames in (ABORT_FRAME - 1,) + ((ABORT_FRAME, FRAMES) if crash else ()):
                failures += check(demo, project, kind, frames)
    return democheck.report(failures)


if __name__ == "__main__":
    sys.exit(main())
