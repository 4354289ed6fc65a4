#!/usr/bin/env python3
"""The sample module's render resources from the outside.

`SolvarinDemo render --play` on the ModuleRender scene: the module lines of MeshMaker, Painter, Crowd and Sparks
and the frame lines, and in the picture the striped quad (red where x // 8 is even, blue where it is odd, as the
module's own shader paints it in window space), the crates in the green and black checker the Painter uploaded,
and the grid of 100 crates. `SolvarinPlayer --cook-model` on the declared model SampleGame.Crate: the cooked scene
and its manifest ("paths" then "sources", two-space indentation, no final newline), its mesh files' vertex blocks
of vertex codec version 1 (header byte 0xa1), the same bytes of both from a second cook, and an unknown id refused
with exit 1, nothing written.

usage: demo_render_modules_check.py <SolvarinDemo> <SolvarinPlayer> <sample project folder>
"""
import json
import os
import re
import struct
import sys
import tempfile

import democheck

from demo_render_check import FRAME_LINE, read_png_rgba

SCENE = "Scenes/ModuleRender.sscene"
# Two frames: a module line printed every frame instead of once shows twice; each frame costs over a CPU second.
FRAMES = 2
WIDTH, HEIGHT = 320, 180
STRIPE = 8
LINES = [r"MeshMaker: mesh [1-9]\d* material [1-9]\d*", r"Painter: texture 64x64 uploaded", r"Crowd: 100 instances",
         r"Sparks: 24 particles"]


def is_red(p):
    return p[0] > 150 and p[1] < 80 and p[2] < 80


def is_blue(p):
    return p[2] > 150 and p[0] < 80 and p[1] < 80


def is_green(p):
    return p[1] > p[0] + 60 and p[1] > p[2] + 60


def is_black(p):
    # The checker's black squares; the floor's shadows and the sky keep some blue.
    return max(p) < 12


def is_crate(p):
    return is_black(p) or (p[1] > p[0] + 20 and p[1] > p[2] + 20)


