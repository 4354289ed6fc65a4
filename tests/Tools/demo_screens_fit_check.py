#!/usr/bin/env python3
"""Every runtime screen of the sample inside the window at the player's sizes: `play --layout-only --ui-dump` lays
each screen out (title, main menu, load game, pause and its confirmation, the five settings pages, the inventory's
pages, its item actions, the reader, the keypad, the save station, quick use, the chess board and the piano) at
1280 x 720, 1920 x 1080 and the smallest windows 960 x 540 and 960 x 600 as its drawing would, without drawing, and
every shown element's box of the document's layout lies inside the window; each item icon lies inside its slot's
icon box, and the CONTROLS page names the keys the game reads (W A S D, the right mouse button, F, R, Q, SHIFT,
CTRL, SPACE, I, TAB and ESCAPE) beside the controller table. The piano's keyboard is 1352 dp wide, wider than a
960-px window at the lowest pixel ratio (0.75): where it is, its keys may run past the window's right edge (a line
says how far), inside their keyboard and nowhere else.

Usage: demo_screens_fit_check.py <SolvarinDemo> <sample project folder> [--keep <folder>]
(--keep copies every dump there, to look at.)
"""
import concurrent.futures
import os
import shutil
import sys
import tempfile

import democheck

SIZES = [(1280, 720), (1920, 1080), (960, 540), (960, 600)]
FRONT = {"SOLVARIN_RUNTIME_FRONTEND": "1"}
SETTINGS = ["--key", "10:Escape", "--key", "14:Down", "--key", "18:Return"]
# The keypad takes a wrong code, then the right one and closes; the save station opens at 100 (saved at 110,
# closed at 120), quick use at 160, the board at 200 (closed at 220) and the piano at 300.
DEVICES = ["--key", "32:9", "--key", "34:9", "--key", "36:9", "--key", "38:9", "--key", "40:Return",
           "--key", "44:1", "--key", "46:2", "--key", "48:3", "--key", "50:4", "--key", "52:Return",
           "--key", "110:Return", "--key", "120:Escape", "--key", "190:Return", "--key", "220:Escape"]
# name, scene, frames, arguments, environment, a slot saved first, and the screens as (name, frames, screen):
# the last at the play's end, the others as shots on the way.
PLAYS = [
    ("front", "Scenes/FrontEnd.sscene", 60, ["--key", "20:Return"], FRONT, False,
     [("title", 19, "MainMenu"), ("main_menu", 60, "MainMenu")]),
    ("load", "Scenes/FrontEnd.sscene", 92, ["--key", "20:Return", "--key", "80:Down", "--key", "84:Down",
                                            "--key", "88:Return"], FRONT, True, [("load_game", 92, "LoadGame")]),
    ("pause", "Scenes/Main.sscene", 22, ["--key", "10:Escape", "--key", "14:Up", "--key", "18:Return"], {}, False,
     [("pause", 13, "Pause"), ("pause_confirm", 22, "ReturnToMenuConfirm")]),
    ("settings", "Scenes/Main.sscene", 40,
     SETTINGS + ["--key", "22:D", "--key", "26:D", "--key", "30:D", "--key", "34:D"], {}, False,
     [("settings_display", 21, "Settings"), ("settings_graphics", 25, "Settings"),
      ("settings_audio", 29, "Settings"), ("settings_controls", 33, "Settings"),
      ("settings_accessibility", 40, "Settings")]),
    ("items", "Scenes/Inventory.sscene", 24,
     ["--key", "10:I", "--key", "20:F"], {}, False, [("inventory", 19, "Inventory"), ("item_actions", 24, "Inventory")]),
    ("journal", "Scenes/Inventory.sscene", 30, ["--key", "10:I", "--key", "20:D", "--key", "25:D"], {}, False,
     [("documents", 24, "Inventory"), ("map", 30, "Inventory")]),
    ("reader", "Scenes/Inventory.sscene", 70, [], {}, False, [("reader", 70, "DocumentReader")]),
    ("devices", "Scenes/Devices.sscene", 302, DEVICES, {}, False,
     [("keypad", 47, "SafeCode"), ("save_station", 112, "SaveStation"), ("quick_use", 186, "QuickUse"),
      ("chess", 210, "ChessPuzzle"), ("piano", 302, "Piano")]),
]
# The icon images and the boxes they are drawn in.
ICONS = {"img.slot-image": "div.slot-icon", "img.quick-slot-image": "div.quick-slot-icon"}
# The keys the game reads that the CONTROLS page names, as words of the keyboard table.
KEYS = ["W", "A", "S", "D", "RIGHT", "F", "R", "Q", "SHIFT", "CTRL", "SPACE", "I", "TAB", "ESCAPE"]
KEYBOARD = "div#piano-keyboard"


