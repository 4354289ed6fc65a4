#!/usr/bin/env python3
"""The demo's render command: per-frame lines, the written PNG, and its answers to bad input.

Usage: demo_render_check.py <SolvarinDemo> <project folder>
"""
import json
import os
import re
import struct
import sys
import tempfile

import democheck

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Support"))
from png_rgba import read_png_rgba  # noqa: E402

FRAME_LINE = re.compile(
    r"^frame (\d+) cpu=[0-9.]+ gpu=[0-9.]+ acquire=[0-9.]+ wait=[0-9.]+ draws=\d+ triangles=\d+ "
    r"render=(\d+)x(\d+) output=(\d+)x(\d+) upscaled=[01] lights=(\d+) shadowDraws=\d+ cascades=\d+/\d+"
    r"(?: \w+=\S+)*$")


def brightness(row, width):
    """Mean of R, G and B over one row."""
    return sum(row[4 * x] + row[4 * x + 1] + row[4 * x + 2] for x in range(width)) / (3 * width)


def check_sky(rows, width, check):
    """The procedural sky fills the top of the game view: blue dominates at the top edge, and the sky just
    above the horizon (the last row before the ground's sharp drop in brightness) is lighter."""
    top = rows[0]
    check(all(top[4 * x + 2] > top[4 * x] for x in range(width)), "top edge is not blue-dominated (B > R)")
    levels = [brightness(row, width) for row in rows]
    horizon = next((y for y in range(1, len(levels)) if levels[y] < levels[y - 1] * 0.5), None)
    check(horizon is not None and horizon > 1, f"no horizon below the sky: {levels}")
    if horizon is not None and horizon > 1:
        check(levels[horizon - 1] > levels[0], f"sky above the horizon not lighter than the top: {levels}")


def pixel_mean(rows, width, height, fx, fy, radius=2):
    """Mean (R, G, B) of the pixels within `radius` of the point at fractions (fx, fy) of the image."""
    cx, cy = int(fx * width), int(fy * height)
    total, count = [0, 0, 0], 0
    for y in range(max(cy - radius, 0), min(cy + radius + 1, height)):
        for x in range(max(cx - radius, 0), min(cx + radius + 1, width)):
            for c in range(3):
                total[c] += rows[y][4 * x + c]
            count += 1
    return [t / count for t in total]


def project_to_depth(position, target, point, fov, aspect):
    """Screen fractions and distance in front of a camera at `position` looking at `target` of `point`."""
    import math
    sub = lambda a, b: [a[i] - b[i] for i in range(3)]
    dot = lambda a, b: sum(a[i] * b[i] for i in range(3))
    cross = lambda a, b: [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]
    norm = lambda a: [v / math.sqrt(dot(a, a)) for v in a]
    forward = norm(sub(target, position))
    right = norm(cross(forward, [0, 1, 0]))
    up = cross(right, forward)
    d = sub(point, position)
    depth = dot(d, forward)
    t = math.tan(fov / 2)
    x = dot(d, right) / (depth * t * aspect)
    y = dot(d, up) / (depth * t)
    return (x * 0.5 + 0.5, 0.5 - y * 0.5), depth


