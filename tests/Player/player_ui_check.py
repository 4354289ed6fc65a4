#!/usr/bin/env python3
"""Plays a copy of the sample project in the player's own window under xvfb-run, as a person would with the
keys: Escape opens the pause menu, Down and Return open the settings, Right steps the output resolution and
Escape goes back to the pause menu. The trace names each screen at its frame, the settings file holds the new
value, and the picture after the last frame shows the pause menu over the game. The offscreen mode traces the
same screens and, with a last Escape that closes the pause menu, the host's cursor captured in play, freed while
the pause menu and the settings are open and captured again after; with SOLVARIN_RUNTIME_FRONTEND=1 the game
starts on the main menu with the cursor free though the sample's project turns its front end off. The 1280 x 720
window renders at the player's default "1920 x 1080", and at its own 1280 x 720 with the runtime settings'
"NATIVE" output resolution. A function key by its name (F3) is taken; a key the player does not know (its line lists
the names) and a frame past the run's end give one line each and exit 2,
leaving the project and the settings folder as they were.

usage: player_ui_check.py <SolvarinPlayer> <sample project folder>
"""
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Support"))
import sample_tree  # noqa: E402
from png_rgba import read_png_rgba  # noqa: E402

KEYS = ["--key", "30:Escape", "--key", "34:Down", "--key", "38:Return", "--key", "44:Right",
        "--key", "50:Escape"]
SCREENS = ["frame 30 screen Pause", "frame 38 screen Settings", "frame 50 screen Pause"]
CURSOR = ["frame 0 cursor captured", "frame 30 cursor free", "frame 54 cursor captured"]


def run(args, env, display):
    full = dict(os.environ, **env)
    full.pop("QT_QPA_PLATFORM", None)
    if display:
        args = ["xvfb-run", "-a", "-s", "-screen 0 1600x1000x24"] + args
    else:
        full["QT_QPA_PLATFORM"] = "offscreen"
    return subprocess.run(args, capture_output=True, text=True, timeout=600, env=full)


def tree_digest(folder):
    digest = hashlib.sha256()
    for root, dirs, names in sorted(os.walk(folder)):
        dirs.sort()
        for name in sorted(names):
            path = os.path.join(root, name)
            digest.update(os.path.relpath(path, folder).encode())
            with open(path, "rb") as f:
                digest.update(f.read())
    return digest.hexdigest()


def fresh(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    return folder


def main() -> int:
    player, sample = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    failures = []
    with tempfile.TemporaryDirectory() as work:
        copy = os.path.join(work, "Sample")
        sample_tree.copy_sample(sample, copy)
        data = fresh(os.path.join(work, "data"))
        env = {"XDG_DATA_HOME": data, "XDG_CONFIG_HOME": fresh(os.path.join(work, "config"))}
        settings = os.path.join(data, "Solvarin Engine", "RuntimeSettings", "Sample_Project.json")
        shot = os.path.join(work, "pause.png")

        r = run([player, "--project", copy, *KEYS, "--ui-trace", "--out", shot, "--quit-after-frames", "60"],
                env, True)
        screens = [line for line in r.stdout.splitlines() if line.startswith("frame ") and " screen " in line]
        if r.returncode != 0 or screens != SCREENS:
            failures.append(f"window: exit {r.returncode}, screens {screens}, {r.stderr[-600:]!r}")
        try:
            with open(settings, "rb") as f:
                stored = json.loads(f.read())
            if stored.get("outputResolution") != 2:
                failures.append(f"settings file holds outputResolution {stored.get('outputResolution')!r}")
        except (OSError, ValueError) as e:
            failures.append(f"settings file: {e}")
        if not os.path.exists(shot):
            failures.append("no picture after the last frame")
        else:
            width, height, rows = read_png_rgba(shot)
            # The pause menu dims the game and draws its panel: many colours, none of it one flat field.
            colours = {rows[y][x * 4:x * 4 + 3] for y in range(0, height, 24) for x in range(0, width, 24)}
            if len(colours) < 8:
                failures.append(f"the picture has {len(colours)} colours")

        # Offscreen: the same keys, the same screens; a last Escape resumes the game. Its picture is not read, so
        # it renders at the window's own 1280 x 720 ("NATIVE") rather than 1920 x 1080.
        fresh(data)
        os.makedirs(os.path.dirname(settings))
        with open(settings, "w") as f:
            json.dump({"outputResolution": 0}, f)
        r = run([player, "--project", copy, "--headless", *KEYS, "--key", "54:Escape", "--ui-trace", "--frames",
                 "56"], env, False)
        screens = [line for line in r.stdout.splitlines() if line.startswith("frame ") and " screen " in line]
        cursor = [line for line in r.stdout.splitlines() if line.startswith("frame ") and " cursor " in line]
        if r.returncode != 0 or screens != SCREENS + ["frame 54 screen None"] or cursor != CURSOR:
            failures.append(f"offscreen: exit {r.returncode}, screens {screens}, cursor {cursor}, "
                            f"{r.stderr[-600:]!r}")

        fresh(data)
        r = run([player, "--project", copy, "--headless", "--ui-trace", "--frames", "3"],
                dict(env, SOLVARIN_RUNTIME_FRONTEND="1"), False)
        traced = [line for line in r.stdout.splitlines() if line.startswith("frame ")]
        if r.returncode != 0 or traced != ["frame 0 screen MainMenu", "frame 0 cursor free"]:
            failures.append(f"front end: exit {r.returncode}, trace {traced}, {r.stderr[-600:]!r}")

        # Render size: the default fixed size, then the window's own with "NATIVE" (output resolution 0).
        for stored, wanted in ((None, "render 1920x1080 output 1920x1080"), ({"outputResolution": 0},
                                                                             "render 1280x720 output 1280x720")):
            fresh(data)
            if stored is not None:
                os.makedirs(os.path.dirname(settings))
                with open(settings, "w") as f:
                    json.dump(stored, f)
            r = run([player, "--project", copy, "--headless", "--out", os.path.join(work, "size.png"), "--frames",
                     "5"], env, False)
            sizes = [line for line in r.stdout.splitlines() if line.startswith("Screenshot: ")]
            if r.returncode != 0 or len(sizes) != 1 or not sizes[0].endswith(" 1280x720 " + wanted):
                failures.append(f"render size with {stored}: exit {r.returncode}, {sizes}, {r.stderr[-400:]!r}")

        # A function key by its name, as the docs write them.
        fresh(data)
        r = run([player, "--project", copy, "--headless", "--frames", "5", "--tap", "2:F3"], env, False)
        if r.returncode != 0:
            failures.append(f"--tap 2:F3: exit {r.returncode}, {r.stderr[-400:]!r}")

        fresh(data)
        before = tree_digest(copy)
        for extra, words in ((["--key", "30:NoSuchKey"], 'unknown key name "NoSuchKey"'),
                             (["--tap", "30:F13"], "; the names are 0 to 9, "),
                             (["--key", "60:Escape"], "frame 60 is out of range"),
                             (["--key", "30:18"], "bare number is ambiguous")):
            r = run([player, "--project", copy, *extra, "--frames", "60"], env, False)
            lines = r.stderr.splitlines()
            if r.returncode != 2 or len(lines) != 1 or not lines[0].startswith("SolvarinPlayer: key ") \
                    or words not in lines[0]:
                failures.append(f"{extra}: exit {r.returncode}, {r.stderr!r}")
        if tree_digest(copy) != before or os.listdir(data):
            failures.append("a refused run changed the project or the settings folder")
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
