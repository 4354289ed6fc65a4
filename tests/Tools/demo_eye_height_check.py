#!/usr/bin/env python3
"""Every first-person scene of the sample sees from a person's eye: `play <scene> 30 --watch Camera` puts the
camera about 1.7 m over the scene's floor at the first frame and after the player has settled, whatever the
scene (each scene's floor top as the sample writer lays it).

Usage: demo_eye_height_check.py <SolvarinDemo> <sample project folder>
"""
import concurrent.futures
import glob
import os
import re
import sys

import democheck

# scene, the top of its floor (m)
SCENES = [
    ("Scenes/Main.sscene", -1.0),
    ("Scenes/Shooting.sscene", 0.0),
    ("Scenes/Creatures.sscene", 0.0),
    ("Scenes/Encounter.sscene", 0.0),
    ("Scenes/Inventory.sscene", 0.0),
    ("Scenes/Player.sscene", 0.0),
    ("Scenes/Pounce.sscene", 0.0),
]
EYE = 1.70
# A settling capsule moves the camera by millimetres; a person's eye is 1.6 to 1.8 m.
TOLERANCE = 0.05
WATCH = re.compile(r"^frame (\d+) 'Camera' position \((-?[\d.]+), (-?[\d.]+), (-?[\d.]+)\)$")


def main():
    demo, sample = sys.argv[1:3]
    failures = democheck.Failures()
    # A first-person scene the list leaves out would go unchecked.
    first_person = {os.path.relpath(path, sample) for path in glob.glob(os.path.join(sample, "Scenes", "*.sscene"))
                    if '"FirstPersonController"' in open(path, encoding="utf-8").read()}
    failures.check(first_person == {scene for scene, _ in SCENES},
                   f"the sample's first-person scenes are {sorted(first_person)}, the check's {[s for s, _ in SCENES]}")

    def play(case):
        scene, _ = case
        return democheck.run([demo, "play", sample, scene, "30", "--watch", "Camera"], timeout=600)

    with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
        for (scene, floor), r in zip(SCENES, pool.map(play, SCENES)):
            heights = {int(m.group(1)): float(m.group(3)) - floor
                       for m in map(WATCH.match, r.stdout.splitlines()) if m}
            if not failures.check(r.returncode == 0 and {0, 29} <= heights.keys(),
                                  f"{scene}: exit {r.returncode}, camera lines at frames {sorted(heights)}, "
                                  f"{r.stderr[-300:]!r}"):
                continue
            for frame in (0, 29):
                failures.check(abs(heights[frame] - EYE) <= TOLERANCE,
                               f"{scene}: at frame {frame} the camera is {heights[frame]:.3f} m over the floor, "
                               f"not a person's eye ({EYE} m)")
    return democheck.report(failures)


if __name__ == "__main__":
    sys.exit(main())