def check_lit_scene(demo, project, folder, check):
    """The sample scene lit at 14:00: the platform's faces in sun order, both crates, the ground below the
    horizon, at least three draws (the two crates share one instanced batch), and the captured depth of the
    platform's top centre."""
    lit = os.path.join(folder, "lit.png")
    capture = os.path.join(folder, "lit.capture")
    result = run(demo, project, "Scenes/Main.sscene", "--size", "640x360", "--out", lit, "--capture-out", capture)
    check(result.returncode == 0, f"lit render exit {result.returncode}: {result.stderr}")
    frames = [FRAME_LINE.match(line) for line in result.stdout.splitlines() if line.startswith("frame ")]
    draws = [int(re.search(r"draws=(\d+)", line).group(1)) for line in result.stdout.splitlines()
             if line.startswith("frame ")]
    check(len(frames) == 1 and all(frames), f"lit frame lines: {result.stdout!r}")
    check(draws and min(draws) >= 3, f"draws {draws} (platform, the two crates in one batch, the ground)")
    if not os.path.exists(lit):
        return
    width, height, rows = read_png_rgba(lit)
    at = lambda fx, fy: pixel_mean(rows, width, height, fx, fy)
    level = lambda rgb: sum(rgb) / 3
    top, minus_x, plus_z = at(0.50, 0.41), at(0.45, 0.51), at(0.525, 0.53)
    check(level(top) > level(minus_x) > level(plus_z),
          f"platform faces top {top}, -x {minus_x}, +z {plus_z} not in sun order")
    for name, point in (("first crate", (0.46, 0.30)), ("second crate", (0.54, 0.29))):
        rgb = at(*point)
        check(rgb[0] > rgb[2] + 15, f"{name} at {point} is not wood-coloured: {rgb}")
    for point in ((0.15, 0.85), (0.85, 0.9)):
        rgb = at(*point)
        check(abs(rgb[0] - rgb[2]) < 25 and level(rgb) > 40, f"ground at {point} not drawn: {rgb}")
    check(at(0.5, 0.02)[2] > at(0.5, 0.02)[0], "sky above the horizon")
    luminance = lambda rgb: 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2]
    shadowed, lit_left, lit_right = (luminance(at(*p)) for p in ((0.573, 0.62), (0.427, 0.683), (0.624, 0.683)))
    check(shadowed < 0.6 * lit_left and shadowed < 0.6 * lit_right,
          f"ground in the platform's shadow {shadowed} not darker than lit ground {lit_left}, {lit_right}")
    unshadowed = os.path.join(folder, "unshadowed.png")
    result = run(demo, project, "Scenes/Main.sscene", "--size", "640x360", "--out", unshadowed,
                 "--setting", "quality.overrideProject=true", "--setting", "quality.realtimeShadows=false",
                 "--setting", "postProcess.contactShadows=false")
    check(result.returncode == 0, f"unshadowed render exit {result.returncode}: {result.stderr}")
    if os.path.exists(unshadowed):
        width, height, rows = read_png_rgba(unshadowed)
        levels = [luminance(pixel_mean(rows, width, height, *p)) for p in ((0.573, 0.62), (0.427, 0.683),
                                                                            (0.624, 0.683))]
        check(max(levels) - min(levels) < 0.1 * max(levels), f"without shadows the ground differs: {levels}")
        os.remove(unshadowed)

    if os.path.exists(capture):
        with open(capture, "rb") as f:
            data = f.read()
        check(len(data) == width * height * 8, f"capture size {len(data)}")
        (fx, fy), expected = project_to_depth([0, 3, 8], [4, 0, 0], [4, 1, 0], 1.0471976, width / height)
        x, y = int(fx * width), int(fy * height)
        offset = width * height * 4 + (y * width + x) * 4
        depth = struct.unpack("<f", data[offset:offset + 4])[0]
        check(abs(depth - 9.1) <= 9.1 * 0.05 and abs(expected - 9.1) <= 0.1,
              f"depth at the platform's top centre ({x}, {y}) is {depth}, expected 9.1 m")
        os.remove(capture)
    os.remove(lit)
