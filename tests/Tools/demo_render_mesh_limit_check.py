#!/usr/bin/env python3
"""The demo's render command on copies of the Basis project whose cube takes its mesh from a cooked mesh file
without indices: a megabyte of control bytes claiming 26,096,672 vertices is refused from its header (exit 0,
one line naming the file and the vertex limit, the process under 400 MB at its peak), and a valid file of
3,000 vertices says once, by file, that nothing draws it, with no per-pass upload line.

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

LIMIT = 1 << 24


def indexless_mesh(count):
    """A version 5 file of `count` vertices and no indices whose vertex block is control bytes alone."""
    blocks = (count + 223) // 224  # 224 36-byte vertices a block, 9 control bytes each
    block = bytes([0xA1]) + bytes([0xAA]) * (9 * blocks) + bytes(45)
    header = b"SMSH" + struct.pack("<11I", 5, count, 0, 0, 0, 0, len(block), 0, 0, 0, 0) + bytes(24)
    return header + block


def crate_project(source, folder, count):
    """A copy of `source` whose cube reads Meshes/crate.smesh, a file of `count` vertices; its mesh path."""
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
        f.write(indexless_mesh(count))
    return project, mesh


def render(demo, project, folder):
    """Exit status, standard output, standard error and peak resident kilobytes of one 64x64 render."""
    out = os.path.join(folder, "x.png")
    with tempfile.TemporaryFile("w+") as stdout, tempfile.TemporaryFile("w+") as stderr:
        process = subprocess.Popen([demo, "render", project, "Scenes/Crate.sscene", "--size", "64x64", "--out", out],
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
