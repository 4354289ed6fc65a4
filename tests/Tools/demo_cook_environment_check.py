#!/usr/bin/env python3
"""Cooks the sample panorama with SolvarinDemo --cook-environment at specular resolution 64 and checks the
printed cube sizes and the size of the written file; a missing source exits 1 and writes nothing.

usage: demo_cook_environment_check.py <SolvarinDemo> <panorama>
"""
import os
import sys
import tempfile

import democheck


def main() -> int:
    demo, panorama = sys.argv[1], sys.argv[2]
    failures = []
    env = dict(os.environ, SOLVARIN_IBL_SPECULAR_RESOLUTION="64")
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "cooked", "sky.senv")
        run = democheck.run([demo, "--cook-environment", panorama, out], timeout=300, env=env)
        expected = ["environment cube 128 x 128, 8 mips", "prefiltered cube 64 x 64, 6 mips",
                    "irradiance cube 32 x 32, 1 mip"]
        lines = run.stdout.splitlines()
        if run.returncode != 0:
            failures.append(f"exit {run.returncode}:\n{run.stderr}")
        elif lines[-3:] != expected:
            failures.append("last lines were:\n" + "\n".join(lines[-4:]))
        faces = lambda edge, mips: sum(6 * max(edge >> m, 1) ** 2 * 8 for m in range(mips))
        size = 32 + faces(128, 8) + faces(64, 6) + faces(32, 1)
        if run.returncode == 0 and os.path.getsize(out) != size:
            failures.append(f"{out} has {os.path.getsize(out)} bytes, expected {size}")
        if run.returncode == 0 and sorted(os.listdir(os.path.dirname(out))) != ["sky.senv"]:
            failures.append("left other files: " + ", ".join(os.listdir(os.path.dirname(out))))

        missing = os.path.join(folder, "none.senv")
        run = democheck.run([demo, "--cook-environment", os.path.join(folder, "none.hdr"), missing],
                            timeout=300, env=env)
        if run.returncode != 1 or os.path.exists(missing):
            failures.append(f"missing source: exit {run.returncode}, file written {os.path.exists(missing)}")
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