def check_capture(demo, project, check):
    """`--capture-out` writes the main camera's export buffer at the render size: RGBA8 colour of every pixel,
    then one f32 depth per pixel (8 bytes a pixel); an unwritable path fails with its line and exit 1."""
    width, height = 64, 36
    with tempfile.TemporaryDirectory() as folder:
        png = os.path.join(folder, "frame.png")
        capture = os.path.join(folder, "capture.bin")
        result = run(demo, project, "Scenes/Main.sscene", "--size", f"{width}x{height}", "--frames", "1",
                     "--out", png, "--capture-out", capture)
        check(result.returncode == 0, f"capture exit {result.returncode}: {result.stderr}")
        lines = result.stdout.splitlines()
        check(f"wrote {capture} {width}x{height}" in lines, f"capture wrote line missing: {lines}")
        if os.path.exists(capture):
            with open(capture, "rb") as f:
                data = f.read()
            n = width * height
            check(len(data) == 8 * n, f"capture holds {len(data)} bytes, not {8 * n}")
            if len(data) == 8 * n:
                top = data[:4 * width]
                check(all(top[4 * x + 2] > top[4 * x] for x in range(width)),
                      "captured top row is not blue-dominated (B > R)")
                check(all(data[4 * i + 3] == 255 for i in range(n)), "captured colour is not opaque")
                depths = struct.unpack(f"<{n}f", data[4 * n:])
                # Distances along the view; the sky reads infinite.
                check(all(d >= 0.0 for d in depths), "captured depth negative or NaN")
        check(sorted(os.listdir(folder)) == ["capture.bin", "frame.png"], f"left behind: {os.listdir(folder)}")

        blocker = os.path.join(folder, "blocker")
        with open(blocker, "w") as f:
            f.write("a file, not a folder")
        unwritable = os.path.join(blocker, "capture.bin")
        result = run(demo, project, "Scenes/Main.sscene", "--size", "8x8", "--frames", "1", "--out", png,
                     "--capture-out", unwritable)
        check(result.returncode == 1 and result.stderr.strip() == f"SolvarinDemo: cannot write {unwritable}",
              f"unwritable capture: exit {result.returncode}, {result.stderr!r}")


def check_without_camera(demo, project, check):
    """A scene without a camera stops before its first frame and says why; the scene view brings its own
    camera and still renders."""
    with open(os.path.join(project, "Scenes", "Main.sscene")) as f:
        document = json.load(f)
    document["entities"] = [e for e in document["entities"] if "Camera" not in e.get("components", {})]
    with tempfile.TemporaryDirectory() as folder:
        scene = os.path.join(folder, "Cameraless.sscene")
        with open(scene, "w") as f:
            json.dump(document, f)
        out = os.path.join(folder, "frame.png")
        result = run(demo, project, scene, "--size", "32x18", "--frames", "2", "--out", out)
        check(result.returncode == 1
              and result.stderr.strip() == f"SolvarinDemo: {scene} has no enabled camera for the game view",
              f"cameraless: exit {result.returncode}, {result.stderr!r}")
        check(not any(line.startswith("frame ") for line in result.stdout.splitlines()),
              f"cameraless frame lines: {result.stdout!r}")
        check(not os.path.exists(out), "cameraless render wrote a picture")
        result = run(demo, project, scene, "--size", "32x18", "--frames", "1", "--out", out, "--view", "scene")
        check(result.returncode == 0 and os.path.exists(out),
              f"cameraless scene view: exit {result.returncode}, {result.stderr!r}")


def check_device_limits(demo, project, check):
    """The largest --size follows the device: its texture limit and a memory estimate, both lowered here as a
    smaller device's through the GPU switches. A size above either stops before the first frame with one line
    and status 2, writing nothing; a size within both renders."""
    refused = [
        ({"SOLVARIN_GPU_MAX_TEXTURE_SIZE": "4096"}, "4097x64",
         r"SolvarinDemo: --size 4097x64 is above this GPU's texture limit of 4096"),
        ({"SOLVARIN_GPU_MAX_TEXTURE_SIZE": "4096"}, "64x4097",
         r"SolvarinDemo: --size 64x4097 is above this GPU's texture limit of 4096"),
        ({"SOLVARIN_GPU_MEMORY_MB": "256"}, "2048x2048",
         r"SolvarinDemo: --size 2048x2048 needs about \d+ MiB of GPU memory, more than the \d+ MiB this GPU has free"),
    ]
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "frame.png")
        for switches, size, expected in refused:
            result = run(demo, project, "Scenes/Main.sscene", "--size", size, "--out", out, switches=switches)
            check(result.returncode == 2 and re.fullmatch(expected, result.stderr.strip()),
                  f"{switches} {size}: exit {result.returncode}, {result.stderr!r}")
            check(not any(line.startswith("frame ") for line in result.stdout.splitlines()),
                  f"{switches} {size} rendered frames")
        check(os.listdir(folder) == [], f"refused sizes left {os.listdir(folder)}")
        for switches, size in (({"SOLVARIN_GPU_MAX_TEXTURE_SIZE": "4096"}, "4096x64"),
                               ({"SOLVARIN_GPU_MEMORY_MB": "256"}, "64x36")):
            result = run(demo, project, "Scenes/Main.sscene", "--size", size, "--out", out, switches=switches)
            check(result.returncode == 0 and f"wrote {out} {size}" in result.stdout.splitlines(),
                  f"{switches} {size}: exit {result.returncode}, {result.stderr!r}")


