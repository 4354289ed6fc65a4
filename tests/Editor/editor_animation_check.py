#!/usr/bin/env python3
"""Runs the editor's animation views from the outside (offscreen) on the sample's Inspectors scene: the
Animation section of "Arm (1)", the State Graph page with Hero's animator and the Clips page on "Wave" each
make a 1280 x 800 picture, the graph picture shows a state box where the first box belongs, the Clips picture
shows the preview picture and Wave's two markers, and an unknown page is refused.

usage: editor_animation_check.py <SolvarinEngine> <sample project folder>
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Support"))
from png_rgba import read_png_rows  # noqa: E402


def read_png(path):
    """(width, height, rows of RGB tuples) of an 8-bit RGB or RGBA PNG without interlacing."""
    width, height, colour, rows = read_png_rows(path)
    channels = 4 if colour == 6 else 3
    return width, height, [list(zip(row[0::channels], row[1::channels], row[2::channels])) for row in rows]


def main() -> int:
    engine, sample = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", SOLVARIN_EDITOR_EPHEMERAL="1",
               SOLVARIN_DISABLE_EDITOR_AUTOSAVE="1")
    failures = []

    def run(*arguments):
        # The timeout only guards against a hang; every run ends by itself.
        return subprocess.run([engine, "--project", sample, "--scene", "Scenes/Inspectors.sscene", *arguments],
                              capture_output=True, text=True, timeout=300, env=env)

    with tempfile.TemporaryDirectory() as work:
        section = os.path.join(work, "animation.png")
        result = run("--select", "Arm (1)", "--expand", "animation", "--screenshot", section, "--quit-after-frames", "30")
        picture = read_png(section) if os.path.exists(section) else None
        if result.returncode != 0 or not picture or picture[:2] != (1280, 800):
            failures.append(f"animation section: exit {result.returncode}: {result.stderr[-400:]}")

        graph = os.path.join(work, "graph.png")
        result = run("--select", "Arm (1)", "--document", "animation", "--animation-page", "graph",
                     "--screenshot", graph, "--quit-after-frames", "30")
        picture = read_png(graph) if os.path.exists(graph) else None
        if result.returncode != 0 or not picture or picture[:2] != (1280, 800):
            failures.append(f"graph page: exit {result.returncode}: {result.stderr[-400:]}")
        else:
            # The first state's box (teal over the card) left of its title, where the grid puts state 0.
            box = [picture[2][y][x] for y in range(370, 380) for x in range(420, 440)]
            if not all(g > r + 10 and b > r + 10 for r, g, b in box):
                failures.append(f"graph page: no state box at the first grid cell, saw {box[0]}")

        clips = os.path.join(work, "clips.png")
        result = run("--select", "Arm (1)", "--document", "animation", "--animation-page", "clips",
                     "--animation-clip", "Wave", "--screenshot", clips, "--quit-after-frames", "60")
        picture = read_png(clips) if os.path.exists(clips) else None
        if result.returncode != 0 or not picture or picture[:2] != (1280, 800):
            failures.append(f"clips page: exit {result.returncode}: {result.stderr[-400:]}")
        else:
            # The engine's preview picture (its sky) under the "Preview" caption, where the page is black
            # until the first picture arrives.
            band = [picture[2][y][x] for y in range(310, 330) for x in range(520, 1240, 8)]
            if not any(min(p) > 90 for p in band):
                failures.append(f"clips page: no preview picture, saw {max(band)}")
            # The two markers' orange dots on the marker lane (Step at 0.2, Blip at 0.5), right of the playhead at 0.
            lane = picture[2][560]
            dots = [x for x in range(530, 1250) if lane[x][0] > 180 and 80 < lane[x][1] < 170 and lane[x][2] < 80]
            groups = [x for i, x in enumerate(dots) if i == 0 or x - dots[i - 1] > 3]
            if len(groups) != 2:
                failures.append(f"clips page: {len(groups)} markers on the strip, expected 2")

        result = run("--animation-page", "walk", "--quit-after-frames", "1")
        if result.returncode != 1 or "Unknown animation page: walk" not in result.stderr:
            failures.append(f"unknown page: exit {result.returncode}, stderr {result.stderr[-400:]!r}")

    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
