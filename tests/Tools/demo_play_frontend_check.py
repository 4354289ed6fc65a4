#!/usr/bin/env python3
"""Runs `SolvarinDemo play` in the front end (SOLVARIN_RUNTIME_FRONTEND set) on the sample project with a fresh
save folder: Return answers the title prompt, Return at frame 100 starts a new game and `--save-slot 0` saves it;
Up wraps to the quit entry, which ends the run through the quit hook with exit 0; with the save, the next front
end selects continue and its Return loads the slot; a newer slot cut short is named once and continue passes it
by, and with only that slot left continue is greyed and load game is not. A run without the front end counts
its play time from the first frame. A save made in the front-end scene and one made in the
startup scene each continue into their own scene. On the front-end stage scene the sample module's HUD keeps
its objective line hidden behind the main menu (demo_screens sees it once the game plays), and the staged scene
says it is active and its frame is on screen.

usage: demo_play_frontend_check.py <SolvarinDemo> <sample project folder> <scratch folder>
"""
import json
import os
import shutil
import sys

import democheck

MAIN = "Scenes/Main.sscene"
FRONT_END = "Scenes/FrontEnd.sscene"
SIZE = ["--size", "320x180"]


def play(demo, project, saves, frames, *args, scene=MAIN):
    env = dict(os.environ, SOLVARIN_RUNTIME_FRONTEND="1", SOLVARIN_SAVE_DIRECTORY=saves, XDG_DATA_HOME=saves)
    return democheck.run([demo, "play", project, scene, str(frames), *args, *SIZE], env=env)


