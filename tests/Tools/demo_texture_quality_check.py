#!/usr/bin/env python3
"""The render command with a texture quality setting: the loader reports the new tier once.

Usage: demo_texture_quality_check.py <SolvarinDemo> <project folder>
"""
import os
import re
import sys
import tempfile

import democheck


def main():
    demo, project = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "f.png")
        result = democheck.run(
            [demo, "render", project, "Scenes/Main.sscene", "--size", "320x180", "--frames", "3", "--out", out,
             "--setting", "quality.textureQuality=0"], timeout=300)
        if result.returncode != 0:
            print(result.stdout, result.stderr, sep="\n")
            return 1
        lines = democheck.lines_with(result.stderr, "[TextureQuality] ")
        if len(lines) != 1 or not re.fullmatch(r"\[TextureQuality\] tier=0 maxDimension=1024 queued=\d+", lines[0]):
            print("expected one tier line, got:", lines, result.stderr, sep="\n")
            return 1
        if not os.path.isfile(out):
            print("no picture written")
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
