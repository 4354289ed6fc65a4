#!/usr/bin/env python3
"""Renders the sample's ModuleView scene in play for 5 frames with the module documents dumped, and checks
what the sample module's view components did: their lines (the rig's camera and grayscale filter, the
lamp's spot light and dark decal, the HUD's document, the optics read), the document listing after the
frames (the HUD shown modally with its score), and the picture: gray everywhere, and the floor under the
decal darker than the floor beside it, seen through the rig's camera (the main camera looks away).

usage: demo_render_view_check.py <SolvarinDemo> <sample project folder>
"""
import json
import os
import re
import sys
import tempfile

import democheck

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_render_check import pixel_mean, project_to_depth, read_png_rgba  # noqa: E402

SCENE = "Scenes/ModuleView.sscene"
WIDTH, HEIGHT = 320, 180
EXACT = [
    "CameraRig: runtime camera selected",
    "CameraRig: grayscale filter active 1",
    "Lamp: spot light intensity 2.000 pointing down 1",
    "Lamp: projected decal on 'Floor'",
]
DOCUMENT = ["#score Score 3", "#items MedkitKeyMap", "#item-1 Medkit", "#item-2 Key", "#item-3 Map"]


def entity_named(scene, name):
    for entity in scene.get("entities", []):
        if entity.get("name") == name:
            return entity
    raise SystemExit(f"no entity {name} in {SCENE}")


def screen_point(scene, point):
    """Pixel of a world point seen through the rig's camera, placed by the scene at a root entity."""
    camera = entity_named(scene, "Camera Rig")["components"]
    fov = camera["Camera"].get("fieldOfView", 1.0471976)
    (fx, fy), _ = project_to_depth(camera["Transform"]["position"], [0, 0, 0], point, fov, WIDTH / HEIGHT)
    return fx, fy


def check_image(path, scene, failures):
    width, height, rows = read_png_rgba(path)
    if (width, height) != (WIDTH, HEIGHT):
        failures.append(f"image {width}x{height}")
        return
    colored = [(x, y, tuple(rows[y][4 * x:4 * x + 3])) for y in range(height) for x in range(width)
               if max(rows[y][4 * x:4 * x + 3]) - min(rows[y][4 * x:4 * x + 3]) > 2]
    if colored:
        failures.append(f"{len(colored)} pixels not gray, first {colored[:3]}")
    # The decal's middle against the floor 1.5 m to either side of it, all lit alike by the wide spot.
    under = pixel_mean(rows, width, height, *screen_point(scene, [0, 0, 0]))[0]
    beside = [pixel_mean(rows, width, height, *screen_point(scene, [x, 0, 0]))[0] for x in (-1.5, 1.5)]
    if not all(under < 0.5 * b for b in beside):
        failures.append(f"floor under the decal {under:.1f}, beside it {beside}")


def optics_lines(scene):
    """The lines "Optics" logs when it reads what the scene file holds."""
    post = scene["sceneSettings"]["postProcess"]
    environment = scene["sceneSettings"]["environment"]
    flag = lambda key: int(bool(post[key]))
    return [f"Optics: post {flag('enabled')} dof {flag('depthOfField')} focus {post['dofFocusDistance']:.3f} "
            f"aperture {post['dofAperture']:.3f} vignette {flag('vignette')} {post['vignetteIntensity']:.3f} "
            f"chromatic {flag('chromaticAberration')} {post['chromaticAberrationIntensity']:.3f}",
            f"Optics: exposure {environment['exposureEV']:.3f} ibl {environment['iblIntensity']:.3f} "
            f"sky {environment['skyIntensity']:.3f}"]


def check_lines(lines, scene, failures):
    modules = [line[len("[GameModule] "):] for line in lines if line.startswith("[GameModule] ")]
    for line in EXACT + optics_lines(scene):
        if modules.count(line) != 1:
            failures.append(f"'{line}' {modules.count(line)} times")
    refusals = [line for line in modules if re.search(r"refused|game time runs on", line)]
    if refusals:
        failures.append(f"refusals or updates after the modal document: {refusals}")

    # Every other component acts in frame 0; the HUD turns modal in frame 3, before that frame's line.
    frames = {int(m.group(1)): i for i, m in ((i, re.match(r"frame (\d+) ", l)) for i, l in enumerate(lines)) if m}
    at = {line: i for i, line in enumerate(lines)}
    first = [at.get("[GameModule] " + line) for line in EXACT + optics_lines(scene) + ["Hud: document filled"]]
    modal = at.get("[GameModule] Hud: shown modally")
    if sorted(frames) != list(range(5)) or None in first or max(first) > frames[0]:
        failures.append(f"frame lines {sorted(frames)}, first-update lines at {first}")
    elif modal is None or not frames[2] < modal < frames[3]:
        failures.append(f"the modal line at {modal}, frames 2 and 3 at {frames[2]}, {frames[3]}")

    # After the frames: the one document, the HUD's, shown modally, with the texts its owner gave it.
    after = lines[frames[max(frames)] + 1:] if frames else []
    documents = [line for line in after if line.startswith("document ")]
    if not re.fullmatch(r"document \d+ owner SampleGame\.Hud shown 1 modal 1", documents[0] if documents else "") \
            or len(documents) != 1:
        failures.append(f"documents {documents}")
    for element in DOCUMENT:
        if after.count(element) != 1:
            failures.append(f"'{element}' {after.count(element)} times after the frames")


def main() -> int:
    demo, project = sys.argv[1], sys.argv[2]
    with open(os.path.join(project, SCENE), encoding="utf-8") as f:
        scene = json.load(f)
    failures = []
    with tempfile.TemporaryDirectory(prefix="demo_render_view_") as work:
        image = os.path.join(work, "view.png")
        result = democheck.run([demo, "render", project, SCENE, "--size", f"{WIDTH}x{HEIGHT}", "--frames", "5",
                                "--play", "--out", image, "--ui-dump"])
        if result.returncode != 0:
            failures.append(f"exit {result.returncode}")
        if os.path.exists(image):
            check_image(image, scene, failures)
        else:
            failures.append("no image written")
    check_lines(result.stdout.splitlines(), scene, failures)

    if failures:
        failures.append(f"stdout:\n{result.stdout}\nstderr:\n{result.stderr}")
    return democheck.report(failures)


if __name__ == "__main__":
    sys.exit(main())
