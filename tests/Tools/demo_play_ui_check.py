#!/usr/bin/env python3
"""Runs `SolvarinDemo play` with its runtime UI on the sample project: Escape opens the pause menu, its items
lead to the confirmation and back to the main menu, a second Escape resumes, a click on RESUME closes the menu,
the pause screen blurs the game behind its panel and stops game time, the Interactions scene's prompt and subtitle reach the UI
document, shots after 10 and 11 frames fall either side of the Escape of frame 10, and bad UI flags are refused.

usage: demo_play_ui_check.py <SolvarinDemo> <sample project folder> <project without a UI document> [--no-crash]

Without the crash guard (`--no-crash`: the address sanitizer build) the game-time runs stop before Crasher's
frame.
"""
import os
import sys
import tempfile

import democheck

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Support"))
from png_rgba import read_png_rgba  # noqa: E402

MAIN = "Scenes/Main.sscene"
MENU_KEYS = ["--key", "10:Escape", "--key", "14:Up", "--key", "18:Return", "--key", "22:Right", "--key", "26:Return"]
# The runs whose picture and boxes nothing reads draw at a quarter of the default size: what they check is the
# document's state, the game's clock and the interactions' texts, which no size changes.
SMALL = ["--size", "320x180"]


# The runs read a settings folder of their own, not the user's; its file keeps the view's native output size, so
# the pictures render at the size asked for.
SETTINGS = tempfile.TemporaryDirectory()
_FILE = os.path.join(SETTINGS.name, "Solvarin Engine", "RuntimeSettings", "Sample_Project.json")
os.makedirs(os.path.dirname(_FILE))
with open(_FILE, "w") as _f:
    _f.write('{"outputResolution": 0}')


def play(demo, project, scene, frames, *args):
    return democheck.run([demo, "play", project, scene, str(frames), *args],
                         env=dict(os.environ, XDG_DATA_HOME=SETTINGS.name))


def lines_with(stdout, prefix):
    return [line for line in stdout.splitlines() if line.startswith(prefix)]


def box_of(stdout, needle):
    line = next((line for line in stdout.splitlines() if needle in line), None)
    return [int(v) for v in line.split()[1:5]] if line else None