def check_missing_texture(demo, project, check):
    """A material whose texture file is gone says so in one line naming the material and the file, and its
    surface shows the magenta and black missing-texture pattern."""
    import shutil
    with tempfile.TemporaryDirectory() as folder:
        copy = os.path.join(folder, "Project")
        # The built modules come along; no cooked copy of the texture stands in for it.
        shutil.copytree(project, copy, ignore=shutil.ignore_patterns("ImportCache"))
        gone = os.path.join(copy, "Assets", "Textures", "Checker.png")
        os.remove(gone)
        out = os.path.join(folder, "lit.png")
        result = run(demo, copy, "Scenes/Lighting.sscene", "--size", "320x180", "--frames", "2", "--out", out)
        check(result.returncode == 0, f"missing texture: exit {result.returncode}: {result.stderr}")
        lines = (result.stdout + result.stderr).splitlines()
        named = [line for line in lines if gone in line]
        check(named == [f'[Material] Material "Crate Wood": the albedo texture file is missing: {gone}'],
              f"missing texture lines: {named}")
        if os.path.exists(out):
            width, _, rows = read_png_rgba(out)
            magenta = sum(1 for row in rows for x in range(width)
                          if row[4 * x] > 120 and row[4 * x + 2] > 60 and row[4 * x + 1] < 40)
            check(magenta > 50, f"no missing-texture pattern in the picture ({magenta} magenta pixels)")


def run(demo, *args, switches=None):
    if switches:
        return democheck.run([demo, "render", *args], timeout=300, env=dict(os.environ, **switches))
    return democheck.run([demo, "render", *args], timeout=300)


def picture_renderer(demo, project, folder, check, *common):
    """render(name, scene, *settings): the demo's render command with the common arguments into
    <folder>/<name>.png; its path, or None after `check` recorded the failure."""
    def render(name, scene, *settings):
        path = os.path.join(folder, name + ".png")
        result = run(demo, project, scene, *common, "--out", path, *settings)
        check(result.returncode == 0, f"{name} exit {result.returncode}: {result.stderr}")
        return path if result.returncode == 0 and os.path.exists(path) else None
    return render


