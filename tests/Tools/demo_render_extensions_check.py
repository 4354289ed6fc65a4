#!/usr/bin/env python3
"""The demo's render command on the module render fixture project, whose module RenderFx draws through all
three kinds of render extension: the read-back line once, the magenta square at the top left, the quads back
to front (green over red at the centre), the ripple band (the plain picture shifted sideways there and
nowhere else), the status array and the frame line's extension counts; both pictures against their goldens.
Then broken builds of the module in copies of the project: each bad catalog fails the load with its one
"[GameModule] " line and exit 1; each failing instance logs its one "[MetalExtension] " line while the frame
and the module's other extensions go on.

Usage: demo_render_extensions_check.py <SolvarinDemo> <module project> <variant folder> <golden folder>
       <output folder> [--no-crash]

Without the crash guard (`--no-crash`: the address sanitizer build) the crashing build is left out.
"""
import json
import os
import re
import shutil
import sys
import tempfile

import democheck

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_reflection_fog_check import compare_golden  # noqa: E402
from demo_render_check import read_png_rgba, run  # noqa: E402

FRAME_LINE = re.compile(r"^frame (\d+) .* hidden=\d+ extensions=(\d+) sorted=(\d+)(?: \w+=\S+)*$")
READBACK = "[GameModule] RenderFx: readback 1 2 3 4"
# The run order: order 0 for all three, then the identifier.
IDS = ["RenderFx.Quads", "RenderFx.Ripple", "RenderFx.Square"]
COMMON = ("--size", "320x180", "--play", "--extension-status")

# Broken builds whose load fails, with the text of the loader's line.
LOAD_FAILURES = {
    "BadCatalogSize": "Incompatible Metal extension ABI: RenderFx",
    "BadDescriptorSize": "Invalid Metal extension descriptor size in RenderFx",
    "BadExtensionId": "Invalid or duplicate render extension ID: RenderFxSquare",
    "UndeclaredLibrary": "Undeclared shader library in RenderFx.Square",
    "BadSortedDescriptor": "Invalid sorted Metal descriptor: RenderFx",
    "BadRefractionDescriptor": "Invalid scene refraction descriptor: RenderFx",
    "DuplicateAcrossKinds": "Invalid/duplicate sorted extension ID: RenderFx.Square",
}
# Broken builds that load: the failures each extension reports ("" for one that still draws).
INSTANCE_FAILURES = {
    "CreateNull": {"RenderFx.Square": "Extension resource creation failed",
                   "RenderFx.Quads": "Sorted pipeline creation failed",
                   "RenderFx.Ripple": "Extension resource creation failed"},
    "EncodeFails": {"RenderFx.Square": "Extension encode failed", "RenderFx.Quads": "", "RenderFx.Ripple": ""},
    "EncodeThrows": {"RenderFx.Square": "Extension encode threw", "RenderFx.Quads": "", "RenderFx.Ripple": ""},
    # A crashed library is never called again: its other extensions count as throwing from the next call on.
    "EncodeCrashes": {"RenderFx.Square": "Extension encode threw", "RenderFx.Quads": "Sorted encode threw",
                      "RenderFx.Ripple": "Extension encode threw"},
    "EncoderLeftOpen": {"RenderFx.Square": "Extension encode failed", "RenderFx.Quads": "", "RenderFx.Ripple": ""},
}


def status_array(stdout):
    """The JSON array the demo printed after its frames, or None."""
    start = next((m.start() + 1 for m in re.finditer(r"\n\[(?:\n|\])", "\n" + stdout)), None)
    if start is None:
        return None
    try:
        return json.JSONDecoder().raw_decode(stdout[start - 1:])[0]
    except ValueError:
        return None


def pixel(rows, x, y):
    return tuple(rows[y][4 * x:4 * x + 3])


def band_shift(rows, plain, w, y):
    """The shift s that makes row y of the picture equal the plain row read s pixels to the right."""
    best = None
    for s in range(-20, 21):
        xs = range(max(0, -s), min(w, w - s))
        error = sum(abs(rows[y][4 * x + c] - plain[y][4 * (x + s) + c]) for x in xs for c in range(3)) / len(xs)
        if best is None or error < best[1]:
            best = (s, error)
    return best


def copy_project(project, work, variant_folder, name):
    """A copy of the project whose module binary and shader library are the broken build `name`."""
    target = os.path.join(work, name)
    shutil.copytree(project, target, ignore=shutil.ignore_patterns("Library", "Source"))
    modules = os.path.join(target, "Library", "Modules")
    os.makedirs(os.path.join(modules, "RenderFx"))
    for file in ("libRenderFx.so", "RenderFxShaders.metallib"):
        shutil.copyfile(os.path.join(variant_folder, name, file), os.path.join(modules, "RenderFx", file))
    shutil.copyfile(os.path.join(project, "Library", "Modules", "RenderFx.json"), os.path.join(modules, "RenderFx.json"))
    return target


