#!/usr/bin/env python3
"""Runs `SolvarinDemo ui` on the sample's runtime UI document: `--show` makes a screen visible, `--class`
adds any class, `--lang tr` turns the document's texts Turkish; an unknown element or language is refused.

usage: demo_ui_runtime_check.py <SolvarinDemo> <sample project folder>
"""
import subprocess
import sys


def run(demo, project, *args):
    return subprocess.run([demo, "ui", project, "UI/Runtime.rml", "--size", "1280x720", *args, "--dump"],
                          capture_output=True, text=True, timeout=120)


def line_of(stdout, needle):
    return next((line for line in stdout.splitlines() if needle in line), None)


def main() -> int:
    demo, project = sys.argv[1], sys.argv[2]
    failures = []

    plain = run(demo, project)
    pause = line_of(plain.stdout, "div#runtime-pause")
    if plain.returncode != 0 or not pause or not pause.endswith(" hidden"):
        failures.append(f"without --show the pause screen is not hidden: {pause!r} {plain.stderr}")

    shown = run(demo, project, "--show", "runtime-pause", "--class", "pause-resume:selected")
    pause = line_of(shown.stdout, "div#runtime-pause")
    panel = line_of(shown.stdout, "div#pause-panel")
    resume = line_of(shown.stdout, "button#pause-resume")
    if shown.returncode != 0 or not pause or "visible" not in pause or pause.endswith(" hidden"):
        failures.append(f"--show: {pause!r} {shown.stderr}")
    if not panel or panel.split()[3:5] == ["0", "0"]:
        failures.append(f"the pause panel has no box: {panel!r}")
    if not resume or ".selected" not in resume or not resume.endswith('"RESUME"'):
        failures.append(f"--class / English text: {resume!r}")

    turkish = run(demo, project, "--show", "runtime-pause", "--lang", "tr")
    resume = line_of(turkish.stdout, "button#pause-resume")
    if turkish.returncode != 0 or not resume or not resume.endswith('"DEVAM ET"'):
        failures.append(f"--lang tr: {resume!r} {turkish.stderr}")

    missing = run(demo, project, "--show", "no-such-screen")
    if missing.returncode != 1 or missing.stdout or "no element no-such-screen" not in missing.stderr:
        failures.append(f"unknown element: exit {missing.returncode}, {missing.stderr!r}")
    for bad in (["--lang", "de"], ["--class", "pause-resume"], ["--class", ":x"], ["--lang", "tr", "--lang", "en"]):
        result = run(demo, project, *bad)
        if result.returncode != 2 or "usage: SolvarinDemo ui" not in result.stderr or result.stdout:
            failures.append(f"{bad}: exit {result.returncode}, {result.stderr!r}")

    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
