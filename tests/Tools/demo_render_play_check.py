#!/usr/bin/env python3
"""Runs `SolvarinDemo render --play` on the sample's module scene: play mode starts before the first frame, so
the module components start and update (the Probe's lines, Faulty's fault from its tenth update) beside the frame
lines, and the picture is written. Without `--play` the scene renders in edit mode and no module line appears.

usage: demo_render_play_check.py <SolvarinDemo> <sample project folder>
"""
import os
import sys
import tempfile

import democheck

SCENE = "Scenes/Modules.sscene"
FRAMES = 10  # Faulty throws in its tenth update
PROBE = "[GameModule] Probe: time delta 0.017 scale 1.000 paused 0"
FAULTY = "[GameModule] SampleGame.Faulty: Update callback threw"


def render(demo, project, out, *flags):
    return democheck.run([demo, "render", project, SCENE, "--size", "64x64", "--frames", str(FRAMES), "--out", out,
                          *flags])


def frame_lines(stdout):
    return democheck.lines_with(stdout, "frame ")


def main() -> int:
    demo, project = sys.argv[1], os.path.abspath(sys.argv[2])
    failures = []
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "played.png")
        played = render(demo, project, out, "--play")
        if played.returncode != 0:
            failures.append(f"--play: exit {played.returncode}, {played.stderr[-600:]!r}")
        if played.stdout.splitlines().count(PROBE) != 1:
            failures.append(f"--play: the Probe's line not once in {played.stdout[-800:]!r}")
        if FAULTY not in played.stderr.splitlines():
            failures.append(f"--play: no fault line from Faulty's tenth update in {played.stderr[-600:]!r}")
        if len(frame_lines(played.stdout)) != FRAMES:
            failures.append(f"--play: {len(frame_lines(played.stdout))} frame lines")
        if not os.path.isfile(out) or f"wrote {out} 64x64" not in played.stdout:
            failures.append("--play: no picture written")

        edited = render(demo, project, os.path.join(work, "edited.png"))
        if edited.returncode != 0:
            failures.append(f"edit mode: exit {edited.returncode}, {edited.stderr[-600:]!r}")
        module = democheck.lines_with(edited.stdout + edited.stderr, "[GameModule] ")
        if module:
            failures.append(f"edit mode: module lines {module!r}")
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
