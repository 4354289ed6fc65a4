#!/usr/bin/env python3
"""The mouse in the player's own window on a virtual X display of its window's size, the clicks sent through the
X test extension as a person's: the pause menu opened by a scripted Escape frees the pointer, a click on RESUME
closes it and the game holds the pointer again; the settings opened from the pause menu change to the audio
page at a click on its AUDIO tab (the screen read back from the display); Ctrl+Q ends the sample's game, and a
project of one's own whose file lists the seven default bindings (Q among them), with exit 0.
Each wait is counted in the game frames the player reports and gives up after a bounded number of them with a
message.

usage: player_mouse_check.py <SolvarinPlayer> <sample project folder>
"""
import json
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Support"))
import sample_tree  # noqa: E402
from x_display import Display, Player, frame_of  # noqa: E402

# Where the entries lie in the full-screen window: the centres of their boxes in `SolvarinDemo play --ui --ui-dump
# --size 1280x720` of the same screens.
RESUME = (640, 176)
TABS = {"DISPLAY": (184, 102), "AUDIO": (356, 102)}


def resume(player_path, copy, work, failures):
    display = Display()
    try:
        player = Player(player_path, copy, display, os.path.join(work, "resume"), ["--key", "30:Escape"])
        paused = player.wait_for(" screen Pause") and player.wait_for(" cursor free")
        if not paused:
            failures.append(f"resume: the pause menu did not open: {player.seen}, {player.end()!r}")
            return
        display.click(RESUME)
        running = player.wait_for(" screen None")
        captured = running and player.wait_for(" cursor captured")
        if not running or not captured or frame_of(running) <= frame_of(paused):
            failures.append(f"resume: a click on RESUME did not resume the game: {player.seen}")
        player.end()
    finally:
        display.close()


def audio_page(player_path, copy, work, failures):
    display = Display()
    try:
        player = Player(player_path, copy, display, os.path.join(work, "audio"),
                        ["--key", "30:Escape", "--key", "34:Down", "--key", "38:Return"])
        if not player.wait_for(" screen Settings"):
            failures.append(f"audio: the settings did not open: {player.seen}, {player.end()!r}")
            return
        player.wait_frames(30)
        before = {name: display.brightness(point) for name, point in TABS.items()}
        if not before["DISPLAY"] > before["AUDIO"] + 8:
            failures.append(f"audio: the display tab is not the lit one before the click: {before}")
        display.click(TABS["AUDIO"])
        # The page changes at the next frames: read the tabs back until the audio tab is the lit one.
        after = before
        for _ in range(60):
            if not player.wait_frames(10):
                break
            after = {name: display.brightness(point) for name, point in TABS.items()}
            if after["AUDIO"] > after["DISPLAY"] + 8:
                break
        else:
            failures.append(f"audio: a click on AUDIO did not show its page: tabs {before} then {after}")
        if player.process.poll() is not None:
            failures.append(f"audio: the player ended: {player.seen}")
        player.end()
    finally:
        display.close()


# Frames a game may still play after Ctrl+Q before the check calls it a game that did not end.
QUIT_FRAMES = 300


def ctrl_q(player_path, project, work, name, failures):
    """Plays `project` on a display of its own and, once it plays, holds Ctrl while Q goes down and up: the
    desktop's Quit ends the game as closing its window does, the normal shutdown with exit 0, whatever keys the
    project binds."""
    display = Display()
    try:
        player = Player(player_path, project, display, os.path.join(work, name), [])
        if not player.wait_frames(30):
            failures.append(f"{name}: the game did not play: {player.end()!r}")
            return
        display.key("Control_L", True)
        display.key("q", True)
        display.key("q", False)
        display.key("Control_L", False)
        # A game that goes on playing is counted in its frames: the wait gives up after QUIT_FRAMES of them.
        if player.wait_frames(QUIT_FRAMES):
            failures.append(f"{name}: Ctrl+Q did not end the player: it played {QUIT_FRAMES} more frames, "
                            f"{player.seen}, {player.end()!r}")
            return
        code = player.wait_exit()
        if code is None:
            failures.append(f"{name}: Ctrl+Q did not end the player: {player.seen}, {player.end()!r}")
            return
        errors = player.process.stderr.read()
        if code != 0 or "Solvarin Engine shutdown complete." not in player.output:
            failures.append(f"{name}: Ctrl+Q ended the player with exit {code}, its last lines "
                            f"{player.output[-4:]}, {errors[-600:]!r}")
    finally:
        display.close()


# What a save of Project Settings, or the editor's packaging, writes for a project's bindings.
DEFAULT_BINDINGS = [{"action": action, "key": key, "mouseButton": "", "scale": 1.0, "invert": False}
                    for action, key in (("MoveForward", "W"), ("MoveBackward", "S"), ("MoveLeft", "A"),
                                        ("MoveRight", "D"), ("MoveUp", "E"), ("MoveDown", "Q"), ("Jump", "Space"))]


def quit_keys(player_path, copy, work, failures):
    """Ctrl+Q in the sample (which binds Q to "MoveDown") and in a project of one's own, without a runtime UI,
    whose file lists the seven default bindings."""
    ctrl_q(player_path, copy, work, "sample", failures)
    own = os.path.join(work, "MyGame")
    os.makedirs(os.path.join(own, "Scenes"))
    with open(os.path.join(own, "Scenes", "Main.sscene"), "w", encoding="utf-8") as f:
        json.dump({"entities": [{"name": "Camera", "components": {"Camera": {}}}]}, f)
    with open(os.path.join(own, "Project.sproj"), "w", encoding="utf-8") as f:
        json.dump({"name": "MyGame", "productName": "My Game", "startupScene": "Scenes/Main.sscene",
                   "inputBindings": DEFAULT_BINDINGS}, f, indent=2)
    ctrl_q(player_path, own, work, "own project", failures)


def main() -> int:
    player, sample = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    failures = []
    with tempfile.TemporaryDirectory() as work:
        copy = os.path.join(work, "Sample")
        sample_tree.copy_sample(sample, copy)
        resume(player, copy, work, failures)
        audio_page(player, copy, work, failures)
        quit_keys(player, copy, work, failures)
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