def main():
    demo, project, variant_folder, golden_folder, output_folder = sys.argv[1:6]
    no_crash = sys.argv[6:] == ["--no-crash"]
    failures = democheck.Failures()
    check = failures.check

    with tempfile.TemporaryDirectory() as work:
        def render(name, scene, where=project, frames="5"):
            out = os.path.join(work, name + ".png")
            result = run(demo, where, scene, *COMMON, "--frames", frames, "--out", out)
            return result, out

        result, main_png = render("extensions", "Scenes/Main.sscene")
        check(result.returncode == 0, f"render exit {result.returncode}: {result.stderr[-2000:]}")
        lines = result.stdout.splitlines()
        check(lines.count(READBACK) == 1, f"read-back lines: {[l for l in lines if 'readback' in l]}")
        frames = [FRAME_LINE.match(l) for l in lines if l.startswith("frame ")]
        check(len(frames) == 5 and all(frames), f"frame lines: {[l for l in lines if l.startswith('frame ')]}")
        if frames and all(frames):
            last = frames[-1]
            # The square and the ripple encode every frame; the two quads are drawn.
            check(int(last.group(2)) >= 2 and int(last.group(3)) == 2, f"last frame line: {last.group(0)}")
        status = status_array(result.stdout)
        check(isinstance(status, list) and [s.get("id") for s in status] == IDS, f"status: {status}")
        for entry in status or []:
            check(entry.get("frames", 0) > 0 and entry.get("error") == "" and entry.get("instances", 0) >= 1,
                  f"status of {entry.get('id')}: {entry}")
        check(next((s for s in status or [] if s.get("id") == "RenderFx.Quads"), {}).get("sorted") is True,
              "the quads are a sorted extension")

        plain_result, plain_png = render("plain", "Scenes/Plain.sscene")
        ripple_result, ripple_png = render("ripple", "Scenes/Ripple.sscene")
        check(plain_result.returncode == 0 and ripple_result.returncode == 0,
              f"plain/ripple exit {plain_result.returncode}/{ripple_result.returncode}: "
              f"{plain_result.stderr[-1000:]} {ripple_result.stderr[-1000:]}")
        if result.returncode == 0 and plain_result.returncode == 0 and ripple_result.returncode == 0:
            w, h, rows = read_png_rgba(main_png)
            _, _, plain = read_png_rgba(plain_png)
            _, _, ripple = read_png_rgba(ripple_png)
            r, g, b = pixel(rows, 8, 8)
            check(r > 200 and g < 60 and b > 200, f"top-left square is {(r, g, b)}, not magenta")
            check(pixel(rows, 24, 24) == pixel(plain, 24, 24), "the square reaches beyond 16x16")
            centre = pixel(rows, w // 2, h // 2)
            check(centre[1] > centre[0] + 20, f"centre {centre}: green is not over red")
            # The band runs from two thirds down for a sixth of the height.
            top, band = h * 2 // 3, h // 6
            middle = top + band // 2
            shift, error = band_shift(ripple, plain, w, middle)
            check(shift == 12 and error < 3, f"ripple band row {middle}: shift {shift}, error {error:.1f}")
            for y in (top - 4, top + band + 4):
                shift, error = band_shift(ripple, plain, w, y)
                check(shift == 0 and error < 1, f"row {y} outside the band moved: shift {shift}, error {error:.1f}")
            compare_golden("module_extensions", main_png, golden_folder, output_folder, check)
            compare_golden("module_ripple", ripple_png, golden_folder, output_folder, check)

        for name, text in LOAD_FAILURES.items():
            result, _ = render(name, "Scenes/Main.sscene", copy_project(project, work, variant_folder, name), "1")
            loader = democheck.lines_with(result.stderr, "[GameModule] ")
            check(result.returncode == 1 and len(loader) == 1 and text in loader[0],
                  f"{name}: exit {result.returncode}, loader lines {loader}")

        for name, errors in INSTANCE_FAILURES.items():
            if no_crash and name == "EncodeCrashes":
                continue
            result, _ = render(name, "Scenes/Main.sscene", copy_project(project, work, variant_folder, name), "3")
            check(result.returncode == 0, f"{name}: exit {result.returncode}: {result.stderr[-1500:]}")
            logged = democheck.lines_with(result.stderr, "[MetalExtension] ")
            expected = [f"[MetalExtension] {i}: {e}" for i, e in errors.items() if e]
            check(sorted(logged) == sorted(expected), f"{name}: logged {logged}, expected {expected}")
            status = {s.get("id"): s for s in status_array(result.stdout) or []}
            for extension, error in errors.items():
                entry = status.get(extension, {})
                check(entry.get("error") == error and (error != "" or entry.get("frames", 0) > 0),
                      f"{name}: status of {extension}: {entry}")

    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
