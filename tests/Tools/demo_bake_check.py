#!/usr/bin/env python3
"""Runs `SolvarinDemo bake` on copies of the sample's lighting scene: with the processor bake allowed (the
built offline baker still takes it; its two lines, the baked scene, the reflection panorama, and the same EXR
and PNG bytes from two bakes), without the permission (a bake, then a rerun that reuses the atlas), and bad
arguments.

usage: demo_bake_check.py <SolvarinDemo> <project folder>
"""
import filecmp
import json
import os
import re
import shutil
import sys
import tempfile

import democheck

LAYOUT = re.compile(r"^Lighting layout: (\d+) receivers, (\d+) atlases, \d+ skipped \(outside light: \d+, "
                    r"preview cell: \d+, invalid geometry: \d+, UV: \d+, atlas capacity: \d+\)\.$")
BAKED = re.compile(r"^Baked (\d+) lightmap atlases from (\d+) lights \((\d+) texels\)\.$")


def bake(demo, project, output, allow):
    env = dict(os.environ)
    env.pop("SOLVARIN_ALLOW_LEGACY_LIGHTMAP_BAKER", None)
    if allow:
        env["SOLVARIN_ALLOW_LEGACY_LIGHTMAP_BAKER"] = "1"
    return democheck.run([demo, "bake", project, "Scenes/Lighting.sscene", output], env=env)


def baked_files(project):
    folder = os.path.join(project, "Library", "BakedLighting")
    if not os.path.isdir(folder):
        return []
    return sorted(n for n in os.listdir(folder) if n.endswith((".exr", ".png")))


def main() -> int:
    demo, sample = sys.argv[1], sys.argv[2]
    failures = democheck.Failures()
    with tempfile.TemporaryDirectory() as work:
        projects = [os.path.join(work, name) for name in ("A", "B")]
        for project in projects:
            shutil.copytree(sample, project, ignore=shutil.ignore_patterns("*.tmp"))
            result = bake(demo, project, os.path.join(project, "Lit.sscene"), True)
            lines = result.stdout.splitlines()
            layout = [m for m in map(LAYOUT.match, lines) if m]
            baked = [m for m in map(BAKED.match, lines) if m]
            if result.returncode != 0 or len(layout) != 1 or len(baked) != 1:
                failures.append(f"bake: exit {result.returncode}, stdout {result.stdout!r}\n{result.stderr}")
                continue
            receivers, atlases = int(layout[0].group(1)), int(layout[0].group(2))
            baked_atlases, lights, texels = (int(g) for g in baked[0].groups())
            # Floor, two crates and the emissive cube; the sun and the emissive surfaces.
            if receivers != 4 or atlases < 1 or baked_atlases != atlases or lights != 2 or texels < 1:
                failures.append(f"bake: counts {layout[0].group(0)!r} {baked[0].group(0)!r}")
            with open(os.path.join(project, "Lit.sscene")) as f:
                document = json.load(f)
            if "entities" not in document:
                failures.append("bake: the saved scene has no entities")
            files = baked_files(project)
            if not any(n.endswith("_light.exr") for n in files) or not any(n.endswith("_dir.png") for n in files):
                failures.append(f"bake: output folder holds {files}")
            # The scene's one reflection capture, baked as a panorama.
            if "[CyclesLightmapBaker] Reflection panorama 0" not in result.stdout + result.stderr:
                failures.append("bake: no reflection panorama was baked")
            panorama = os.path.join(project, "Library", "BakedLighting", "Lighting_probes_reflection_000.exr")
            stats = democheck.run([demo, "exr-stats", panorama], timeout=60)
            if stats.returncode != 0 or not stats.stdout.startswith("128x64 ") or \
                    "baker 'Cycles 5.3.0'" not in stats.stdout:
                failures.append(f"bake: panorama stats {stats.stdout!r} {stats.stderr!r}")
        if not failures:
            names = baked_files(projects[0])
            folders = [os.path.join(p, "Library", "BakedLighting") for p in projects]
            _, mismatch, errors = filecmp.cmpfiles(folders[0], folders[1], names, shallow=False)
            if names != baked_files(projects[1]) or mismatch or errors:
                failures.append(f"two bakes differ: {mismatch + errors}")

        # Without the permission the bake goes to the built offline baker, which bakes the atlas; a second
        # run finds it unchanged and reuses it.
        output = os.path.join(work, "Baked.sscene")
        for run in range(2):
            result = bake(demo, projects[0], output, False)
            baked = [m for m in map(BAKED.match, result.stdout.splitlines()) if m]
            if result.returncode != 0 or len(baked) != 1 or not os.path.exists(output):
                failures.append(f"offline bake {run}: exit {result.returncode}, stdout {result.stdout!r}, "
                                f"stderr {result.stderr!r}")
            reused = "[CyclesLightmapBaker] Atlas 0 already matches this bake job; reusing"
            if run == 1 and reused not in result.stdout + result.stderr:
                failures.append(f"offline rerun did not reuse the atlas: {result.stdout!r} {result.stderr!r}")

        failures.check_exits([([demo, "bake", projects[0], "Scenes/Lighting.sscene"], 2),
                              ([demo, "bake", projects[0], "Scenes/Nope.sscene", os.path.join(work, "x.sscene")], 1)])
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
