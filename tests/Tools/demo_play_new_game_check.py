#!/usr/bin/env python3
"""NEW GAME from the sample's startup scene in `SolvarinDemo play` with the front end on: the game is lit once
the new game's black has lifted (frame 180), and Escape at frame 200 draws the pause menu over it. Escape
right after the new game draws the pause panel over the black that is still lifting. Keys tapped (pressed and
released before one update, as in a slow frame) each count: Return answers the title and starts the new game,
Escape opens the pause menu, and two taps of Escape in one frame close it and open it again at the next.
The new game is played: W walks the first-person player (the picture before the walk and after it differ), and
the mouse looks while the right button is held (as the log's "HOLD RIGHT-CLICK" says) and not without it, and
the first objective the HUD shows, "Take the key from the cellar", is done from where the player starts: a few
steps ahead the key's prompt shows with the key in view and F takes it, the quest completes, the HUD moves on and
the key is no longer drawn where it lay; a save from before it was taken, loaded afterwards, draws it there again.
The key's pictures are held against a copy of the project whose key has no renderer in its scene file.

usage: demo_play_new_game_check.py <SolvarinDemo> <sample project folder> <scratch folder>
"""
import json
import os
import re
import shutil
import sys

import democheck

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Support"))
import new_game_pictures  # noqa: E402
from png_rgba import read_png_rgba  # noqa: E402

MAIN = "Scenes/Main.sscene"


def play(demo, project, scratch, name, frames, *args, fresh=True):
    saves = os.path.join(scratch, name)
    if fresh:
        shutil.rmtree(saves, ignore_errors=True)
    os.makedirs(saves, exist_ok=True)
    env = dict(os.environ, SOLVARIN_RUNTIME_FRONTEND="1", SOLVARIN_SAVE_DIRECTORY=saves, XDG_DATA_HOME=saves)
    return democheck.run([demo, "play", project, MAIN, str(frames), "--size", "480x270", "--ui-trace", *args],
                         env=env)


def screens(result):
    return [line for line in result.stdout.splitlines() if line.startswith("frame ") and " screen " in line]


def hide_the_key(project, folder):
    """A copy of the project whose Main has no renderer on the key, a reference the key's module cannot change:
    everything else, the key's prompt and its pickup too, as it was."""
    shutil.rmtree(folder, ignore_errors=True)
    shutil.copytree(project, folder, symlinks=True)
    path = os.path.join(folder, MAIN)
    with open(path, encoding="utf-8") as f:
        scene = json.load(f)
    for entity in scene["entities"]:
        if entity["name"] == "Key":
            del entity["components"]["MeshRenderer"]
            del entity["components"]["$componentEnabled"]["MeshRenderer"]
    with open(path, "w", encoding="utf-8") as f:
        json.dump(scene, f, indent=1)
    return folder


def changed_pixels(first, second):
    """How many pixels of two same-sized pictures differ by more than 24 in a channel."""
    _, _, a = read_png_rgba(first)
    _, _, b = read_png_rgba(second)
    return sum(1 for row_a, row_b in zip(a, b) for x in range(0, len(row_a), 4)
               if max(abs(row_a[x + c] - row_b[x + c]) for c in range(3)) > 24)


