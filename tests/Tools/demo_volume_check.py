#!/usr/bin/env python3
"""Runs `SolvarinDemo import-volume` and `volume-info` on a three-frame plume that make_test_vdb writes,
in a fresh project folder: the import's log and summary, a second import's suffixed folder, the decoded
frames, and the failures with their exit codes; a damaged VDB refused in one line naming it, with nothing
published; and `render` of a copy of the sample whose volume effect names a manifest outside the project.

usage: demo_volume_check.py <SolvarinDemo> <make_test_vdb> <work folder> <sample project>
"""
import json
import os
import re
import resource
import shutil
import sys

import democheck


def main() -> int:
    demo, make, work, sample = sys.argv[1:5]
    sanitized = "--sanitized" in sys.argv[5:]
    shutil.rmtree(work, ignore_errors=True)
    project = os.path.join(work, "Project")
    os.makedirs(os.path.join(project, "Assets"))
    vdb = os.path.join(work, "vdb")
    failures = []
    made = democheck.run([make, vdb, "plume", "3"])
    if made.returncode != 0 or sorted(os.listdir(vdb)) != [f"plume_000{k}.vdb" for k in (1, 2, 3)]:
        print(f"make_test_vdb: {made.returncode} {made.stderr} {os.listdir(vdb) if os.path.isdir(vdb) else ''}")
        return 1
    source = os.path.join(vdb, "plume_0001.vdb")
    imported = []
    # The second import inherits the address-space limit of `ulimit -v 6291456`, as on shared and cluster
    # machines: below the cooker's own, it is the one that holds, and the import goes on.
    def inherit():
        resource.setrlimit(resource.RLIMIT_AS, (6291456 * 1024, 6291456 * 1024))
    for folder, limit in (("plume_0001", None), ("plume_0001_1", None if sanitized else inherit)):
        result = democheck.run([demo, "import-volume", project, source, "--resolution", "32"], preexec_fn=limit)
        lines = result.stdout.splitlines()
        match = re.fullmatch(rf"Imported Assets/Volumes/{folder}/plume_0001\.svol: 3 frames, (\d+)x(\d+)x(\d+) voxels",
                             lines[-1] if lines else "")
        if result.returncode != 0 or not match or "Bounds 3/3" not in lines or "Cooked 1/3 bricks=" not in result.stdout:
            failures.append(f"import into {folder}: exit {result.returncode}\n{result.stdout}\n{result.stderr}")
            continue
        imported.append((f"Assets/Volumes/{folder}/plume_0001.svol", [int(v) for v in match.groups()]))

    if imported:
        manifest_path, resolution = imported[0]
        manifest = json.load(open(os.path.join(project, manifest_path)))
        result = democheck.run([demo, "volume-info", project, manifest_path])
        expected = [f"fps 30 frames 3 resolution {resolution[0]} {resolution[1]} {resolution[2]}"]
        for i, frame in enumerate(manifest["frames"]):
            expected.append(f"frame {i} bricks {frame['bricks']} residentBytes {frame['residentBytes']} "
                            f"emission {frame['emission']:g}")
        if result.returncode != 0 or result.stdout.splitlines() != expected:
            failures.append(f"volume-info: exit {result.returncode}\n{result.stdout}\nexpected {expected}\n{result.stderr}")
        # A frame whose bytes changed after the import is a decode error with its message.
        frame_file = os.path.join(project, os.path.dirname(manifest_path), manifest["frames"][1]["file"])
        data = bytearray(open(frame_file, "rb").read())
        data[100] ^= 0xff
        open(frame_file, "wb").write(bytes(data))
        result = democheck.run([demo, "volume-info", project, manifest_path])
        if result.returncode != 1 or "Corrupt compressed volume frame" not in result.stderr:
            failures.append(f"corrupt frame: exit {result.returncode}\n{result.stdout}\n{result.stderr}")

    for args, code, message in (
            (["import-volume", project, os.path.join(vdb, "missing.vdb")], 1,
             "Select a VDB file/sequence and a project Assets directory"),
            (["import-volume", project, source, "--resolution", "15"], 1, "Invalid volume import settings"),
            (["import-volume", project, source, "--resolution"], 2, "usage: SolvarinDemo import-volume"),
            (["import-volume", project, source, "--bogus", "1"], 2, "usage: SolvarinDemo import-volume"),
            (["volume-info", project, "Assets/Volumes/none.svol"], 1, "Cannot read packaged volume file: "),
            (["volume-info", project], 2, "usage: SolvarinDemo volume-info")):
        result = democheck.run([demo] + args)
        if result.returncode != code or message not in result.stderr:
            failures.append(f"{' '.join(args[:1] + args[2:])}: exit {result.returncode}, expected {code} "
                            f"with {message!r}\n{result.stderr}")
    # A VDB whose last grid is cut short: one line naming the file, exit 1, no folder published.
    damaged = os.path.join(work, "damaged.vdb")
    data = open(source, "rb").read()
    open(damaged, "wb").write(data[:len(data) - 4096])
    result = democheck.run([demo, "import-volume", project, damaged, "--resolution", "32"])
    errors = [line for line in result.stderr.splitlines() if line]
    if result.returncode != 1 or len(errors) != 1 or f"the volume file could not be read: {damaged}: " not in errors[0]:
        failures.append(f"damaged VDB: exit {result.returncode}\n{result.stdout}\n{result.stderr}")
    failures += render_outside(demo, work, sample)

    leftovers = sorted(os.listdir(os.path.join(project, "Assets/Volumes")))
    if leftovers != ["plume_0001", "plume_0001_1"]:
        failures.append(f"failed imports left folders: {leftovers}")
    return democheck.report(failures)


VOLUME_LINE = re.compile(r"frame \d+ volumes visible (\d+) drawn (\d+) ")


def render_outside(demo, work, sample):
    """A copy of the sample whose plume names ../../x.svol, a manifest beside the copy: the effect is refused
    in one line naming the entity and the path, draws nothing, and the scene renders."""
    copy = os.path.join(work, "copy")
    shutil.copytree(sample, copy, symlinks=True)
    plume = os.path.join(sample, "Assets/Volumes/Plume")
    shutil.copy(os.path.join(plume, "Plume.svol"), os.path.join(work, "x.svol"))
    shutil.copytree(os.path.join(plume, "frames"), os.path.join(work, "frames"))
    scene = json.load(open(os.path.join(copy, "Scenes/Volume.sscene")))
    text = json.dumps(scene).replace('"Volumes/Plume/Plume.svol"', '"../../x.svol"')
    open(os.path.join(copy, "Scenes/Outside.sscene"), "w").write(text)
    out = os.path.join(work, "x.png")
    result = democheck.run([demo, "render", copy, "Scenes/Outside.sscene", "--size", "64x64", "--frames", "3",
                            "--out", out, "--volume-stats"], timeout=300)
    refusal = '[VolumeEffect] entity "Plume": the volume asset ../../x.svol leads outside the project; not read'
    visible = [match.group(1) for match in map(VOLUME_LINE.match, result.stdout.splitlines()) if match]
    if (result.returncode != 0 or result.stderr.splitlines().count(refusal) != 1 or visible != ["0"] * 3
            or not os.path.isfile(out)):
        return [f"render of an outside volume: exit {result.returncode}, volumes visible {visible}\n"
                f"{result.stdout}\n{result.stderr}"]
    return []


if __name__ == "__main__":
    sys.exit(main())
