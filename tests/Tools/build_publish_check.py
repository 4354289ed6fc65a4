#!/usr/bin/env python3
"""Every copy a build folder publishes for the tools and the tests (the spatial library's ".solvarin-local"
copy, the module render fixture project's game module) lies inside that build folder: a second build folder
of the same checkout (a sanitized one) must not replace the normal build's copies. Reads the build's Ninja
file, where every publish step is written out.

Usage: build_publish_check.py <source folder> <build folder>
"""
import os
import sys


def main():
    source, build = (os.path.abspath(p) for p in sys.argv[1:3])
    with open(os.path.join(build, "build.ninja"), encoding="utf-8") as f:
        text = f.read()
    # The destinations the build once wrote below the checkout.
    outside = [os.path.join(source, ".solvarin-local"), "-DPROJECT_DIR=" + os.path.join(source, "tests") + os.sep]
    found = [p for p in outside if p in text]
    for p in found:
        print("build_publish_check: the build publishes into the checkout: " + p)
    inside = [os.path.join(build, ".solvarin-local", "SVDK-Sim", "lib", "libSolvarinSpatial.so"),
              "-DPROJECT_DIR=" + os.path.join(build, "tests", "ModuleProject")]
    missing = [p for p in inside if p not in text]
    for p in missing:
        print("build_publish_check: no publish step writes " + p)
    if found or missing:
        return 1
    print("build_publish_check: the build publishes only inside " + build)
    return 0


if __name__ == "__main__":
    sys.exit(main())
