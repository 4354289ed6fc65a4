#!/usr/bin/env python3
"""Runs the editor window from the outside (offscreen): the sample project opens and its lines are echoed,
the screenshot is a 1280 x 800 PNG, Build & Bake can be the front document, and bad options are refused.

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

        result = run("--quit-after-frames", "many")
        if result.returncode != 2 or "--quit-after-frames" not in result.stderr:
            failures.append(f"bad frame count: exit {result.returncode}, stderr {result.stderr!r}")
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
