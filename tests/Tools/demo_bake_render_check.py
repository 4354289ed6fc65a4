#!/usr/bin/env python3
"""Bakes a copy of the sample's lighting scene with the offline baker and renders it as `SolvarinDemo render`
does: the baked floor is lit (far brighter than with its lightmap black, and on open floor that both light
fully within 12 of 255 of the real-time frame's luminance), no baked file is refused, and a baked file that
cannot be read prints one line naming it and lights the scene as the real-time frame does.

usage: demo_bake_render_check.py <SolvarinDemo> <project folder>
"""
import os
import re
import shutil
import struct
import sys
import tempfile
import zlib

import democheck

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Support"))
from png_rgba import read_png_rgba  # noqa: E402

BAKED = re.compile(r"^Baked 1 lightmap atlases from 2 lights \((\d+) texels\)\.$", re.M)
REFUSED = re.compile(r"^\[StaticLighting\] Cannot read baked lighting (.+): (.+); the scene is lit in real time$",
                     re.M)
SIZE = "320x180"
# Open floor near the camera, lit by the sun in the real-time frame and the bake alike (fractions of the picture).
OPEN_FLOOR = (0.2, 0.8, 0.75, 0.98)
# A band of floor the emissive cube lights, below it and away from both crates.
GLOW_FLOOR = (0.44, 0.56, 0.62, 0.66)
# How far the baked open floor may be from the real-time frame's, in 8-bit luminance.
TOLERANCE = 12.0


def mean_luminance(path, box):
    width, height, rows = read_png_rgba(path)
    x0, x1, y0, y1 = box
    total, count = 0.0, 0
    for y in range(int(y0 * height), int(y1 * height)):
        row = rows[y]
        for x in range(int(x0 * width), int(x1 * width)):
            total += 0.2126 * row[4 * x] + 0.7152 * row[4 * x + 1] + 0.0722 * row[4 * x + 2]
            count += 1
    return total / count


def write_png(path, width, height, rgba):
    raw = b"".join(b"\x00" + bytes(rgba) * width for _ in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def run(args, env=None):
    return democheck.run(args, env=env)


def render(demo, project, scene, out, extra_env=None):
    env = dict(os.environ)
    for name in ("SOLVARIN_RAW_LIGHTMAP_OVERRIDE_PATH", "SOLVARIN_RAW_LIGHTMAP_OVERRIDE_MATCH",
                 "SOLVARIN_DISABLE_PROBE_LIGHTING", "SOLVARIN_DISABLE_LOCAL_REFLECTION_PROBES",
                 "SOLVARIN_SKIP_STATIC_LIGHTING"):
        env.pop(name, None)
    env.update(extra_env or {})
    return run([demo, "render", project, scene, "--size", SIZE, "--out", out], env)


def main() -> int:
    demo, sample = sys.argv[1], sys.argv[2]
    failures = []
    check = lambda ok, message: ok or failures.append(message)  # noqa: E731
    with tempfile.TemporaryDirectory() as work:
        project = os.path.join(work, "Lit")
        shutil.copytree(sample, project, ignore=shutil.ignore_patterns("*.tmp"))
        before = os.path.join(work, "before.png")
        result = render(demo, project, "Scenes/Lighting.sscene", before)
        if result.returncode != 0:
            print(f"render before the bake: exit {result.returncode}\n{result.stderr}", file=sys.stderr)
            return 1
        env = dict(os.environ)
        env.pop("SOLVARIN_ALLOW_LEGACY_LIGHTMAP_BAKER", None)
        result = run([demo, "bake", project, "Scenes/Lighting.sscene", os.path.join(project, "Scenes", "Lit.sscene")],
                     env)
        if result.returncode != 0 or not BAKED.search(result.stdout):
            print(f"bake: exit {result.returncode}\n{result.stdout}\n{result.stderr}", file=sys.stderr)
            return 1

        lit = os.path.join(work, "lit.png")
        result = render(demo, project, "Scenes/Lit.sscene", lit)
        check(result.returncode == 0, f"render of the baked scene: exit {result.returncode}\n{result.stderr}")
        output = result.stdout + result.stderr
        check(not REFUSED.search(output) and "read failed" not in output,
              f"the baked scene refused a baked file:\n{result.stderr}")
        black = os.path.join(work, "black.png")
        write_png(os.path.join(work, "black_lightmap.png"), 4, 4, [0, 0, 0, 255])
        render(demo, project, "Scenes/Lit.sscene", black,
               {"SOLVARIN_RAW_LIGHTMAP_OVERRIDE_PATH": os.path.join(work, "black_lightmap.png"),
                "SOLVARIN_RAW_LIGHTMAP_OVERRIDE_MATCH": "_atlas_"})
        if failures:
            print("\n".join(failures), file=sys.stderr)
            return 1

        realtime_open = mean_luminance(before, OPEN_FLOOR)
        lit_open = mean_luminance(lit, OPEN_FLOOR)
        black_open = mean_luminance(black, OPEN_FLOOR)
        print(f"open floor luminance: real time {realtime_open:.1f}, baked {lit_open:.1f}, "
              f"lightmap black {black_open:.1f}")
        check(lit_open > black_open + 100, "the baked floor is not lit by its lightmap")
        check(abs(lit_open - realtime_open) <= TOLERANCE,
              f"the baked open floor ({lit_open:.1f}) is more than {TOLERANCE} from the real-time frame's "
              f"({realtime_open:.1f})")
        realtime_glow, lit_glow = mean_luminance(before, GLOW_FLOOR), mean_luminance(lit, GLOW_FLOOR)
        print(f"floor by the emissive cube: real time {realtime_glow:.1f}, baked {lit_glow:.1f}")
        check(lit_glow > realtime_glow, "the baked floor by the emissive cube is not brighter than in real time")

        # A baked file that cannot be read: one line names it, and the frame is the real-time one.
        folder = os.path.join(project, "Library", "BakedLighting")
        cases = [("truncated atlas", "Lighting_atlas_000_light.exr"),
                 ("truncated probe file", "Lighting_probes.bin"),
                 ("truncated panorama", "Lighting_probes_reflection_000.exr")]
        for name, file in cases:
            path = os.path.join(folder, file)
            saved = path + ".good"
            shutil.copyfile(path, saved)
            with open(saved, "rb") as f:
                data = f.read()
            with open(path, "wb") as f:
                f.write(data[:len(data) // 2])
            out = os.path.join(work, name.replace(" ", "_") + ".png")
            result = render(demo, project, "Scenes/Lit.sscene", out)
            lines = REFUSED.findall(result.stdout + result.stderr)
            check(result.returncode == 0, f"{name}: exit {result.returncode}")
            check(len(lines) == 1 and os.path.realpath(lines[0][0]) == os.path.realpath(path),
                  f"{name}: not one line naming the file: {lines}\n{result.stderr}")
            if result.returncode == 0:
                fallback = mean_luminance(out, OPEN_FLOOR)
                check(abs(fallback - realtime_open) <= 2.0,
                      f"{name}: the floor ({fallback:.1f}) is not lit as in real time ({realtime_open:.1f})")
            shutil.move(saved, path)
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
