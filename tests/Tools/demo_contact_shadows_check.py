#!/usr/bin/env python3
"""The sample's main scene through the demo's render command as authored (contact shadows on, ambient
occlusion off) and with both on: each picture matches its golden, and the contact shadows darken the
picture against the same scene without them about as much as in the golden (the golden tolerance alone would
let them vanish: they cover well under its half per cent of the picture). SOLVARIN_UPDATE_GOLDEN=1 rewrites
the goldens.

Usage: demo_contact_shadows_check.py <SolvarinDemo> <sample project> <golden folder> <output folder>
"""
import os
import sys
import tempfile

import democheck

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_reflection_fog_check import compare_golden  # noqa: E402
from demo_render_check import picture_renderer, read_png_rgba  # noqa: E402


def darkening(rows, other_rows, width, height):
    """How much darker `rows` is than `other_rows`: the sum over pixels of their colour channels' drop."""
    total = 0
    for y in range(height):
        a, b = rows[y], other_rows[y]
        for x in range(width):
            total += max(0, sum(b[4 * x + c] for c in range(3)) - sum(a[4 * x + c] for c in range(3)))
    return total


def main():
    demo, project, golden_folder, output_folder = sys.argv[1:5]
    failures = democheck.Failures()
    check = failures.check

    with tempfile.TemporaryDirectory() as folder:
        picture = picture_renderer(demo, project, folder, check, "--size", "640x360", "--frames", "2")

        def render(name, *settings):
            return picture(name, "Scenes/Main.sscene", *settings)

        authored = render("authored")
        without = render("no_contact", "--setting", "postProcess.contactShadows=false")
        both = render("both", "--setting", "postProcess.ssao=true")
        if authored and without:
            w, h, rows = read_png_rgba(authored)
            _, _, plain = read_png_rgba(without)
            darker = darkening(rows, plain, w, h)
            golden = os.path.join(golden_folder, "sample_contact_shadows.png")
            if os.environ.get("SOLVARIN_UPDATE_GOLDEN") != "1" and os.path.exists(golden):
                gw, gh, golden_rows = read_png_rgba(golden)
                expected = darkening(golden_rows, plain, w, h) if (gw, gh) == (w, h) else 0
                check(0.75 * expected <= darker <= 1.33 * expected + 100,
                      f"contact shadows darken the picture by {darker}, by {expected} in the golden")
            compare_golden("sample_contact_shadows", authored, golden_folder, output_folder, check)
        if both:
            compare_golden("sample_occlusion_contact", both, golden_folder, output_folder, check)

    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
