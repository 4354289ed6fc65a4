#!/usr/bin/env python3
"""Runs `SolvarinDemo play` on the sample's module scene: the Probe's four service lines once each on standard
output, Faulty's and Crasher's fault lines on standard error (each from its frame on, not one frame earlier),
one line per game component and the Spinner's heading at the end, exit 0 although two components faulted. `--save` writes the played scene, which plays on
from where it was saved; a scene that does not load exits 1, bad arguments print the usage and exit 2.

Without the crash guard (`--no-crash`: the address sanitizer build) the runs stop before Crasher's frame.

usage: demo_play_modules_check.py <SolvarinDemo> <sample project folder> [--no-crash]
"""
import json
import os
import re
import sys
import tempfile

import democheck

SCENE = "Scenes/Modules.sscene"
SPEED = 45.0  # the Spinner's degrees a second in the sample scene
STEP = 1.0 / 60.0
FAULT_FRAME = 10  # Faulty throws in its tenth update
CRASH_FRAME = 20  # Crasher crashes in its twentieth
FAULTY = "Update callback threw"
CRASHED = "Module code crashed (SIGSEGV)"
ANGLE = re.compile(r"^spinner angle (-?\d+\.\d{3})$")


def run(demo, project, scene, frames, *flags):
    return democheck.run([demo, "play", project, scene, str(frames), *flags])


def module_lines(text):
    return democheck.lines_with(text, "[GameModule] ")


def component_lines(stdout):
    return democheck.lines_with(stdout, "component ")


def heading(frames):
    """The Spinner's heading after `frames` updates, in (-180, 180]."""
    angle = (SPEED * STEP * frames) % 360.0
    return angle - 360.0 if angle > 180.0 else angle


def angle_of(stdout):
    found = [float(m.group(1)) for m in map(ANGLE.match, stdout.splitlines()) if m]
    return found[0] if len(found) == 1 else None


def expected_components(frames):
    faulty = (0, FAULTY) if frames >= FAULT_FRAME else (1, "")
    crasher = (0, CRASHED) if frames >= CRASH_FRAME else (1, "")
    return [
        "component SampleGame.Spinner 'Spinner' enabled 1 fault ''",
        "component SampleGame.Probe 'Probe' enabled 1 fault ''",
        "component SampleGame.Faulty 'Faulty' enabled %d fault '%s'" % faulty,
        "component SampleCrash.Crasher 'Crasher' enabled %d fault '%s'" % crasher,
    ]


def expected_faults(frames, saved=False):
    """The fault lines, each once: the crash faults every Crasher of the process (the edited scene's too).
    Saving the played scene then writes the crashed Crasher from its stored record, with one line."""
    lines = []
    if frames >= FAULT_FRAME:
        lines.append("[GameModule] SampleGame.Faulty: " + FAULTY)
    if frames >= CRASH_FRAME:
        lines.append("[GameModule] SampleCrash.Crasher: " + CRASHED)
        if saved:
            lines.append("[GameModule] SampleCrash.Crasher: module code crashed; saved from its stored record")
    return lines


def fault_lines(stderr):
    """The fault lines with repeats of the crash line folded."""
    lines = module_lines(stderr)
    crash = "[GameModule] SampleCrash.Crasher: " + CRASHED
    return [line for i, line in enumerate(lines) if line != crash or crash not in lines[:i]]


def check_play(result, frames, start, probe, what, saved=False):
    """Failures of one run of `frames` frames whose Spinner began at `start` updates."""
    failures = []
    if result.returncode != 0:
        return [f"{what}: exit {result.returncode}, {result.stderr[-600:]!r}"]
    if module_lines(result.stdout) != probe:
        failures.append(f"{what}: module lines {module_lines(result.stdout)!r}, expected {probe!r}")
    if fault_lines(result.stderr) != expected_faults(frames, saved):
        failures.append(f"{what}: fault lines {module_lines(result.stderr)!r}")
    if component_lines(result.stdout) != expected_components(frames):
        failures.append(f"{what}: component lines {component_lines(result.stdout)!r}")
    angle = angle_of(result.stdout)
    if angle is None or abs(angle - heading(start + frames)) > 0.01:
        failures.append(f"{what}: spinner angle {angle}, expected {heading(start + frames):.3f}")
    return failures


