#!/usr/bin/env python3
"""The demo's render command on copies of the Basis project whose cube takes its mesh from a cooked mesh file
without indices: a megabyte of control bytes claiming 26,096,672 vertices is refused from its header (exit 0,
one line naming the file and the vertex limit, the process under 400 MB at its peak); sixteen cubes more, each
naming a consistent 674 KB file of 16,777,216 vertices (the limit of meshes with indices), are each refused by
the limit of meshes without indices with their file named, and the scene is drawn without them, as it is
without those cubes, under 400 MB; and a valid file of 3,000 vertices says once, by file, that nothing draws
it, with no per-pass upload line; a version 1 record nested 100,000 levels is refused with its line (exit 0,
no crash).

Usage: demo_render_mesh_limit_check.py <SolvarinDemo> <basis project folder>
"""
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile

import democheck

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Support"))
from png_rgba import read_png_rgba  # noqa: E402

LIMIT = 1 << 24
INDEXLESS_LIMIT = 262144


def indexless_mesh(count):
    """A version 5 file of `count` vertices and no indices whose vertex block is control bytes alone."""
    blocks = (count + 223) // 224  # 224 36-byte vertices a block, 9 control bytes each
    block = bytes([0xA1]) + bytes([0xAA]) * (9 * blocks) + bytes(45)
    header = b"SMSH" + struct.pack("<11I", 5, count, 0, 0, 0, 0, len(block), 0, 0, 0, 0) + bytes(24)
    return header + block


def nested_mesh(depth):
    """A version 1 file whose record's "vertices" is `depth` arrays of one element, each inside the last."""
    record = b"\x82\xa8vertices" + b"\x91" * depth + b"\xc0" + b"\xa7indices\x90"
    return b"SMSH" + struct.pack("<II", 1, len(record)) + record


def crate_project(source, folder, count, content=None):
    """A copy of `source` whose cube reads Meshes/crate.smesh, a file of `count` vertices (or `content`); its
    mesh path."""
    project = os.path.join(folder, f"Crate{count}")
    shutil.copytree(source, project)
    with open(os.path.join(project, "Scenes", "Basis.sscene")) as f:
        scene = json.load(f)
    cube = next(e for e in scene["entities"] if "MeshRenderer" in e["components"])
    cube["components"]["MeshRenderer"]["meshRef"] = {"path": "Meshes/crate.smesh", "projectRelative": True}
    with open(os.path.join(project, "Scenes", "Crate.sscene"), "w") as f:
        json.dump(scene, f, indent=2)
    os.makedirs(os.path.join(project, "Meshes"))
    mesh = os.path.join(project, "Meshes", "crate.smesh")
    with open(mesh, "wb") as f:
        f.write(content if content is not None else indexless_mesh(count))
    return project, mesh


def sixteen_crates_project(source, folder, count):
    """A copy of `source` whose scene Scenes/Crates.sscene adds sixteen cubes beside its own, each reading
    Meshes/crate<i>.smesh, a file of `count` vertices without indices; the mesh paths."""
    project = os.path.join(folder, "Crates")
    shutil.copytree(source, project)
    with open(os.path.join(project, "Scenes", "Basis.sscene")) as f:
        scene = json.load(f)
    cube = next(e for e in scene["entities"] if "MeshRenderer" in e["components"])
    os.makedirs(os.path.join(project, "Meshes"))
    meshes = []
    for i in range(16):
        crate = json.loads(json.dumps(cube))
        crate["name"] = f"Crate {i}"
        crate["uuid"] = "71b3c0a1d2e3f4%02x" % i
        crate["components"].pop("PrimitiveMesh", None)
        crate["components"]["MeshRenderer"]["meshRef"] = {"path": f"Meshes/crate{i}.smesh", "projectRelative": True}
        scene["entities"].append(crate)
        meshes.append(os.path.join(project, "Meshes", f"crate{i}.smesh"))
        with open(meshes[-1], "wb") as f:
            f.write(indexless_mesh(count))
    with open(os.path.join(project, "Scenes", "Crates.sscene"), "w") as f:
        json.dump(scene, f, indent=2)
    return project, meshes