def boxes(dump):
    """The dump's shown elements as (selector, (x, y, w, h), own text), in document order."""
    out = []
    for line in dump.splitlines():
        parts = line.split()
        if len(parts) >= 5 and line.startswith("  ") and all(p.lstrip("-").isdigit() for p in parts[1:5]):
            text = line[line.index('"') + 1:-1] if line.endswith('"') and '"' in line else ""
            out.append((parts[0], tuple(int(p) for p in parts[1:5]), text))
    return out


def inside(box, outer):
    x, y, w, h = box
    return outer[0] <= x and outer[1] <= y and x + w <= outer[0] + outer[2] and y + h <= outer[1] + outer[3]


def check_screen(name, screen, dump, size, check):
    width, height = size
    current = next((line.split()[2] for line in dump.splitlines() if line.startswith("screen ")), None)
    if not check(current == screen, f"the screen is {current}, not {screen}"):
        return
    found = boxes(dump)
    window = (0, 0, width, height)
    out = [(selector, box) for selector, box, _ in found if box[2] > 0 and box[3] > 0 and not inside(box, window)]
    keyboard = next((box for selector, box, _ in found if selector.startswith(KEYBOARD)), None)
    if name == "piano" and keyboard and keyboard[2] > width:
        # Wider than the window: the keyboard and its keys may run past the right edge, only there.
        past = [(s, b) for s, b in out if s.startswith((KEYBOARD, "div#piano-key-")) and inside(b, keyboard)
                and inside((b[0], b[1], 0, b[3]), (0, 0, keyboard[0] + keyboard[2], height))]
        out = [entry for entry in out if entry not in past]
        keys = sum(1 for s, _ in past if s.startswith("div#piano-key-"))
        print(f"{name} at {width}x{height}: the piano's keyboard is {keyboard[2]} px wide, "
              f"{keyboard[0] + keyboard[2] - width} px past the window's right edge ({keys} keys run past it)")
    check(not out, f"{len(out)} elements outside the window: " + ", ".join(f"{s} {b}" for s, b in out[:5]))
    holder = None
    for selector, box, _ in found:
        kind = next((k for k in ICONS.values() if selector.startswith(k)), None)
        if kind:
            holder = (selector, box)
        image = next((k for k in ICONS if selector.startswith(k)), None)
        if image:
            check(holder is not None and holder[0].startswith(ICONS[image]) and inside(box, holder[1]),
                  f"the icon {box} spills out of its box {holder}")
    if name == "settings_controls":
        texts = {selector.split("#")[1].split(".")[0]: text for selector, _, text in found if "#" in selector}
        words = {word for key, text in texts.items() if key.startswith("controls-keyboard-") for word in
                 text.replace("/", " ").replace("+", " ").split()}
        check(all(key in words for key in KEYS), f"the keyboard table names {sorted(words)}, not all of {KEYS}")
        check(any(key.startswith("controls-gamepad-map") for key in texts), "no controller table beside it")


def main():
    demo, sample = sys.argv[1:3]
    keep = sys.argv[sys.argv.index("--keep") + 1] if "--keep" in sys.argv else None
    failures = democheck.Failures()
    with tempfile.TemporaryDirectory() as scratch:
        project = os.path.join(scratch, "Sample")
        shutil.copytree(sample, project)

        def play(job):
            (name, scene, frames, extra, env, saved, screens), (width, height) = job
            size = f"{width}x{height}"
            data = os.path.join(scratch, f"{name}_{size}")
            full = dict(os.environ, XDG_DATA_HOME=data, SOLVARIN_SAVE_DIRECTORY=os.path.join(data, "saves"), **env)
            if saved:
                r = democheck.run([demo, "play", project, "Scenes/Main.sscene", "5", "--save-slot", "0"], env=full)
                if r.returncode != 0:
                    return job, r, {}
            early = [f for _, at, _ in screens if at < frames for f in ("--dump-at", str(at))]
            r = democheck.run([demo, "play", project, scene, str(frames), *extra, "--layout-only", "--ui-dump",
                               "--size", size, *early], env=full, timeout=900)
            rest, dumps = democheck.split_shots(r.stdout, "dump")
            return job, r, {shot: (rest if at == frames else dumps.get(at, "")) for shot, at, _ in screens}

        jobs = [(p, size) for p in PLAYS for size in SIZES]
        with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
            for (run, size), r, dumps in pool.map(play, jobs):
                tag = f"{size[0]}x{size[1]}"
                if not failures.check(r.returncode == 0, f"{run} at {tag}: exit {r.returncode}, {r.stderr[-400:]!r}"):
                    continue
                for shot, _, screen in run[6]:
                    check_screen(shot, screen, dumps[shot], size,
                                 lambda ok, message, s=shot: failures.check(ok, f"{s} at {tag}: {message}"))
                    if keep:
                        os.makedirs(keep, exist_ok=True)
                        with open(os.path.join(keep, f"{shot}_{tag}.txt"), "w") as f:
                            f.write(dumps[shot])
    return democheck.report(failures)


if __name__ == "__main__":
    sys.exit(main())