def main() -> int:
    demo, project, scratch = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(scratch, exist_ok=True)
    failures = democheck.Failures()
    lit, paused = os.path.join(scratch, "a.png"), os.path.join(scratch, "b.png")
    result = play(demo, project, scratch, "pictures", 220, "--key", "20:Return", "--key", "100:Return", "--key",
                  "200:Escape", "--shot", "180:" + lit, "--out", paused)
    if failures.check(result.returncode == 0 and screens(result) == [
            "frame 0 screen MainMenu", "frame 100 screen None", "frame 200 screen Pause"],
            f"new game: exit {result.returncode}, {screens(result)}, {result.stderr[-400:]!r}"):
        for problem in (new_game_pictures.lit_game(lit), new_game_pictures.pause_over_game(paused)):
            failures.check(problem is None, problem)

    black = os.path.join(scratch, "paused-in-black.png")
    result = play(demo, project, scratch, "taps", 125, "--tap", "20:Return", "--tap", "100:Return", "--tap",
                  "101:Escape", "--tap", "120:Escape", "--tap", "120:Escape", "--shot", "110:" + black)
    wanted = ["frame 0 screen MainMenu", "frame 100 screen None", "frame 101 screen Pause", "frame 120 screen None",
              "frame 121 screen Pause"]
    if failures.check(result.returncode == 0 and screens(result) == wanted,
                      f"taps: exit {result.returncode}, {screens(result)}, {result.stderr[-400:]!r}"):
        problem = new_game_pictures.pause_over_black(black)
        failures.check(problem is None, problem)

    before, after = os.path.join(scratch, "walk-before.png"), os.path.join(scratch, "walk-after.png")
    # Both pictures after the black has lifted, so only the walk can tell them apart.
    result = play(demo, project, scratch, "walk", 215, "--key", "20:Return", "--key", "100:Return", "--hold",
                  "185-210:W", "--shot", "180:" + before, "--out", after)
    if failures.check(result.returncode == 0, f"walk: exit {result.returncode}, {result.stderr[-400:]!r}"):
        failures.check(new_game_pictures.differ(before, after), f"walking changed nothing: {before}, {after}")

    result = play(demo, project, scratch, "look", 200, "--key", "20:Return", "--key", "100:Return", "--hold",
                  "185-190:MouseRight", "--mouse", "187:200,0", "--mouse", "195:200,0", "--watch", "Player",
                  "--every", "5")
    yaw = {int(m.group(1)): float(m.group(2)) for m in map(re.compile(r"^frame (\d+) 'Player' .* yaw (\S+) ").match,
                                                           result.stdout.splitlines()) if m}
    failures.check(result.returncode == 0 and 180 in yaw and 190 in yaw and 199 in yaw
                   and abs(yaw[190] - yaw[180]) > 1.0 and abs(yaw[199] - yaw[190]) < 1e-3,
                   f"looking: exit {result.returncode}, yaw {yaw.get(180)}, {yaw.get(190)}, {yaw.get(199)}")

    # The key is drawn where its prompt shows (against a copy whose key is not drawn) and no longer once taken.
    unseen = hide_the_key(project, os.path.join(scratch, "unseen-project"))
    shots, runs = {}, {}
    for name, folder in (("key", project), ("unseen", unseen)):
        shots[name] = (os.path.join(scratch, name + "-prompt.png"), os.path.join(scratch, name + "-taken.png"))
        runs[name] = play(demo, folder, scratch, name, 170, "--key", "20:Return", "--key", "100:Return", "--hold",
                          "110-120:W", "--key", "140:F", "--shot", "139:" + shots[name][0], "--out",
                          shots[name][1], "--ui-dump")
    if failures.check(all(os.path.exists(p) for pair in shots.values() for p in pair), "no pictures of the key"):
        shown, left = (changed_pixels(a, b) for a, b in zip(shots["key"], shots["unseen"]))
        failures.check(shown >= 400, f"the key covers {shown} pixels when its prompt shows: not in view")
        failures.check(left <= 10, f"the key taken still covers {left} pixels where it lay")
    result = runs["key"]
    lines = result.stdout.splitlines()
    taken = "[GameModule] Reach: take -> 1 'The cellar key' collect 1 'Picked up the cellar key' quest 1"
    failures.check(result.returncode == 0 and taken in lines and "[Quest] Completed: SampleGame.FindKey" in lines,
                   f"the key: exit {result.returncode}, {[l for l in lines if 'Reach' in l or 'Quest' in l]}")
    failures.check(any("Leave through the cellar" in line for line in lines), "the HUD did not move on")
    # A save from before the key was taken gives it back: loaded after F (through the pause menu's MAIN MENU and
    # CONTINUE), the key is drawn again where it lay.
    back = {}
    for name, folder in (("key", project), ("unseen", unseen)):
        saved = play(demo, folder, scratch, "back-" + name, 101, "--key", "20:Return", "--key", "100:Return",
                     "--save-slot", "0")
        failures.check(saved.returncode == 0, f"the save before the key ({name}): exit {saved.returncode}")
        back[name] = os.path.join(scratch, name + "-back.png")
        # CONTINUE (selected while a save exists) loads it at 100, as it does again at 180.
        runs[name] = play(demo, folder, scratch, "back-" + name, 220, "--key", "20:Return", "--key", "100:Return",
                          "--hold", "110-120:W", "--key", "140:F", "--key", "150:Escape", "--key", "154:Up",
                          "--key", "158:Return", "--key", "162:Right", "--key", "166:Return", "--key", "180:Return",
                          "--hold", "190-200:W", "--out", back[name], fresh=False)
    result = runs["key"]
    wanted = ["frame 0 screen MainMenu", "frame 100 screen None", "frame 150 screen Pause",
              "frame 158 screen ReturnToMenuConfirm", "frame 166 screen MainMenu", "frame 180 screen None"]
    if failures.check(result.returncode == 0 and screens(result) == wanted and "[Quest] Completed: SampleGame.FindKey"
                      in result.stdout, f"the load after the key: exit {result.returncode}, {screens(result)}"):
        shown = changed_pixels(back["key"], back["unseen"])
        failures.check(shown >= 400, f"the key given back by the load covers {shown} pixels: not drawn again")
    # Before the steps towards it the key is out of reach: F takes nothing.
    result = play(demo, project, scratch, "far", 130, "--key", "20:Return", "--key", "100:Return", "--key", "110:F")
    failures.check(result.returncode == 0 and "[Quest] Completed: SampleGame.FindKey" not in result.stdout,
                   "F took the key from out of reach")
    return democheck.report(failures)


if __name__ == "__main__":
    sys.exit(main())