def main() -> int:
    demo, project, bare = sys.argv[1], sys.argv[2], sys.argv[3]
    no_crash = sys.argv[4:] == ["--no-crash"]
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        menu_png = os.path.join(folder, "menu.png")
        # The last key lands in frame 26; a few frames more show the main menu settled.
        menu = play(demo, project, MAIN, 30, *MENU_KEYS, "--ui-trace", "--ui-dump", "--size", "1280x720",
                    "--out", menu_png)
        screens = [line for line in lines_with(menu.stdout, "frame ") if " screen " in line]
        if menu.returncode != 0 or screens != ["frame 10 screen Pause", "frame 18 screen ReturnToMenuConfirm",
                                               "frame 26 screen MainMenu"]:
            failures.append(f"menu run: exit {menu.returncode}, screens {screens}, {menu.stderr[-400:]!r}")
        lines = menu.stdout.splitlines()
        for wanted in ("screen 1 MainMenu", "cursor free", "flag SOLVARIN_RUNTIME_FRONTEND 1"):
            if wanted not in lines:
                failures.append(f"menu dump lacks {wanted!r}")
        if not any("#runtime-main-menu" in line for line in lines) or any("#runtime-pause" in line for line in lines):
            failures.append("menu dump: the main menu is not shown or the pause menu still is")
        if not os.path.isfile(menu_png) or read_png_rgba(menu_png)[:2] != (1280, 720):
            failures.append("menu run: no 1280x720 picture")
        if any(line.startswith("frame ") and (" prompt '" in line or " modal '" in line) for line in lines):
            failures.append("with the UI on, play still prints prompt or modal lines")

        resumed = play(demo, project, MAIN, 26, "--key", "10:Escape", "--key", "20:Escape", "--ui-dump", *SMALL)
        tail = resumed.stdout.splitlines()
        for wanted in ("screen 0 None", "cursor captured", "flag SOLVARIN_RUNTIME_CURSOR_FREE unset"):
            if resumed.returncode != 0 or wanted not in tail:
                failures.append(f"resumed run lacks {wanted!r} (exit {resumed.returncode})")

        # A shot after 10 frames comes before the Escape of frame 10, one after 11 frames after it.
        shots = [os.path.join(folder, f"shot{n}.png") for n in (10, 11)]
        shot = play(demo, project, MAIN, 12, "--key", "10:Escape", "--shot", f"10:{shots[0]}", "--shot",
                    f"11:{shots[1]}", "--ui-dump", *SMALL)
        rest, dumps = democheck.split_shots(shot.stdout)
        found = [sorted(dumps), [democheck.lines_with(dumps.get(n, ""), "screen ") for n in (10, 11)],
                 democheck.lines_with(rest, "screen "), [read_png_rgba(p)[:2] for p in shots if os.path.exists(p)]]
        if shot.returncode != 0 or found != [[10, 11], [["screen 0 None"], ["screen 4 Pause"]], ["screen 4 Pause"],
                                             [(320, 180), (320, 180)]]:
            failures.append(f"shots: exit {shot.returncode}, {found}")
        # Laid out without drawing, the same moments give the same dumps, and no picture.
        laid = play(demo, project, MAIN, 12, "--key", "10:Escape", "--layout-only", "--dump-at", "10", "--dump-at",
                    "11", "--ui-dump", *SMALL)
        laid_rest, laid_dumps = democheck.split_shots(laid.stdout, "dump")
        ends = ("screen ", "cursor ", "flag ", "  ")
        if laid.returncode != 0 or laid_dumps != dumps or not dumps.get(10) \
                or democheck.lines_with(laid_rest, *ends) != democheck.lines_with(rest, *ends):
            failures.append(f"layout only: exit {laid.returncode}, dumps at {sorted(laid_dumps)}, "
                            f"{laid.stdout[-600:]!r} against {shot.stdout[-600:]!r}")

        paused_png, plain_png = os.path.join(folder, "paused.png"), os.path.join(folder, "plain.png")
        paused = play(demo, project, MAIN, 15, "--key", "10:Escape", "--out", paused_png, "--ui-dump")
        plain = play(demo, project, MAIN, 15, "--out", plain_png)

        # A click on RESUME, where the paused run's menu shows it: pressed and released in frame 14.
        resume = box_of(paused.stdout, "button#pause-resume")
        if not resume:
            failures.append(f"no RESUME box in {paused.stdout[-600:]!r}")
        else:
            x, y = resume[0] + resume[2] // 2, resume[1] + resume[3] // 2
            clicked = play(demo, project, MAIN, 16, "--key", "10:Escape", "--click", f"14:{x},{y}", "--ui-trace",
                           "--ui-dump")
            screens = [line for line in lines_with(clicked.stdout, "frame ") if " screen " in line]
            if clicked.returncode != 0 or screens != ["frame 10 screen Pause", "frame 14 screen None"]:
                failures.append(f"click on RESUME: exit {clicked.returncode}, {screens}")
        panel = box_of(paused.stdout, "div#pause-panel")
        if paused.returncode != 0 or plain.returncode != 0 or not panel:
            failures.append(f"pause pictures: exits {paused.returncode} {plain.returncode}, panel {panel}")
        else:
            width, height, rows = read_png_rgba(paused_png)
            _, _, plain_rows = read_png_rgba(plain_png)
            centre = slice((width // 2 - 4) * 4, (width // 2 + 4) * 4)
            if rows[height // 2][centre] == plain_rows[height // 2][centre]:
                failures.append("the paused picture's centre is the plain game's")
            x, y, w, h = panel
            light = sum(1 for row in rows[y:y + h] for i in range(x, x + w) if min(row[i * 4:i * 4 + 3]) > 180)
            if light < 50:
                failures.append(f"the pause panel holds {light} text pixels")

        # Game time stands still while the pause menu is open: the Spinner turns 0.75 degrees a frame, in
        # 40, 6 (the menu opens at the end of frame 5) and 20 frames (it closes at the end of frame 25); before
        # Crasher's frame 20 in 19, 6 and 12 frames (closed at the end of frame 12).
        frames, closing, angles = (19, "12", ("14.250", "9.000")) if no_crash else (40, "25", ("30.000", "15.000"))
        for keys, angle in (([], angles[0]), (["--key", "5:Escape"], "4.500"),
                            (["--key", "5:Escape", "--key", closing + ":Escape"], angles[1])):
            spun = play(demo, project, "Scenes/Modules.sscene", frames, "--ui", *keys, *SMALL)
            if spun.returncode != 0 or f"spinner angle {angle}" not in spun.stdout.splitlines():
                failures.append(f"{keys}: exit {spun.returncode}, {lines_with(spun.stdout, 'spinner angle')}")

        shown = play(demo, project, "Scenes/Interactions.sscene", 100, "--ui", "--ui-trace", "--ui-dump", *SMALL)
        lines = shown.stdout.splitlines()
        if shown.returncode != 0 or 'frame 20 #prompt-text "Take the cellar key"' not in lines:
            failures.append(f"interactions: exit {shown.returncode}, {lines_with(shown.stdout, 'frame ')}")
        subtitle = [line for line in lines if "#cinematic-subtitle-text" in line]
        if not subtitle or '"The cellar door swings open"' not in subtitle[-1]:
            failures.append(f"interactions: subtitle {subtitle}")
        for wanted in ("frame 40 hud 'Cellar key'", "frame 80 caption 'The cellar door swings open'", "door open 1"):
            if wanted not in lines:
                failures.append(f"interactions lack {wanted!r}")

        for bad in (["--click", "3:640,10"], ["--size", "0x10"], ["--size", "16385x20"], ["--size", "10x10",
                    "--click", "1:5,10"], ["--click", "3:5"], ["--ui-dump", "--ui-dump"], ["--shot", "5:x.png"],
                    ["--shot", "0:x.png"], ["--shot", "2:"], ["--shot", "2:x.png", "--shot", "2:y.png"],
                    ["--dump-at", "5"], ["--dump-at", "2", "--dump-at", "2"], ["--layout-only", "--layout-only"],
                    ["--layout-only", "--out", "x.png"], ["--layout-only", "--shot", "2:x.png"]):
            result = play(demo, project, MAIN, 5, *bad)
            if result.returncode != 2 or "usage: SolvarinDemo play" not in result.stderr:
                failures.append(f"{bad}: exit {result.returncode}, {result.stderr[-200:]!r}")
        missing = play(demo, bare, "Scenes/Fog.sscene", 3, "--ui")
        if missing.returncode != 1 or "SolvarinDemo: the project has no runtime UI document" not in missing.stderr:
            failures.append(f"--ui without a UI document: exit {missing.returncode}, {missing.stderr[-200:]!r}")
    return democheck.report(failures)


if __name__ == "__main__":
    sys.exit(main())
