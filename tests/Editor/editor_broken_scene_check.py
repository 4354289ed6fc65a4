#!/usr/bin/env python3
"""Opens a copy of the sample whose Scenes/Main.sscene is cut short, in the editor window offscreen: the run
ends within its frames, the console line and the hub's standard error give the reader's line and column,
the broken file is left as it was, and the screenshot is written (the console is the dock's front page). A
copy without Assets/Textures/Checker.png opened on Scenes/Lighting.sscene tells the console of the crate's
missing albedo texture, also when the copy's import cache holds a cooked copy of it.

usage: editor_broken_scene_check.py <SolvarinEngine> <sample project folder>
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Support"))
import sample_tree  # noqa: E402


def main() -> int:
    engine, sample = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", SOLVARIN_EDITOR_VERBOSE="1", SOLVARIN_EDITOR_EPHEMERAL="1",
               SOLVARIN_DISABLE_EDITOR_AUTOSAVE="1")
    failures = []
    with tempfile.TemporaryDirectory() as work:
        project = os.path.join(work, "Broken")
        sample_tree.copy_sample(sample, project)
        scene = os.path.join(project, "Scenes", "Main.sscene")
        with open(scene, "rb") as f:
            text = f.read()
        cut = text[: len(text) // 2]
        with open(scene, "wb") as f:
            f.write(cut)
        # The line and column where the reader stops: the end of the cut text.
        line = cut.count(b"\n") + 1
        shot = os.path.join(work, "out.png")
        result = subprocess.run([engine, "--project", project, "--screenshot", shot, "--quit-after-frames", "30"],
                                capture_output=True, text=True, timeout=300, env=env)
        if result.returncode != 0:
            failures.append(f"exit {result.returncode}: {result.stderr[-400:]}")
        reason = re.search(r"^\[Editor\] Failed to load scene: Main\.sscene: Scene file .*Main\.sscene is not valid "
                           r"JSON: parse error at line (\d+), column (\d+): ", result.stdout, re.M)
        if not reason:
            failures.append("no console line with the reader's reason:\n" + result.stdout[-1500:])
        elif int(reason.group(1)) != line:
            failures.append(f"the reason names line {reason.group(1)}, the text ends on line {line}")
        if "[Editor] Loaded scene: Main.sscene" in result.stdout:
            failures.append("the broken scene counts as loaded")
        with open(scene, "rb") as f:
            if f.read() != cut:
                failures.append("the broken scene file was changed")
        if not os.path.exists(shot):
            failures.append(f"no screenshot at {shot}")
        else:
            with open(shot, "rb") as f:
                header = f.read(24)
            if header[:8] != b"\x89PNG\r\n\x1a\n" or struct.unpack(">II", header[16:24]) != (1280, 800):
                failures.append("the screenshot is no 1280 x 800 PNG")
            keep = os.environ.get("SOLVARIN_KEEP_SHOT")
            if keep:
                shutil.copy(shot, keep)
        # Without an import cache the gap is drawn; with one that holds the crate's texture (an earlier open
        # fills it) the cached copy is drawn, and the console says the source is gone either way.
        for cached in (False, True):
            project = os.path.join(work, "CachedChecker" if cached else "NoChecker")
            sample_tree.copy_sample(sample, project)
            lighting = [engine, "--project", project, "--scene", "Scenes/Lighting.sscene", "--screenshot",
                        os.path.join(work, "missing.png"), "--quit-after-frames", "30"]
            if cached:
                subprocess.run(lighting, capture_output=True, text=True, timeout=300, env=env)
                cache = os.path.join(project, "Library", "ImportCache")
                if not os.path.isdir(cache) or not any(name.endswith(".ktx2") for name in os.listdir(cache)):
                    failures.append("the first open filled no import cache")
            gone = os.path.join(project, "Assets", "Textures", "Checker.png")
            os.remove(gone)
            result = subprocess.run(lighting, capture_output=True, text=True, timeout=300, env=env)
            told = f'[Editor] [Material] Material "Crate Wood": the albedo texture file is missing: {gone}'
            if cached:
                told += " (its cached copy is drawn)"
            if result.returncode != 0 or told not in result.stdout.splitlines():
                failures.append(f"missing texture: exit {result.returncode}, no console line {told!r}:\n"
                                + result.stdout[-1500:])
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
