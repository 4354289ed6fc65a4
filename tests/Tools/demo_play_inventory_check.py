#!/usr/bin/env python3
"""Runs `SolvarinDemo play` with its runtime UI on the sample's Inventory scene: I opens the inventory with the key,
the medkit and the three unrecorded items in slots 0 to 4, Right selects the medkit, F opens its actions and Return
uses it (the module heals the player to full and spends it); D turns to the journal with its letter, Return opens it
in the reader; without keys the Player reads the terminal at frame 60 and the reader shows its heading, alert and
"SERVICE NOTE". The picture holds the key icon's brass pixels inside slot 0's box.

usage: demo_play_inventory_check.py <SolvarinDemo> <sample project folder>
"""
import os
import sys
import tempfile

import democheck

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Support"))
from png_rgba import read_png_rgba  # noqa: E402

SCENE = "Scenes/Inventory.sscene"
SLOT_NAMES = ["Cellar key", "Medkit", "SampleGame.Rag", "SampleGame.Bolt", "SampleGame.Wire"]

# A settings folder of the runs' own, keeping the view's native output size.
SETTINGS = tempfile.TemporaryDirectory()
_FILE = os.path.join(SETTINGS.name, "Solvarin Engine", "RuntimeSettings", "Sample_Project.json")
os.makedirs(os.path.dirname(_FILE))
with open(_FILE, "w") as _f:
    _f.write('{"outputResolution": 0}')


def play(demo, project, frames, *args, size="320x180"):
    """A traced and dumped run; only the use run's picture is read, so the others draw at a small size (their
    dumps' elements, classes and texts are those of 1280 x 720)."""
    return democheck.run([demo, "play", project, SCENE, str(frames), "--ui-trace", "--ui-dump", "--size", size,
                          *args], env=dict(os.environ, XDG_DATA_HOME=SETTINGS.name))


def screens(stdout):
    return [line for line in democheck.lines_with(stdout, "frame ") if " screen " in line]


def box_of(stdout, needle):
    line = next((line for line in stdout.splitlines() if needle in line), None)
    return [int(v) for v in line.split()[1:5]] if line else None


def main() -> int:
    demo, project = sys.argv[1], sys.argv[2]
    failures = democheck.Failures()
    with tempfile.TemporaryDirectory() as folder:
        picture = os.path.join(folder, "inventory.png")
        # The grid before the use: frames 10 and 20 only.
        grid = play(demo, project, 25, "--key", "10:I", "--key", "20:Right")
        names = [line.split('"')[1] for line in grid.stdout.splitlines() if line.strip().startswith("div.slot-name")]
        failures.check(grid.returncode == 0 and names == SLOT_NAMES, f"grid run: exit {grid.returncode}, names {names}")
        failures.check(any("#item-slot-1.item-slot.selected" in line for line in grid.stdout.splitlines()),
                       "frame 20 did not select slot 1")

        # Nine frames after the use: its line, the grid without the medkit and the picture are there by then.
        used = play(demo, project, 50, "--key", "10:I", "--key", "20:Right", "--key", "30:F", "--key", "40:Return",
                    "--out", picture, size="1280x720")
        lines = used.stdout.splitlines()
        failures.check(used.returncode == 0, f"use run: exit {used.returncode}, {used.stderr[-400:]!r}")
        failures.check(screens(used.stdout) == ["frame 10 screen Inventory"], f"use run screens {screens(used.stdout)}")
        failures.check('frame 40 #item-status "Used Medkit."' in lines, "no used message at frame 40")
        failures.check("[GameModule] ItemUse: Medkit used, health 100 of 100" in lines, "the health is not full")
        failures.check(not any(line.strip().startswith("div.slot-name") and '"Medkit"' in line for line in lines),
                       "the medkit is still in the grid")
        slot = box_of(used.stdout, "#item-slot-0.")
        if failures.check(slot is not None and os.path.exists(picture), "no slot 0 box or no picture"):
            width, height, rows = read_png_rgba(picture)
            x, y, w, h = slot
            brass = sum(1 for py in range(max(0, y), min(height, y + h)) for px in range(max(0, x), min(width, x + w))
                        if rows[py][px * 4] > 180 and 130 < rows[py][px * 4 + 1] < 200 and rows[py][px * 4 + 2] < 100)
            failures.check(brass > 200, f"{brass} key icon pixels in slot 0's box {slot}")

        journal = play(demo, project, 25, "--key", "10:I", "--key", "20:D")
        shown = journal.stdout.splitlines()
        failures.check(journal.returncode == 0 and any("#doc-entry-0.document-entry.selected" in line for line in shown)
                       and any("#journal-title" in line and '"A letter from the keeper"' in line for line in shown),
                       f"journal run: exit {journal.returncode}, no letter as doc-entry-0")
        reader = play(demo, project, 40, "--key", "10:I", "--key", "20:D", "--key", "30:Return")
        failures.check(reader.returncode == 0 and screens(reader.stdout) == ["frame 10 screen Inventory",
                                                                             "frame 30 screen DocumentReader"],
                       f"reader run: exit {reader.returncode}, screens {screens(reader.stdout)}")

        terminal = play(demo, project, 64)
        dump = terminal.stdout.splitlines()
        failures.check(terminal.returncode == 0 and screens(terminal.stdout) == ["frame 60 screen DocumentReader"],
                       f"terminal run: exit {terminal.returncode}, screens {screens(terminal.stdout)}")
        for needle in (".terminal-body-heading", ".terminal-body-alert", '"SERVICE NOTE"', "#document-reader.screen.terminal"):
            failures.check(any(needle in line for line in dump), f"terminal dump lacks {needle}")
        failures.check("[GameModule] Terminal: read 1" in dump, "the terminal was not read")
        if failures:
            failures.append(f"use run stdout:\n{used.stdout[-3000:]}\nterminal run stdout:\n{terminal.stdout[-3000:]}")
    return democheck.report(failures)


if __name__ == "__main__":
    sys.exit(main())