def main():
    demo, project = sys.argv[1], sys.argv[2]
    failures = democheck.Failures()
    check = failures.check

    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "frame.png")
        result = run(demo, project, "Scenes/Main.sscene", "--size", "64x36", "--frames", "3", "--out", out)
        check(result.returncode == 0, f"render exit {result.returncode}: {result.stderr}")
        lines = result.stdout.splitlines()
        frames = [FRAME_LINE.match(line) for line in lines if line.startswith("frame ")]
        check(len(frames) == 3 and all(frames), f"frame lines: {[l for l in lines if l.startswith('frame')]}")
        if frames and all(frames):
            check([int(m.group(1)) for m in frames] == [0, 1, 2], "frame numbers")
            # Each line carries its own frame's GPU time, the first one's too.
            gpu = [float(re.search(r" gpu=([0-9.]+) ", m.group(0)).group(1)) for m in frames]
            check(all(ms > 0.0 for ms in gpu), f"GPU times {gpu}")
            check(all(m.group(4, 5) == ("64", "36") for m in frames), "output size")
            check(all(m.group(6) == "1" for m in frames), "the sample scene's one light")
        check(f"wrote {out} 64x36" in lines, "wrote line missing")
        if os.path.exists(out):
            width, height, rows = read_png_rgba(out)
            check((width, height) == (64, 36), f"png size {width}x{height}")
            check_sky(rows, width, check)

        check_lit_scene(demo, project, folder, check)

        # An hour before sunrise the upper sky is darker than in the afternoon.
        dawn = os.path.join(folder, "dawn.png")
        result = run(demo, project, "Scenes/Main.sscene", "--size", "64x36", "--frames", "1", "--out", dawn,
                     "--setting", "environment.timeOfDayHours=5")
        check(result.returncode == 0, f"dawn exit {result.returncode}: {result.stderr}")
        if os.path.exists(out) and os.path.exists(dawn):
            _, _, day_rows = read_png_rgba(out)
            _, _, dawn_rows = read_png_rgba(dawn)
            check(brightness(dawn_rows[0], width) < brightness(day_rows[0], width),
                  "upper sky at 5:00 is not darker than at 14:00")
        os.remove(dawn)

        scene_out = os.path.join(folder, "scene.png")
        result = run(demo, project, "Scenes/Main.sscene", "--size", "64x36", "--frames", "2", "--out", scene_out,
                     "--view", "scene", "--setting", "postProcess.toneMapping=false")
        check(result.returncode == 0, f"scene view exit {result.returncode}: {result.stderr}")
        check(f"wrote {scene_out} 64x36" in result.stdout.splitlines(), "scene view wrote line")

        usage_cases = [
            ["--size", "0x0", "--frames", "3", "--out", out],
            ["--size", "64x36", "--frames", "0", "--out", out],
            ["--size", "64x36", "--frames", "1"],
            ["--size", "64x36", "--frames", "1", "--out", out, "--view", "side"],
            ["--size", "64x36", "--frames", "1", "--out", out, "--setting", "postProcess.noSuchKey=1"],
        ]
        for extra in usage_cases:
            result = run(demo, project, "Scenes/Main.sscene", *extra)
            check(result.returncode == 2 and "usage: SolvarinDemo render" in result.stderr,
                  f"{extra}: exit {result.returncode}, {result.stderr!r}")

        damaged = os.path.join(folder, "damaged.sscene")
        with open(damaged, "w") as f:
            f.write('{"entities": [ {"name": ')
        listed = os.path.join(folder, "listed.sscene")
        with open(listed, "w") as f:
            f.write('[]')
        # A cut scene is refused as the parse error it is; a document of another shape as no scene.
        for scene, what, reason in (("Scenes/Missing.sscene", "missing", "No such file or directory"),
                                    (damaged, "damaged", "parse error at line 1, column "),
                                    (listed, "listed", "not a scene document")):
            result = run(demo, project, scene, "--size", "8x8", "--frames", "1", "--out", out)
            check(result.returncode == 1 and len(result.stderr.strip().splitlines()) == 1
                  and os.path.basename(scene) + ": " + reason in result.stderr,
                  f"{what} scene: exit {result.returncode}, {result.stderr!r}")
        os.remove(listed)

        blocker = os.path.join(folder, "blocker")
        with open(blocker, "w") as f:
            f.write("a file, not a folder")
        unwritable = os.path.join(blocker, "frame.png")
        result = run(demo, project, "Scenes/Main.sscene", "--size", "8x8", "--frames", "1", "--out", unwritable)
        check(result.returncode == 1 and result.stderr.strip() == f"SolvarinDemo: cannot write {unwritable}",
              f"unwritable: exit {result.returncode}, {result.stderr!r}")
        check(sorted(os.listdir(folder)) == ["blocker", "damaged.sscene", "frame.png", "scene.png"],
              f"left behind: {os.listdir(folder)}")

    check_capture(demo, project, check)
    check_without_camera(demo, project, check)
    check_missing_texture(demo, project, check)
    check_device_limits(demo, project, check)

    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