def check_render(demo, project, failures):
    with tempfile.TemporaryDirectory(prefix="demo_render_modules_") as work:
        out = os.path.join(work, "module.png")
        result = democheck.run([demo, "render", project, SCENE, "--size", f"{WIDTH}x{HEIGHT}", "--frames",
                                str(FRAMES), "--play", "--out", out])
        if result.returncode != 0 or not os.path.exists(out):
            failures.append(f"render exit {result.returncode}\nstdout:\n{result.stdout}\nstderr:\n{result.stderr}")
            return
        width, height, rows = read_png_rgba(out)
    lines = result.stdout.splitlines()
    modules = [line[len("[GameModule] "):] for line in lines if line.startswith("[GameModule] ")]
    for pattern in LINES:
        found = [line for line in modules if re.fullmatch(pattern, line)]
        if len(found) != 1:
            failures.append(f"'{pattern}' {len(found)} times in {modules}")
    # A refusal or a fault of a component is a line of its own, on standard output or error.
    others = [line for line in modules if not any(re.fullmatch(p, line) for p in LINES)]
    faults = democheck.lines_with(result.stderr, "[GameModule] ")
    if others or faults:
        failures.append(f"unexpected module lines {others} {faults}")
    frames = [m for m in (FRAME_LINE.match(line) for line in lines) if m]
    if [int(m.group(1)) for m in frames] != list(range(FRAMES)):
        failures.append(f"frame lines {[m.group(0) for m in frames]}")
    if (width, height) != (WIDTH, HEIGHT):
        failures.append(f"image {width}x{height}")
        return

    pixel = [[tuple(row[4 * x:4 * x + 3]) for x in range(width)] for row in rows]
    red = [x for row in pixel for x, p in enumerate(row) if is_red(p)]
    blue = [x for row in pixel for x, p in enumerate(row) if is_blue(p)]
    stripes = {x // STRIPE for x in red + blue}
    if len(red) < 100 or len(blue) < 100 or len(stripes) < 5:
        failures.append(f"striped quad: {len(red)} red, {len(blue)} blue pixels over {len(stripes)} stripes")
    wrong = [x for x in red if (x // STRIPE) % 2] + [x for x in blue if (x // STRIPE) % 2 == 0]
    if wrong:
        failures.append(f"{len(wrong)} quad pixels in the other colour's stripe, columns {sorted(set(wrong))[:10]}")

    green = sum(is_green(p) for row in pixel for p in row)
    black = sum(is_black(p) for row in pixel for p in row)
    if green < 1000 or black < 300:
        failures.append(f"checker on the crates: {green} green and {black} black pixels")

    # Crates apart across a row: the front rows of the grid show ten, side by side.
    def crates_across(row):
        return sum(1 for x, p in enumerate(row) if is_crate(p) and (x == 0 or not is_crate(row[x - 1])))
    counts = [crates_across(row) for row in pixel]
    rows_of_ten = sum(1 for c in counts if c >= 10)
    deep = [y for y, c in enumerate(counts) if c >= 5]
    if rows_of_ten < 5 or not deep or deep[-1] - deep[0] < 40:
        failures.append(f"crate grid: crates across each row {counts}")


def check_cook(player, project, failures):
    sproj = os.path.join(project, "Project.sproj")
    with tempfile.TemporaryDirectory(prefix="demo_cook_model_") as work:
        cooked = []
        for attempt in range(2):
            out = os.path.join(work, "Crate.scscene")
            result = democheck.run([player, "--cook-model", sproj, "SampleGame.Crate", out])
            if result.returncode != 0 or not os.path.exists(out) or not os.path.exists(out + ".deps.json"):
                failures.append(f"cook exit {result.returncode}\nstdout:\n{result.stdout}\nstderr:\n{result.stderr}")
                return
            with open(out, "rb") as f, open(out + ".deps.json", "rb") as d:
                cooked.append((f.read(), d.read()))
        if cooked[0][0] != cooked[1][0]:
            failures.append("a second cook of the unchanged model gave another cooked scene")
        if cooked[0][1] != cooked[1][1]:
            failures.append("a second cook of the unchanged model gave another manifest")
        manifest = cooked[0][1].decode("utf-8")
        document = json.loads(manifest)
        if list(document) != ["paths", "sources"] or document["sources"] != ["Assets/Models/Crate.obj"]:
            failures.append(f"manifest {manifest}")
        if manifest != json.dumps(document, indent=2):
            failures.append(f"manifest not in two-space indentation without a final newline: {manifest!r}")
        # The cooked scene is MessagePack; its entity list names the model's node.
        if b"entities" not in cooked[0][0] or b"Crate" not in cooked[0][0]:
            failures.append("cooked scene without the crate's entities")
        # Its meshes beside it: SMSH files of version 4 or 5 whose vertex blocks are vertex codec version 1.
        meshes = os.path.join(work, "Crate.meshes")
        names = sorted(os.listdir(meshes)) if os.path.isdir(meshes) else []
        if not names or not all(name.endswith(".smesh") for name in names):
            failures.append(f"cooked mesh files {names}")
        for name in names:
            with open(os.path.join(meshes, name), "rb") as f:
                data = f.read()
            version, name_length = struct.unpack_from("<I", data, 4)[0], struct.unpack_from("<I", data, 24)[0]
            header_byte = data[72 + name_length] if len(data) > 72 + name_length else None
            if data[:4] != b"SMSH" or version not in (4, 5) or header_byte != 0xA1:
                failures.append(f"{name}: version {version}, vertex block header byte {header_byte}")

        unknown = os.path.join(work, "Unknown.scscene")
        result = democheck.run([player, "--cook-model", sproj, "SampleGame.Missing", unknown])
        if result.returncode != 1 or "[ModelCook] Unknown declared model ID" not in result.stderr:
            failures.append(f"unknown model: exit {result.returncode}, stderr {result.stderr}")
        if os.path.exists(unknown) or os.path.exists(unknown + ".deps.json"):
            failures.append("an unknown model wrote files")


def main() -> int:
    demo, player, project = sys.argv[1], sys.argv[2], sys.argv[3]
    failures = []
    check_render(demo, project, failures)
    check_cook(player, project, failures)
    return democheck.report(failures)


if __name__ == "__main__":
    sys.exit(main())
