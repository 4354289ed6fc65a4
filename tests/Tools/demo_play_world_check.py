#!/usr/bin/env python3
"""Runs `SolvarinDemo play` on the sample's ModuleWorld scene with Space pressed at frame 20 and a fresh
save root: the sample module's components open the door through its action, read the "Jump" input
action, save a checkpoint slot, load it back and list it, and switch play to ModuleWorld2, whose
Spinner ends the run. Every expected line once and in order, the switch at frame 151, no interaction end
lines (ModuleWorld2 has no interactables), exit 0, and the save file under the root's folder of the
sample's save identity.

usage: demo_play_world_check.py <SolvarinDemo> <sample project folder>
"""
import os
import sys
import tempfile

import democheck

SCENE = "Scenes/ModuleWorld.sscene"
IDENTITY = "com.solvarin.sampleproject"
# What the modules log, in the order they log it.
MODULE_LINES = [
    "Opener: open -> 1 openness 1.000",
    "Spawner: spawned 2 roots, children of root: 3",
    "Reader: Jump pressed at frame 20",
    "Saver: save state 3",
    "Saver: load state 3 progress 42",
    "Saver: listing 1 slot",
]
SWITCH = "frame 151 scene switched to 'ModuleWorld2'"
# The end lines come from the scene play switched to.
END_LINES = ["component SampleGame.Spinner 'Spinner' enabled 1 fault ''"]


def main() -> int:
    demo, project = sys.argv[1], sys.argv[2]
    failures = []
    with tempfile.TemporaryDirectory(prefix="demo_play_world_") as root:
        env = dict(os.environ, SOLVARIN_SAVE_ROOT=root)
        result = democheck.run([demo, "play", project, SCENE, "200", "--key", "20:Space"], env=env)
        if result.returncode != 0:
            failures.append(f"exit {result.returncode}")
        lines = result.stdout.splitlines()
        modules = [line[len("[GameModule] "):] for line in lines if line.startswith("[GameModule] ")]
        if modules != MODULE_LINES:
            failures.append(f"module lines {modules}")
        switches = [line for line in lines if "scene switched" in line]
        if switches != [SWITCH]:
            failures.append(f"switch lines {switches}")
        ends = [line for line in lines if line.startswith("component ")]
        if ends != END_LINES:
            failures.append(f"component lines {ends}")
        # ModuleWorld's door is interactable, ModuleWorld2 has nothing to interact with: no interaction end lines.
        interaction_ends = [line for line in lines if line.startswith(("inventory ", "quest ", "door open "))]
        if interaction_ends:
            failures.append(f"interaction end lines of a scene without interactables {interaction_ends}")
        saves = os.path.join(root, IDENTITY)
        files = os.listdir(saves) if os.path.isdir(saves) else []
        if not any(os.path.isfile(os.path.join(saves, name)) for name in files):
            failures.append(f"no save file under {saves}: {os.listdir(root)}")
        if failures:
            failures.append(f"stdout:\n{result.stdout}\nstderr:\n{result.stderr}")
    return democheck.report(failures)


if __name__ == "__main__":
    sys.exit(main())
