#!/usr/bin/env python3
"""Runs `SolvarinDemo ui` on the sample's runtime UI document: `--show` makes a screen visible, `--class`
adds any class, `--lang tr` turns the document's texts Turkish; an unknown element or language is refused.

usage: demo_ui_runtime_check.py <SolvarinDemo> <sample project folder>
"""
import os
import sys
import tempfile

import democheck

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Support"))
from png_rgba import read_png_rgba  # noqa: E402


def run(demo, project, *args):
    return democheck.run([demo, "ui", project, "UI/Runtime.rml", "--size", "1280x720", *args, "--dump"],
                         timeout=120)


def box_pixels(rows, box):
    x, y, w, h = box
    for row in rows[y:y + h]:
        for i in range(x, x + w):
            yield tuple(row[i * 4:i * 4 + 4])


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

    with tempfile.TemporaryDirectory() as folder:
        png = os.path.join(folder, "pause.png")
        drawn = run(demo, project, "--show", "runtime-pause", "--class", "pause-resume:selected", "--out", png,
                    "--memory")
        resume = line_of(drawn.stdout, "button#pause-resume")
        if drawn.returncode != 0 or "[RuntimeUI] RmlUi initialized" not in drawn.stdout:
            failures.append(f"--out: exit {drawn.returncode}, {drawn.stderr!r}")
        elif "dp-ratio 0.750000" not in drawn.stdout or not resume or ".selected" not in resume:
            failures.append(f"--out: the frame's layout or --class: {resume!r}")
        elif "runtime_ui/textures 'UI white'" not in drawn.stdout or '"live_textures":' not in drawn.stdout:
            failures.append(f"--memory: {drawn.stdout!r}")
        else:
            panel = line_of(drawn.stdout, "div#pause-panel") or line_of(shown.stdout, "div#pause-panel")
            box = [int(v) for v in panel.split()[1:5]]
            width, height, rows = read_png_rgba(png)
            pixels = list(box_pixels(rows, box))
            corner = tuple(rows[2][8:12])
            if (width, height) != (1280, 720) or corner != (20, 20, 24, 255):
                failures.append(f"target {width}x{height}, background {corner}")
            if not any(p[:3] != (20, 20, 24) for p in pixels):
                failures.append("the pause panel holds only background pixels")
            if not any(min(p[0], p[1], p[2]) > 190 for p in pixels):
                failures.append("the pause panel holds no text-coloured pixels")
        # The engine's UI takes the language switch and refuses unknown elements as the layout run does.
        translated = run(demo, project, "--show", "runtime-pause", "--lang", "tr", "--out", png)
        resume = line_of(translated.stdout, "button#pause-resume")
        if translated.returncode != 0 or not resume or not resume.endswith('"DEVAM ET"'):
            failures.append(f"--out --lang tr: {resume!r} {translated.stderr!r}")
        unshown = os.path.join(folder, "unshown.png")
        missing = run(demo, project, "--show", "no-such-screen", "--out", unshown)
        if missing.returncode != 1 or missing.stderr.strip() != "SolvarinDemo: the document has no element " \
                "no-such-screen" or os.path.exists(unshown):
            failures.append(f"--out, unknown element: exit {missing.returncode}, {missing.stderr!r}")
        # A folder that does not exist is not made: one line, exit 1, nothing written.
        nowhere = os.path.join(folder, "no-such-folder", "pause.png")
        refused = run(demo, project, "--show", "runtime-pause", "--out", nowhere)
        if refused.returncode != 1 or refused.stderr.splitlines() != [
                f"SolvarinDemo: cannot write {nowhere}: no folder {os.path.dirname(nowhere)}"] \
                or os.path.exists(os.path.dirname(nowhere)):
            failures.append(f"--out in a missing folder: exit {refused.returncode}, {refused.stderr!r}")
        blocked = os.path.join(folder, "file")
        open(blocked, "w").close()
        unwritable = os.path.join(blocked, "pause.png")
        failed = run(demo, project, "--show", "runtime-pause", "--out", unwritable)
        if failed.returncode != 1 or len(failed.stderr.splitlines()) != 1 or os.path.exists(unwritable) \
                or sorted(os.listdir(folder)) != ["file", "pause.png"]:
            failures.append(f"unwritable --out: exit {failed.returncode}, {failed.stderr!r}, {os.listdir(folder)}")

    return democheck.report(failures)


if __name__ == "__main__":
    sys.exit(main())
