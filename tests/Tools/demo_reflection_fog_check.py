#!/usr/bin/env python3
"""The demo's render command on the effects project's fog and mirror scenes: the far wall is closer to the
fog colour than the near one, the red cube shows in the smooth floor only with reflections on, and each
picture matches its golden (SOLVARIN_UPDATE_GOLDEN=1 rewrites them; a mismatch leaves the actual beside
the build's golden output).

Usage: demo_reflection_fog_check.py <SolvarinDemo> <effects project folder> <golden folder> <output folder>
"""
import os
import shutil
import sys
import tempfile

import democheck

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_render_check import picture_renderer, pixel_mean, read_png_rgba  # noqa: E402

FOG_COLOUR = (0.25, 0.45, 0.85)


def chroma_distance(rgb, reference):
    """Distance between the colour's and the reference's chromaticities (each divided by its sum)."""
    total, ref_total = sum(rgb) or 1.0, sum(reference)
    return sum((rgb[i] / total - reference[i] / ref_total) ** 2 for i in range(3)) ** 0.5


def compare_golden(name, path, golden_folder, output_folder, check, masks=()):
    """Within 3 on 99.5 % of the pixels and a mean difference of at most 1, as the other goldens; the pixels inside
    the (x, y, width, height) rectangles of `masks` (text that changes from run to run) count as equal."""
    golden = os.path.join(golden_folder, name + ".png")
    if os.environ.get("SOLVARIN_UPDATE_GOLDEN") == "1":
        shutil.copyfile(path, golden)
        return
    if not os.path.exists(golden):
        check(False, f"no golden image at {golden}")
        return
    (w, h, actual), (gw, gh, expected) = read_png_rgba(path), read_png_rgba(golden)
    if (w, h) != (gw, gh):
        check(False, f"{name}: golden is {gw}x{gh}, picture {w}x{h}")
        return
    within, total = 0, 0
    for y in range(h):
        a, e = actual[y], expected[y]
        spans = [(max(mx, 0), min(mx + mw, w)) for mx, my, mw, mh in masks if my <= y < my + mh]
        if spans:
            # A masked pixel takes the golden's value: it counts as within and adds no difference.
            a = bytearray(a)
            for x0, x1 in spans:
                if x0 < x1:
                    a[4 * x0:4 * x1] = e[4 * x0:4 * x1]
        # Most rows match exactly; only the others are compared channel by channel.
        if a == e:
            within += w
            continue
        d = [abs(p - q) for p, q in zip(a, e)]
        total += sum(d)
        within += sum(1 for worst in map(max, d[0::4], d[1::4], d[2::4], d[3::4]) if worst <= 3)
    mean = total / (w * h * 4)
    ok = within * 1000 >= w * h * 995 and mean <= 1.0
    if not ok:
        os.makedirs(output_folder, exist_ok=True)
        shutil.copyfile(path, os.path.join(output_folder, name + ".actual.png"))
    check(ok, f"{name}: {w * h - within} of {w * h} pixels differ by more than 3; mean difference {mean:.3f}")


def main():
    demo, project, golden_folder, output_folder = sys.argv[1:5]
    failures = democheck.Failures()
    check = failures.check

    with tempfile.TemporaryDirectory() as folder:
        render = picture_renderer(demo, project, folder, check, "--size", "320x180")

        fog = render("fog", "Scenes/Fog.sscene")
        clear = render("fog_off", "Scenes/Fog.sscene", "--setting", "fog.enabled=false")
        if fog and clear:
            w, h, rows = read_png_rgba(fog)
            _, _, clear_rows = read_png_rgba(clear)
            near, far = pixel_mean(rows, w, h, 0.34, 0.5), pixel_mean(rows, w, h, 0.61, 0.43)
            near_clear, far_clear = pixel_mean(clear_rows, w, h, 0.34, 0.5), pixel_mean(clear_rows, w, h, 0.61, 0.43)
            check(near_clear[0] > near_clear[2] and far_clear[0] > far_clear[2],
                  f"without fog both walls are red: near {near_clear}, far {far_clear}")
            check(chroma_distance(far, FOG_COLOUR) + 0.05 < chroma_distance(near, FOG_COLOUR),
                  f"far wall {far} is not closer to the fog colour than the near wall {near}")
            compare_golden("effects_fog", fog, golden_folder, output_folder, check)

        mirror = render("mirror", "Scenes/Mirror.sscene", "--setting", "postProcess.ssr=true")
        plain = render("mirror_off", "Scenes/Mirror.sscene")
        if mirror and plain:
            w, h, rows = read_png_rgba(mirror)
            _, _, plain_rows = read_png_rgba(plain)
            redness = lambda rgb: rgb[0] - (rgb[1] + rgb[2]) / 2
            # The floor in front of the cube's base, where its mirror image falls, and the floor off to the side.
            below, below_plain = pixel_mean(rows, w, h, 0.5, 0.65), pixel_mean(plain_rows, w, h, 0.5, 0.65)
            beside, beside_plain = pixel_mean(rows, w, h, 0.2, 0.75), pixel_mean(plain_rows, w, h, 0.2, 0.75)
            check(redness(below) > redness(below_plain) + 8,
                  f"no red reflection below the cube: {below} with reflections, {below_plain} without")
            check(abs(redness(beside) - redness(beside_plain)) <= 4,
                  f"the floor beside the cube changed: {beside} with reflections, {beside_plain} without")
            compare_golden("effects_mirror", mirror, golden_folder, output_folder, check)

    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
