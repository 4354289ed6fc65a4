#!/usr/bin/env python3
"""The demo's render command with the temporal upscaler and with ambient occlusion: frame lines at half the
render size, an image close to the native one, and occlusion along the platform's base.

Usage: demo_upscale_check.py <SolvarinDemo> <project folder>
"""
import os
import sys
import tempfile

import democheck

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_render_check import pixel_mean, read_png_rgba, run  # noqa: E402


def mean_difference(first, second):
    """Mean absolute difference per colour channel of two equally sized images."""
    (width, height, a), (_, _, b) = first, second
    total = sum(abs(a[y][i] - b[y][i]) for y in range(height) for i in range(4 * width) if i % 4 != 3)
    return total / (width * height * 3)


def main():
    demo, project = sys.argv[1], sys.argv[2]
    failures = democheck.Failures()
    check = failures.check

    with tempfile.TemporaryDirectory() as folder:
        render = lambda name, *settings: (os.path.join(folder, name), run(
            demo, project, "Scenes/Main.sscene", "--size", "640x360", "--frames", "8", "--out",
            os.path.join(folder, name), *settings))
        native, result = render("native.png")
        check(result.returncode == 0, f"native exit {result.returncode}: {result.stderr}")
        upscaled, result = render("up.png", "--setting", "quality.renderScale=0.5", "--setting", "quality.upscaler=1")
        check(result.returncode == 0, f"upscaled exit {result.returncode}: {result.stderr}")
        frames = democheck.lines_with(result.stdout, "frame ")
        # The first frame upscales too, starting its history over.
        check(len(frames) == 8 and all(" render=320x180 output=640x360 upscaled=1 " in line for line in frames),
              f"upscaled frame lines: {frames}")
        occluded, result = render("ssao.png", "--setting", "postProcess.ssao=true")
        check(result.returncode == 0, f"ssao exit {result.returncode}: {result.stderr}")
        if all(os.path.exists(p) for p in (native, upscaled, occluded)):
            images = {p: read_png_rgba(p) for p in (native, upscaled, occluded)}
            difference = mean_difference(images[native], images[upscaled])
            check(difference <= 4.0, f"upscaled differs from native by {difference:.2f} per channel")
            level = lambda image, fx, fy: sum(pixel_mean(image[2], image[0], image[1], fx, fy)) / 3
            for path, darker in ((occluded, True), (native, False)):
                base, away = level(images[path], 0.45, 0.60), level(images[path], 0.38, 0.63)
                if darker:
                    check(base <= 0.95 * away, f"occlusion at the platform's base {base:.1f} vs ground {away:.1f}")
                else:
                    check(abs(base - away) <= 0.05 * away, f"without occlusion base {base:.1f}, ground {away:.1f}")

    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