def fresh(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    return folder


def slot_metadata(path):
    """The metadata of a slot file: the JSON after the 36-byte header, its length at byte 12."""
    if not os.path.exists(path):
        return {}
    with open(path, "rb") as slot:
        data = slot.read()
    length = int.from_bytes(data[12:16], "little")
    return json.loads(data[36:36 + length])


def screens(lines):
    return [line for line in lines if line.startswith("frame ") and " screen " in line]


def main() -> int:
    demo, project, scratch = sys.argv[1], sys.argv[2], sys.argv[3]
    failures = []
    saves = fresh(os.path.join(scratch, "saves"))

    new_game = play(demo, project, saves, 101, "--key", "20:Return", "--key", "100:Return", "--ui-trace",
                    "--ui-dump", "--save-slot", "0")
    lines = new_game.stdout.splitlines()
    if new_game.returncode != 0 or screens(lines) != ["frame 0 screen MainMenu", "frame 100 screen None"]:
        failures.append(f"new game: exit {new_game.returncode}, {screens(lines)}, {new_game.stderr[-400:]!r}")
    for wanted in ("cursor captured", "flag SOLVARIN_RUNTIME_FRONTEND unset", "screen 0 None"):
        if wanted not in lines:
            failures.append(f"new game dump lacks {wanted!r}")
    if not any(line.startswith("saved slot 0 ") for line in lines) or not os.path.exists(
            os.path.join(saves, "slot_1.qrsave")):
        failures.append("new game run saved no slot 0")

    quit_run = play(demo, project, fresh(os.path.join(scratch, "quit")), 160, "--key", "20:Return", "--key",
                    "100:Up", "--key", "110:Return", "--ui-trace")
    lines = quit_run.stdout.splitlines()
    if quit_run.returncode != 0 or "frame 110 quit" not in lines or any(
            line.startswith("frame 111") for line in lines):
        failures.append(f"quit: exit {quit_run.returncode}, {lines[-4:]}, {quit_run.stderr[-300:]!r}")

    # The menu as it stands at frame 60, shot in the run that then continues.
    loaded = play(demo, project, saves, 101, "--key", "20:Return", "--key", "100:Return", "--ui-trace", "--ui-dump",
                  "--shot", "60:" + os.path.join(scratch, "shown.png"))
    _, dumps = democheck.split_shots(loaded.stdout)
    entry = next((line for line in dumps.get(60, "").splitlines() if "#menu-continue" in line), "")
    if loaded.returncode != 0 or "#menu-continue.selected" not in entry:
        failures.append(f"continue not selected with a save: {entry!r}")
    lines = loaded.stdout.splitlines()
    if loaded.returncode != 0 or "frame 100 screen None" not in lines or "[SaveGame] " in loaded.stderr \
            or not any(line.startswith("frame 100 scene switched to ") for line in lines):
        failures.append(f"continue: exit {loaded.returncode}, {screens(lines)}, {loaded.stderr[-300:]!r}")

    # Continue from the startup scene's front end, each save into the scene it was made in.
    for made_in in (FRONT_END, MAIN):
        own = fresh(os.path.join(scratch, "saves-" + os.path.basename(made_in)))
        saved = play(demo, project, own, 10, "--save-slot", "0", scene=made_in)
        name = next((line.split("'")[1] for line in saved.stdout.splitlines() if line.startswith("saved slot 0 '")),
                    None)
        resumed = play(demo, project, own, 101, "--key", "20:Return", "--key", "100:Return", "--ui-trace")
        lines = resumed.stdout.splitlines()
        if name is None or f"frame 100 scene switched to '{name}'" not in lines or "[SaveGame] " in resumed.stderr:
            failures.append(f"continue a save made in {made_in} ({name!r}): exit {resumed.returncode}, "
                            f"{[line for line in lines if 'switched' in line]}, {resumed.stderr[-300:]!r}")

    # A newer slot cut short: named once on standard error, shown as damaged, and continue takes slot 0.
    damaged = fresh(os.path.join(scratch, "saves-damaged"))
    shutil.copy(os.path.join(saves, "slot_1.qrsave"), damaged)
    with open(os.path.join(saves, "slot_1.qrsave"), "rb") as source:
        whole = source.read()
    cut = os.path.join(damaged, "slot_3.qrsave")
    with open(cut, "wb") as target:
        target.write(whole[: len(whole) // 2])
    line = f"[SaveGame] Cannot read {cut}: Unsupported or damaged save file"
    resumed = play(demo, project, damaged, 101, "--key", "20:Return", "--key", "100:Return", "--ui-trace")
    lines = resumed.stdout.splitlines()
    if resumed.stderr.splitlines().count(line) != 1 or not any(
            entry.startswith("frame 100 scene switched to ") for entry in lines):
        failures.append(f"damaged newest slot: {screens(lines)}, {resumed.stderr[-400:]!r}")
    os.remove(os.path.join(damaged, "slot_1.qrsave"))
    only = play(demo, project, damaged, 61, "--key", "20:Return", "--ui-dump", "--shot",
                "60:" + os.path.join(scratch, "damaged.png"))
    _, dumps = democheck.split_shots(only.stdout)
    entries = {name: next((entry for entry in dumps.get(60, "").splitlines() if f"#{name}" in entry), "")
               for name in ("menu-continue", "menu-load-game")}
    if ".unavailable" not in entries["menu-continue"] or ".unavailable" in entries["menu-load-game"] \
            or not entries["menu-load-game"]:
        failures.append(f"only a damaged slot: {entries}")

    # Without the front end the play time counts from the first frame: 100 frames at 60 Hz read over a second.
    direct = fresh(os.path.join(scratch, "saves-direct"))
    env = dict(os.environ, SOLVARIN_SAVE_DIRECTORY=direct, XDG_DATA_HOME=direct)
    env.pop("SOLVARIN_RUNTIME_FRONTEND", None)
    counted = democheck.run([demo, "play", project, MAIN, "100", "--ui", "--save-slot", "0", *SIZE], env=env)
    played = slot_metadata(os.path.join(direct, "slot_1.qrsave")).get("playTimeSeconds", 0)
    if counted.returncode != 0 or not 1.6 < played < 1.7:
        failures.append(f"direct play time: exit {counted.returncode}, {played}, {counted.stderr[-300:]!r}")

    staged = play(demo, project, fresh(os.path.join(scratch, "staged")), 10, "--ui-trace", "--ui-dump",
                  scene=FRONT_END)
    lines = staged.stdout.splitlines()
    objective = next((line for line in lines if "#hud-objective" in line or "#project-hud" in line), "")
    if staged.returncode != 0 or "frame 0 screen MainMenu" not in lines or objective:
        failures.append(f"front-end stage: exit {staged.returncode}, {objective!r}, {staged.stderr[-300:]!r}")
    for wanted in ("[RuntimeUI] Front-end presentation active", "flag SOLVARIN_RUNTIME_FRONTEND_FRAME_READY 1"):
        if lines.count(wanted) != 1:
            failures.append(f"front-end stage: {wanted!r} appears {lines.count(wanted)} times")

    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