def render(demo, project, folder, scene="Scenes/Crate.sscene", name="x.png"):
    """Exit status, standard output, standard error and peak resident kilobytes of one 64x64 render."""
    out = os.path.join(folder, name)
    with tempfile.TemporaryFile("w+") as stdout, tempfile.TemporaryFile("w+") as stderr:
        process = subprocess.Popen([demo, "render", project, scene, "--size", "64x64", "--out", out],
                                   stdout=stdout, stderr=stderr, text=True)
        _, status, usage = os.wait4(process.pid, 0)
        process.returncode = os.waitstatus_to_exitcode(status)
        stdout.seek(0)
        stderr.seek(0)
        return process.returncode, stdout.read(), stderr.read(), usage.ru_maxrss


def main():
    demo, source = sys.argv[1:3]
    failures = democheck.Failures()
    check = failures.check
    details = []
    with tempfile.TemporaryDirectory() as folder:
        project, mesh = crate_project(source, folder, 26096672)
        check(os.path.getsize(mesh) <= (1 << 20) + 128, f"the crafted file is {os.path.getsize(mesh)} bytes")
        code, out, err, peak = render(demo, project, folder)
        details += [out, err]
        check(code == 0, f"26 M vertices: exit {code}")
        refused = f"[SceneSerializer] Mesh file refused: {mesh} (vertex count 26096672 is above the limit of {LIMIT} "
        refused += "vertices a cooked mesh file may hold)"
        lines = [line for line in (out + err).splitlines() if "crate.smesh" in line or "Cannot upload mesh" in line]
        check(lines == [refused], f"26 M vertices: lines {lines}")
        check(peak < 400 * 1024, f"26 M vertices: peak {peak} kB")

        # Sixteen files at the limit of meshes with indices: nothing takes that many vertices without indices.
        project, meshes = sixteen_crates_project(source, folder, LIMIT)
        check(all(os.path.getsize(m) < 700 * 1024 for m in meshes), "the crafted files are over 700 KB")
        code, out, err, peak = render(demo, project, folder, "Scenes/Crates.sscene", "crates.png")
        details += [out, err]
        check(code == 0, f"sixteen crates: exit {code}")
        without = (f"(vertex count {LIMIT} without indices is above the limit of {INDEXLESS_LIMIT} vertices a cooked "
                   "mesh file without indices may hold)")
        lines = [line for line in (out + err).splitlines() if ".smesh" in line or "Cannot upload mesh" in line]
        check(sorted(lines) == sorted(f"[SceneSerializer] Mesh file refused: {m} {without}" for m in meshes),
              f"sixteen crates: lines {lines}")
        check(peak < 400 * 1024, f"sixteen crates: peak {peak} kB")
        code, out, err, _ = render(demo, project, folder, "Scenes/Basis.sscene", "basis.png")
        details += [out, err]
        shots = [os.path.join(folder, n) for n in ("crates.png", "basis.png")]
        if code == 0 and all(os.path.exists(shot) for shot in shots):
            check(read_png_rgba(shots[0]) == read_png_rgba(shots[1]), "sixteen crates: the scene is not drawn as without them")
        else:
            check(False, f"the scene without the crates: exit {code}")

        # A record nested 100,000 levels (100 KB) is refused at the depth limit, not read to the end of the stack.
        project, mesh = crate_project(source, folder, 100000, nested_mesh(100000))
        code, out, err, _ = render(demo, project, folder)
        details += [out, err]
        check(code == 0, f"100,000 levels: exit {code}")
        refused = f"[SceneSerializer] Mesh file refused: {mesh} (mesh record nests deeper than 512 levels)"
        lines = [line for line in (out + err).splitlines() if "crate.smesh" in line or "Cannot upload mesh" in line]
        check(lines == [refused], f"100,000 levels: lines {lines}")

        project, mesh = crate_project(source, folder, 3000)
        code, out, err, _ = render(demo, project, folder)
        details += [out, err]
        check(code == 0, f"3000 vertices: exit {code}")
        told = f"[SceneSerializer] Mesh file holds 3000 vertices and no indices, so nothing draws it and no triangle "
        told += f"collider uses it: {mesh}"
        lines = [line for line in (out + err).splitlines() if "crate.smesh" in line or "Cannot upload mesh" in line]
        check(lines == [told], f"3000 vertices: lines {lines}")
    return democheck.report(failures, *details)


if __name__ == "__main__":
    sys.exit(main())
