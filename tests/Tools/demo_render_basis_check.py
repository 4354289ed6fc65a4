#!/usr/bin/env python3
"""The demo's render command on a cube whose material's albedo is a Basis Universal ETC1S texture (the flat
reference file: red, blue and green quadrants with a small detail patch): loaded as it is (the loader
transcodes it) and after astc_native_transcoder turned it into a native ASTC file in a copy of the project.
Both pictures show the texture's quadrants on the cube and match one golden; the same picture encoded as
UASTC, in a third copy, matches its own (SOLVARIN_UPDATE_GOLDEN=1 rewrites them; a mismatch leaves the
actual beside the build's golden output).

Usage: demo_render_basis_check.py <SolvarinDemo> <astc_native_transcoder> <basis project folder> <golden folder>
                                  <output folder>
"""
import os
import shutil
import subprocess
import sys
import tempfile

import democheck

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_reflection_fog_check import compare_golden  # noqa: E402
from demo_render_check import picture_renderer, pixel_mean, read_png_rgba  # noqa: E402


def check_quadrants(name, path, check):
    """Red below and blue above on the cube's left face: the texture, not the material's white."""
    w, h, rows = read_png_rgba(path)
    red = pixel_mean(rows, w, h, 0.39, 0.47)
    blue = pixel_mean(rows, w, h, 0.38, 0.27)
    check(red[0] > 2 * red[2] and red[0] > 2 * red[1], f"{name}: the lower left quadrant is not red: {red}")
    check(blue[2] > 2 * blue[0], f"{name}: the upper left quadrant is not blue: {blue}")


def main():
    demo, transcoder, project, golden_folder, output_folder = sys.argv[1:6]
    failures = democheck.Failures()
    check = failures.check

    with tempfile.TemporaryDirectory() as folder:
        render = picture_renderer(demo, project, folder, check, "--size", "320x180")
        basis = render("basis", "Scenes/Basis.sscene")
        if basis:
            check_quadrants("basis", basis, check)
            compare_golden("basis_etc1s_cube", basis, golden_folder, output_folder, check)

        native_project = os.path.join(folder, "NativeProject")
        shutil.copytree(project, native_project)
        texture = os.path.join(native_project, "Assets", "Flat.ktx2")
        result = subprocess.run([transcoder, "--jobs", "2", texture, texture], capture_output=True, text=True,
                                timeout=120)
        check(result.returncode == 0 and result.stdout == "Transcoded 1 legacy KTX2 texture(s) to native ASTC.\n",
              f"transcoder exit {result.returncode}: {result.stdout}{result.stderr}")
        native = picture_renderer(demo, native_project, folder, check, "--size", "320x180")("native",
                                                                                             "Scenes/Basis.sscene")
        if native:
            check_quadrants("native", native, check)
            compare_golden("basis_etc1s_cube", native, golden_folder, output_folder, check)

        uastc_project = os.path.join(folder, "UastcProject")
        shutil.copytree(project, uastc_project)
        shutil.copyfile(os.path.join(project, "..", "..", "textures", "uastc_flat.ktx2"),
                        os.path.join(uastc_project, "Assets", "Flat.ktx2"))
        uastc = picture_renderer(demo, uastc_project, folder, check, "--size", "320x180")("uastc",
                                                                                           "Scenes/Basis.sscene")
        if uastc:
            check_quadrants("uastc", uastc, check)
            compare_golden("basis_uastc_cube", uastc, golden_folder, output_folder, check)
    return democheck.report(failures)


if __name__ == "__main__":
    sys.exit(main())
