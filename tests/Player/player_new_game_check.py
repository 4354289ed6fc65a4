#!/usr/bin/env python3
"""NEW GAME from the sample's startup scene in the player's own window under xvfb-run, with the front end on
(SOLVARIN_RUNTIME_FRONTEND=1): Return answers the title and starts the new game; the picture after frame 180
shows the lit game. A second run taps Escape (pressed and released before one update, as a short press in a
slow frame) at frame 200, which opens the pause menu, and twice at frame 205, which closes it and opens it again
at the next frame; its picture shows the pause menu over the game. A third run on a virtual display of its own
holds W through the X test extension once the new game's picture has settled: the player walks, so the screen
read back while W is held differs from the settled one. A fourth, likewise, holds the right button once the
picture has settled, waits for it to settle again, and moves the pointer 200 pixels to the right: the player
looks, so the screen turns, and the HUD's objective still reads in its corner. The screen is read every so many
game frames the player reports, never every so many seconds, so a slow machine only makes the checks longer.

usage: player_new_game_check.py <SolvarinPlayer> <sample project folder> [folder for the walk's pictures]
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Support"))
import sample_tree  # noqa: E402
import new_game_pictures  # noqa: E402
from x_display import Display, Player  # noqa: E402

NEW_GAME = ["--key", "20:Return", "--key", "100:Return"]


def run(player, copy, work, name, frames, *args):
    data = os.path.join(work, name)
    shutil.rmtree(data, ignore_errors=True)
    os.makedirs(data)
    env = dict(os.environ, SOLVARIN_RUNTIME_FRONTEND="1", XDG_DATA_HOME=data, XDG_CONFIG_HOME=data)
    env.pop("QT_QPA_PLATFORM", None)
    picture = os.path.join(work, name + ".png")
    result = subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 1600x1000x24", player, "--project", copy, *NEW_GAME,
                             *args, "--ui-trace", "--out", picture, "--quit-after-frames", str(frames)],
                            capture_output=True, text=True, timeout=600, env=env)
    shown = [line for line in result.stdout.splitlines() if line.startswith("frame ") and " screen " in line]
    return result, shown, picture


# Game frames between two reads of the screen, and reads a wait takes at most.
FRAMES_APART = 20
READS = 60


def settled(display, player, folder, name="walk"):
    """The screen once two reads FRAMES_APART game frames apart no longer differ and the game is lit; None when
    the reads run out or the player stops first."""
    previous = display.shot(os.path.join(folder, name + "_settling_a.png"))
    for step in range(READS):
        if not player.wait_frames(FRAMES_APART):
            return None
        current = display.shot(os.path.join(folder, name + "_settling_" + "ba"[step % 2] + ".png"))
        if not new_game_pictures.differ(previous, current) and not new_game_pictures.lit_game(current):
            return display.shot(os.path.join(folder, name + "_before.png"))
        previous = current
    return None


def first_change(display, player, folder, name, before):
    """The first read of the screen, FRAMES_APART game frames apart, that differs from `before`, or None after
    READS reads."""
    for _ in range(READS):
        if not player.wait_frames(FRAMES_APART):
            return None
        shown = display.shot(os.path.join(folder, name))
        if new_game_pictures.differ(before, shown):
            return shown
    return None


def walk(player_path, copy, work, folder, failures):
    display = Display()
    try:
        player = Player(player_path, copy, display, os.path.join(work, "walk"), NEW_GAME, frontend=True)
        started = player.wait_for(" screen None")
        before = started and settled(display, player, folder)
        if not before:
            failures.append(f"walk: the new game's picture did not settle: {player.seen}, {player.end()!r}")
            return
        # W held until the screen shows the walk; the player sees it as one long press.
        display.key("w", True)
        try:
            after = first_change(display, player, folder, "walk_after.png", before)
        finally:
            display.key("w", False)
        if not after:
            failures.append(f"walk: holding W changed nothing on the screen ({before} against "
                            f"{os.path.join(folder, 'walk_after.png')})")
        if player.process.poll() is not None:
            failures.append(f"walk: the player ended: {player.seen}, {player.end()!r}")
        player.end()
    finally:
        display.close()


def look(player_path, copy, work, folder, failures):
    display = Display()
    try:
        player = Player(player_path, copy, display, os.path.join(work, "look"), NEW_GAME, frontend=True)
        started = player.wait_for(" screen None") and settled(display, player, folder, "look_start")
        if not started:
            failures.append(f"look: the new game's picture did not settle: {player.seen}, {player.end()!r}")
            return
        # The button alone may change the view (an aim); the turn is measured from the picture it settles to.
        display.button(3, True)
        after = None
        try:
            before = settled(display, player, folder, "look")
            if not before:
                failures.append(f"look: the picture did not settle with the right button held: {player.seen}")
                return
            if problem := new_game_pictures.objective_shown(before):
                failures.append(f"look: before the turn: {problem}")
            display.move_by(200, 0)
            after = first_change(display, player, folder, "look_after.png", before)
        finally:
            display.button(3, False)
        if not after:
            failures.append(f"look: the right button held and the pointer moved 200 pixels turned nothing "
                            f"({before} against {os.path.join(folder, 'look_after.png')})")
        elif problem := new_game_pictures.objective_shown(after):
            failures.append(f"look: after the turn: {problem}")
        if player.process.poll() is not None:
            failures.append(f"look: the player ended: {player.seen}, {player.end()!r}")
        player.end()
    finally:
        display.close()


def main() -> int:
    player, sample = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    failures = []
    with tempfile.TemporaryDirectory() as work:
        copy = os.path.join(work, "Sample")
        sample_tree.copy_sample(sample, copy)
        result, shown, lit = run(player, copy, work, "lit", 180)
        if result.returncode != 0 or shown != ["frame 0 screen MainMenu", "frame 100 screen None"]:
            failures.append(f"new game: exit {result.returncode}, {shown}, {result.stderr[-600:]!r}")
        elif problem := new_game_pictures.lit_game(lit):
            failures.append(problem)

        result, shown, paused = run(player, copy, work, "paused", 220, "--tap", "200:Escape", "--tap", "205:Escape",
                                    "--tap", "205:Escape")
        wanted = ["frame 0 screen MainMenu", "frame 100 screen None", "frame 200 screen Pause",
                  "frame 205 screen None", "frame 206 screen Pause"]
        if result.returncode != 0 or shown != wanted:
            failures.append(f"taps: exit {result.returncode}, {shown}, {result.stderr[-600:]!r}")
        elif problem := new_game_pictures.pause_over_game(paused):
            failures.append(problem)

        folder = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else work
        os.makedirs(folder, exist_ok=True)
        walk(player, copy, work, folder, failures)
        look(player, copy, work, folder, failures)
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
