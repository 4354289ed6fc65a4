#!/usr/bin/env python3
"""The play command over the sample's Devices scene with the runtime UI traced, in a fresh save folder: the
Operator opens the keypad at frame 30 (a wrong code and Return at 40 are denied with the keypad's own message and
the keypad stays open; the right four digits and Return grant it and the module asks to close at 52), the
save radio at 100 (Return at 110 saves into slot 1, whose file then exists; Escape at 120 closes), quick use at
the door at 160 with the key preselected (Return at 170 uses it and the door opens), the board at 200 (Escape at
220) and the piano at 300; the dump ends on the piano's "C4" with the cursor free, and the modules log each
device event in order. The board's status line and knight image at frame 210 and every device screen's layout
are demo_screens' to check, in the same play at 1280 x 720 with quick use's Return at 190.

The save keeps the devices' state: CONTINUE from the startup scene's front end loads slot 1 back into Devices,
where the solved keypad and the used save radio stay closed and the Operator goes on with the door's quick use
(its script's place and clock are in the save, not started over).

The digit keys go by name ("1" to "4").

Usage: demo_devices_check.py <SolvarinDemo> <sample project folder>
"""
import os
import sys
import tempfile

import democheck


KEYS = ["--key", "32:9", "--key", "34:9", "--key", "36:9", "--key", "38:9", "--key", "40:Return",
        "--key", "44:1", "--key", "46:2", "--key", "48:3", "--key", "50:4", "--key", "52:Return",
        "--key", "110:Return", "--key", "120:Escape", "--key", "170:Return", "--key", "220:Escape"]
EXPECTED = [
    "frame 30 screen SafeCode",
    'frame 40 #safe-status "WRONG CODE, TRY AGAIN"',
    "frame 52 screen None",
    "frame 100 screen SaveStation",
    'frame 110 #radio-save-status "PROGRESS SAVED / SLOT 01"',
    "frame 120 screen None",
    "frame 160 screen QuickUse",
    "frame 170 screen None",
    "frame 200 screen ChessPuzzle",
    "frame 220 screen None",
    "frame 300 screen Piano",
]
EVENTS = [
    "[GameModule] Keypad: event 3 value 0 text '9999' denied",
    "[GameModule] Keypad: event 3 value 0 text '1234' granted",
    "[GameModule] Keypad: event 4 value -1 text ''",
    "[GameModule] SaveRadio: event 5 value -1 text '' save allowed",
    "[GameModule] SaveRadio: event 4 value -1 text ''",
]


def play(demo, project, saves, frames, *extra):
    env = dict(os.environ, XDG_DATA_HOME=saves)
    return democheck.run([demo, "play", project, "Scenes/Devices.sscene", str(frames), *KEYS, "--ui-trace",
                          "--ui-dump", *extra], env=env, timeout=300)


def main():
    demo, project = sys.argv[1], sys.argv[2]
    failures = democheck.Failures()
    with tempfile.TemporaryDirectory() as scratch:
        saves = os.path.join(scratch, "saves")
        # The device flow needs no picture: a small frame keeps the software renderer's share down.
        r = play(demo, project, saves, 400, "--size", "320x180")
        failures.check(r.returncode == 0, f"exit {r.returncode}, stderr {r.stderr[-300:]!r}")
        lines = r.stdout.splitlines()
        screens = [line for line in lines if line.startswith("frame ") and (" screen " in line
                                                                          or "#radio-save-status" in line
                                                                          or "#safe-status" in line)]
        wanted = [line for line in screens if line in EXPECTED]
        failures.check(wanted == EXPECTED, f"screen lines {screens}")
        failures.check(any(line.startswith('frame 160 #quick-use-status "Unlock the door') for line in lines),
                       "quick use did not preselect the key")
        slot = [os.path.join(root, name) for root, _, names in os.walk(saves) for name in names
                if name == "slot_1.qrsave"]
        failures.check(bool(slot), "no slot file after the save")
        failures.check("door open 1" in lines, "the door did not open")
        dump = lines[lines.index("cursor free"):] if "cursor free" in lines else []
        failures.check(bool(dump), "the dump does not say the cursor is free")
        failures.check(any(line.strip().startswith("span#piano-note-readout") and line.endswith('"C4"')
                           for line in dump), "the dump lacks the piano's C4")
        events = [line for line in lines if line.startswith("[GameModule] ") and ": event " in line]
        failures.check(events == EVENTS, f"device events {events}")

        # CONTINUE at frame 100; saved at the Operator's frame 110, its door comes 50 frames after the load.
        env = dict(os.environ, XDG_DATA_HOME=saves, SOLVARIN_RUNTIME_FRONTEND="1")
        r = democheck.run([demo, "play", project, "Scenes/Main.sscene", "200", "--key", "20:Return", "--key",
                           "100:Return", "--ui-trace", "--size", "320x180"], env=env, timeout=300)
        shown = [line for line in r.stdout.splitlines() if line.startswith("frame ") and " screen " in line]
        failures.check(r.returncode == 0 and shown[:2] == ["frame 0 screen MainMenu", "frame 100 screen None"]
                       and shown[2:3] == ["frame 151 screen QuickUse"],
                       f"continue: exit {r.returncode}, screens {shown}, stderr {r.stderr[-300:]!r}")
    return democheck.report(failures)


if __name__ == "__main__":
    sys.exit(main())