def main() -> int:
    demo, project = sys.argv[1], os.path.abspath(sys.argv[2])
    crash = "--no-crash" not in sys.argv[3:]
    frames = 120 if crash else CRASH_FRAME - 1
    quests = os.path.getsize(os.path.join(project, "Quests.json"))
    probe = [
        "[GameModule] Probe: time delta 0.017 scale 1.000 paused 0",
        # The Probe stands 2 m above the floor's top.
        "[GameModule] Probe: raycast down hit distance 2.000 entity valid",
        f"[GameModule] Probe: asset Quests.json {quests} bytes",
        "[GameModule] Probe: greeting 'Welcome to the Solvarin sample'",
    ]
    failures = []
    with tempfile.TemporaryDirectory() as work:
        saved = os.path.join(work, "Played.sscene")
        first = run(demo, project, SCENE, frames, "--save", saved)
        failures += check_play(first, frames, 0, probe, "play", saved=True)
        # The played scene: the four records, the Spinner turned; playing it goes on turning from there.
        try:
            with open(saved) as f:
                document = json.load(f)
            types = sorted(c["type"] for e in document["entities"] for c in e["components"].get("GameComponents", []))
            if types != ["SampleCrash.Crasher", "SampleGame.Faulty", "SampleGame.Probe", "SampleGame.Spinner"]:
                failures.append(f"saved scene: game components {types}")
            again = run(demo, project, saved, 1)
            # The Probe reports again; Faulty and Crasher start afresh.
            angle = angle_of(again.stdout)
            if again.returncode != 0 or angle is None or abs(angle - heading(frames + 1)) > 0.01:
                failures.append(f"saved scene replay: exit {again.returncode}, angle {angle}, {again.stderr[-300:]!r}")
        except (OSError, ValueError, KeyError, TypeError) as error:
            failures.append(f"saved scene: {error}")
        leftovers = [name for name in os.listdir(work) if name != "Played.sscene"]
        if leftovers:
            failures.append(f"saving left {leftovers}")

        # Each fault comes at its frame, not one earlier.
        for short in (FAULT_FRAME - 1, FAULT_FRAME) + ((CRASH_FRAME - 1, CRASH_FRAME) if crash else ()):
            failures += check_play(run(demo, project, SCENE, short), short, 0, probe, f"{short} frames")

        second = run(demo, project, SCENE, frames)
        if (second.returncode != 0 or component_lines(second.stdout) != component_lines(first.stdout)
                or angle_of(second.stdout) != angle_of(first.stdout)):
            failures.append("a second run printed different lines")

        broken = os.path.join(work, "Broken.sscene")
        with open(broken, "w") as f:
            f.write("{ not a scene")
        for scene in ("Scenes/Missing.sscene", broken):
            result = run(demo, project, scene, 10)
            if result.returncode != 1 or "SolvarinDemo: cannot load" not in result.stderr:
                failures.append(f"{scene}: exit {result.returncode}, {result.stderr[-300:]!r}")
        # Below a regular file no folder can be made.
        result = run(demo, project, SCENE, 5, "--save", os.path.join(broken, "x.sscene"))
        if result.returncode != 1 or "SolvarinDemo: cannot write" not in result.stderr:
            failures.append(f"unwritable save: exit {result.returncode}, {result.stderr[-300:]!r}")

    for bad in (["--save"], ["--save", ""], ["--save", "a.sscene", "--save", "b.sscene"]):
        result = run(demo, project, SCENE, 5, *bad)
        if result.returncode != 2 or "usage: SolvarinDemo play" not in result.stderr:
            failures.append(f"{bad}: exit {result.returncode}")
    result = run(demo, project, SCENE, "x")
    if result.returncode != 2 or "[--save <file>]" not in result.stderr:
        failures.append(f"frames x: exit {result.returncode}, {result.stderr[-300:]!r}")

    return democheck.report(failures, "standard output was:\n" + first.stdout,
                            "standard error was:\n" + first.stderr[-2000:])


if __name__ == "__main__":
    sys.exit(main())
