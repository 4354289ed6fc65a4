#!/usr/bin/env python3
"""Runs `SolvarinDemo play` with its runtime UI on the sample project and a fresh settings folder: the pause
menu opens the settings screen, Right steps the output resolution, the settings file is written and read back
by the next run, Escape returns to the pause menu, a stored Turkish language translates the pause menu, and a
broken settings file is ignored aloud.

usage: demo_play_settings_check.py <SolvarinDemo> <sample project folder> <scratch folder>
"""
import json
import os
import shutil
import sys

import democheck

MAIN = "Scenes/Main.sscene"
OPEN_KEYS = ["--key", "10:Escape", "--key", "14:Down", "--key", "18:Return"]
# Small views keep the runs cheap: the chosen output resolution scales the rendered size at most twofold.
SIZE = ["--size", "320x180"]


def play(demo, project, data, frames, *args):
    env = dict(os.environ, XDG_DATA_HOME=data)
    return democheck.run([demo, "play", project, MAIN, str(frames), *args, *SIZE], env=env)


def fresh(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    return folder


def dump_line(lines, needle):
    return next((line for line in lines if needle in line), "")


def main() -> int:
    demo, project, scratch = sys.argv[1], sys.argv[2], sys.argv[3]
    failures = []
    data = fresh(os.path.join(scratch, "data"))
    settings = os.path.join(data, "Solvarin Engine", "RuntimeSettings", "Sample_Project.json")

    opened = play(demo, project, data, 40, *OPEN_KEYS, "--key", "26:Right", "--ui-trace", "--ui-dump")
    lines = opened.stdout.splitlines()
    screens = [line for line in lines if line.startswith("frame ") and " screen " in line]
    if opened.returncode != 0 or screens != ["frame 10 screen Pause", "frame 18 screen Settings"]:
        failures.append(f"settings run: exit {opened.returncode}, screens {screens}, {opened.stderr[-400:]!r}")
    for wanted in ("screen 3 Settings", "cursor free"):
        if wanted not in lines:
            failures.append(f"settings dump lacks {wanted!r}")
    if not dump_line(lines, "#runtime-settings"):
        failures.append("settings dump has no #runtime-settings line")
    if '"RETURN TO PAUSE MENU"' not in dump_line(lines, "#settings-controls"):
        failures.append(f"#settings-controls: {dump_line(lines, '#settings-controls')!r}")
    if '"2560 \u00d7 1440"' not in dump_line(lines, "#settings-resolution-value"):
        failures.append(f"#settings-resolution-value: {dump_line(lines, '#settings-resolution-value')!r}")
    try:
        with open(settings, "rb") as f:
            raw = f.read()
        stored = json.loads(raw)
        if stored.get("outputResolution") != 2 or stored.get("version") != 5 or raw.endswith(b"\n"):
            failures.append(f"settings file: {raw[-60:]!r}")
    except (OSError, ValueError) as e:
        failures.append(f"settings file: {e}")

    # The next run only reads the file back.
    again = play(demo, project, data, 19, *OPEN_KEYS, "--ui-dump")
    if again.returncode != 0 or '"2560 \u00d7 1440"' not in dump_line(again.stdout.splitlines(),
                                                                     "#settings-resolution-value"):
        failures.append(f"read back: exit {again.returncode}, "
                        f"{dump_line(again.stdout.splitlines(), '#settings-resolution-value')!r}")

    back = play(demo, project, data, 31, *OPEN_KEYS, "--key", "26:Right", "--key", "30:Escape", "--ui-trace",
                "--ui-dump")
    lines = back.stdout.splitlines()
    if back.returncode != 0 or "frame 30 screen Pause" not in lines or "screen 4 Pause" not in lines:
        failures.append(f"escape from the settings: exit {back.returncode}, {lines[-3:]}")
    if ".selected" not in dump_line(lines, "#pause-settings"):
        failures.append(f"#pause-settings not selected: {dump_line(lines, '#pause-settings')!r}")

    turkish = fresh(os.path.join(scratch, "turkish"))
    os.makedirs(os.path.dirname(settings.replace(data, turkish)))
    with open(settings.replace(data, turkish), "w") as f:
        f.write('{"accessibility": {"language": "tr"}}')
    translated = play(demo, project, turkish, 11, "--key", "10:Escape", "--ui-dump")
    if translated.returncode != 0 or '"DEVAM ET"' not in dump_line(translated.stdout.splitlines(), "#pause-resume"):
        failures.append(f"turkish: exit {translated.returncode}, "
                        f"{dump_line(translated.stdout.splitlines(), '#pause-resume')!r}")

    with open(settings.replace(data, turkish), "w") as f:
        f.write("[1, 2]")
    broken = play(demo, project, turkish, 2, "--ui")
    if broken.returncode != 0 or "[RuntimeUI] Ignoring invalid runtime settings: " not in broken.stderr:
        failures.append(f"broken file: exit {broken.returncode}, {broken.stderr[-300:]!r}")
    return democheck.report(failures)


if __name__ == "__main__":
    sys.exit(main())
