#!/usr/bin/env python3
"""The render command on the sample's volume scene with --volume-stats: each frame line is followed by its
volume line, the last one draws the plume with nothing pending, and the picture holds a warm plume.

Usage: demo_render_volume_check.py <SolvarinDemo> <project folder>
"""
import os
import re
import sys
import tempfile

import democheck

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Support"))
from png_rgba import read_png_rgba  # noqa: E402

VOLUME = re.compile(r"frame (\d+) volumes visible (\d+) drawn (\d+) pending (\d+) residentBytes (\d+) "
                    r"uploadedBytes (\d+)")


def main():
    demo, project = sys.argv[1], sys.argv[2]
    frames = 12
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "vol.png")
        result = democheck.run(
            [demo, "render", project, "Scenes/Volume.sscene", "--size", "160x90", "--frames", str(frames),
             "--volume-stats", "--out", out], timeout=300)
        if result.returncode != 0:
            print(result.stdout, result.stderr, sep="\n")
            return 1
        lines = result.stdout.splitlines()
        volume = [(i, VOLUME.fullmatch(line)) for i, line in enumerate(lines) if " volumes " in line]
        if len(volume) != frames or not all(match for _, match in volume):
            print("expected one volume line per frame:", result.stdout, sep="\n")
            return 1
        for n, (i, match) in enumerate(volume):
            if int(match.group(1)) != n or not lines[i - 1].startswith("frame %d cpu=" % n):
                print("volume line %d does not follow its frame line:" % n, result.stdout, sep="\n")
                return 1
        last = volume[-1][1]
        if (last.group(2), last.group(3), last.group(4)) != ("1", "1", "0") or int(last.group(5)) <= 0:
            print("the last frame should draw the plume with nothing pending:", lines[volume[-1][0]])
            return 1
        if sum(int(match.group(6)) for _, match in volume) <= 0:
            print("no frame was streamed:", result.stdout, sep="\n")
            return 1
        width, height, rows = read_png_rgba(out)
        # The flame at the plume's foot: warm pixels (red well above blue) near the middle column.
        warm = 0
        for y in range(height // 3, height):
            row = rows[y]
            for x in range(width * 2 // 5, width * 3 // 5):
                r, b = row[4 * x], row[4 * x + 2]
                warm += r > b + 60
        if warm < 10:
            print("no warm plume in the picture (%d warm pixels)" % warm)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
