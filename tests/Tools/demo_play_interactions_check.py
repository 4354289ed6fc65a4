#!/usr/bin/env python3
"""Runs `SolvarinDemo play` on the sample's Interactions scene for 240 frames: the Player starts the door quest,
picks up the cellar key, tries it in the door's lock (which answers 3 and opens the door), reads the note, and
begins and ends a cinematic. The demo's lines of what the player sees, each once and in order, the end lines
(the key held and used up, the quest completed, the door open), the modules' lines, no faulted component,
exit 0.

usage: demo_play_interactions_check.py <SolvarinDemo> <sample project folder>
"""
import re
import sys

import democheck

SCENE = "Scenes/Interactions.sscene"
SEEN = [
    "frame 20 prompt 'Take the cellar key'",
    "frame 40 prompt ''",
    "frame 40 modal '1'",
    "frame 40 hud 'Cellar key'",
    "frame 60 prompt 'Open the cellar door'",
    "frame 80 prompt ''",
    "frame 80 modal '4'",
    "frame 80 caption 'The cellar door swings open'",
    "frame 120 prompt 'Read the note'",
    "frame 140 prompt ''",
    "frame 140 modal '2'",
    "frame 180 caption ''",
]
END = [
    "inventory SampleGame.Key count 1 obsolete 1",
    "quest SampleGame.OpenDoor state 2",
    "door open 1",
]
# What the modules log, in the order they log it.
MODULE_LINES = [
    "Player: quest SampleGame.OpenDoor start 1",
    "Player: aim Key rate 1 priority 2.0 prompt 'Take the cellar key' shown 1",
    "Player: use Key -> 1 status 0 presentation 1 'The cellar key'",
    "KeyPickup: collected",
    "Player: collect -> 1 'Picked up the cellar key'",
    "Player: aim Door rate 1 priority 1.0 prompt 'Open the cellar door' shown 1",
    "Player: use Door -> 1 status 0 presentation 4 'The door is locked'",
    "Door: lock test 3",
    "Player: cinematic begun 1",
    "Player: try SampleGame.Key -> 1 'The door swings open'",
    "Player: aim Note rate 1 priority 1.0 prompt 'Read the note' shown 1",
    "Player: use Note -> 1 status 0 presentation 2 'A note'",
    "Note: read 1",
    "Player: read -> 1",
    "Player: cinematic ended 1",
]
SEEN_LINE = re.compile(r"^frame \d+ (prompt|modal|hud|caption) '.*'$")
END_LINE = re.compile(r"^(inventory \S+ count -?\d+ obsolete [01]|quest \S+ state [012]|door open [01])$")


def main() -> int:
    demo, project = sys.argv[1], sys.argv[2]
    result = democheck.run([demo, "play", project, SCENE, "240"])
    lines = result.stdout.splitlines()
    failures = []
    if result.returncode != 0:
        failures.append(f"exit {result.returncode}")
    seen = [line for line in lines if SEEN_LINE.match(line)]
    if seen != SEEN:
        failures.append("seen lines:\n" + "\n".join(seen))
    ends = [line for line in lines if END_LINE.match(line)]
    if ends != END:
        failures.append("end lines:\n" + "\n".join(ends))
    modules = [line[len("[GameModule] "):] for line in lines if line.startswith("[GameModule] ")]
    if modules != MODULE_LINES:
        failures.append("module lines:\n" + "\n".join(modules))
    faulted = [line for line in lines if line.startswith("component ") and not line.endswith(" enabled 1 fault ''")]
    if faulted:
        failures.append(f"faulted components {faulted}")
    if "[Quest] Completed: SampleGame.OpenDoor" not in lines:
        failures.append("the door quest did not complete")
    if failures:
        failures.append(f"stdout:\n{result.stdout}\nstderr:\n{result.stderr}")
    return democheck.report(failures)


if __name__ == "__main__":
    sys.exit(main())
