#!/usr/bin/env python3
"""Runs the editor window from the outside (offscreen): the sample project opens and its lines are echoed,
the screenshot is a 1280 x 800 PNG, Build & Bake can be the front document, a waiting recovery copy does not
stop a scripted run, and bad options are refused.

usage: editor_app_check.py <SolvarinEngine> <sample project folder>
"""
import os
import struct
import subprocess
import sys
import tempfile


def png_size(path):
    with open(path, "rb") as f:
        header = f.read(24)
    if header[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return struct.unpack(">II", header[16:24])


def main() -> int:
    engine, sample = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", SOLVARIN_EDITOR_VERBOSE="1", SOLVARIN_EDITOR_EPHEMERAL="1",
               SOLVARIN_DISABLE_EDITOR_AUTOSAVE="1")
    failures = []

    def run(*arguments, cwd=None):
        # The timeout only guards against a hang; every run ends by itself.
        return subprocess.run([engine, *arguments], capture_output=True, text=True, timeout=300, env=env, cwd=cwd)

    with tempfile.TemporaryDirectory() as work:
        shot = os.path.join(work, "editor.png")
        result = run("--project", sample, "--screenshot", shot, "--quit-after-frames", "30")
        lines = result.stdout.splitlines()
        opened = "[Editor] Project opened: Sample Project"
        loaded = "[Editor] Loaded scene: Main.sscene"
        if result.returncode != 0:
            failures.append(f"screenshot run: exit {result.returncode}: {result.stderr[-400:]}")
        if opened not in lines or loaded not in lines or lines.index(opened) > lines.index(loaded):
            failures.append("screenshot run: the project and scene lines are missing or out of order")
        if not os.path.exists(shot) or png_size(shot) != (1280, 800):
            failures.append(f"screenshot run: {shot} is no 1280 x 800 PNG")
        if [name for name in os.listdir(work) if name != "editor.png"]:
            failures.append(f"screenshot run: leftovers {os.listdir(work)}")

        # A relative project path resolves against the working folder.
        build_shot = os.path.join(work, "build.png")
        result = run("--project", os.path.relpath(sample, work), "--document", "build", "--screenshot", build_shot,
                     "--quit-after-frames", "5", cwd=work)
        if result.returncode != 0 or png_size(build_shot) != (1280, 800) or opened not in result.stdout:
            failures.append(f"build document: exit {result.returncode}: {result.stderr[-400:]}")

        result = run("--document", "nowhere", "--quit-after-frames", "1")
        if result.returncode != 0 or "Unknown document: nowhere" not in result.stderr:
            failures.append(f"unknown document: exit {result.returncode}, stderr {result.stderr[-400:]!r}")

        unwritable = os.path.join(work, "missing", "folder", "shot.png")
        result = run("--screenshot", unwritable, "--quit-after-frames", "1")
        if result.returncode != 1 or f"Screenshot could not be written: {unwritable}" not in result.stderr:
            failures.append(f"unwritable screenshot: exit {result.returncode}, stderr {result.stderr[-400:]!r}")

        # A project that does not exist leaves the hub open and says so on standard error.
        nowhere = os.path.join(work, "NoSuchProject")
        result = run("--project", nowhere, "--quit-after-frames", "5")
        if result.returncode != 0 or f"SolvarinEngine: Project not found: {nowhere}" not in result.stderr:
            failures.append(f"missing project: exit {result.returncode}, stderr {result.stderr[-400:]!r}")

        # A newer recovery copy does not stop a scripted run: one line says it is kept, the saved scene opens.
        recovered = os.path.join(work, "Recovered")
        os.makedirs(os.path.join(recovered, "Scenes"))
        with open(os.path.join(recovered, "Project.sproj"), "w") as f:
            f.write('{"name": "Recovered", "startupScene": "Scenes/Main.sscene"}\n')
        scene = os.path.join(recovered, "Scenes", "Main.sscene")
        with open(scene, "w") as f:
            f.write('{"version": 1, "name": "Main", "entities": [{"uuid": "00000000000000b1", "name": "Lamp"}]}\n')
        autosaves = os.path.join(recovered, ".solvarin", "Autosaves")
        os.makedirs(autosaves)
        autosave = os.path.join(autosaves, "Main.sscene.autosave.sscene")
        with open(autosave, "w") as f:
            f.write('{"version": 1, "name": "Main", "entities": [{"uuid": "00000000000000a1", "name": "Edited"}]}\n')
        with open(autosave + ".source", "w") as f:
            f.write(scene)
        os.utime(scene, (1000, 1000))
        os.utime(autosave, (2000, 2000))
        notice = (f"SolvarinEngine: Recovery copy kept: {autosave} holds newer edits of Main.sscene; "
                  "opening the saved scene")
        for options in (["--quit-after-frames", "5"], ["--screenshot", os.path.join(work, "recovered.png")],
                        ["--select", "Lamp", "--quit-after-frames", "5"]):
            try:
                result = run("--project", recovered, *options)
            except subprocess.TimeoutExpired:
                failures.append(f"recovery copy {options}: the run hung at the recovery offer")
                continue
            lines = result.stdout.splitlines()
            if (result.returncode != 0 or result.stderr.splitlines().count(notice) != 1
                    or "[Editor] Loaded scene: Main.sscene" not in lines):
                failures.append(f"recovery copy {options}: exit {result.returncode}, stderr {result.stderr[-600:]!r}")
            if not os.path.exists(autosave):
                failures.append(f"recovery copy {options}: the copy is gone")

        result = run("--quit-after-frames", "many")
        if result.returncode != 2 or "--quit-after-frames" not in result.stderr:
            failures.append(f"bad frame count: exit {result.returncode}, stderr {result.stderr!r}")
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
