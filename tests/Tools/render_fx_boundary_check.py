#!/usr/bin/env python3
"""The module boundary as a module sees it: the SDK header compiles alone as C11 and as C++20 and pulls in
nothing but the SDK folder's headers and the toolchain's; the built RenderFx module exports only its entry points
(its three render-extension queries among them) and needs no runtime library.

Usage: render_fx_boundary_check.py <C compiler> <C++ compiler> <SDK folder> <libRenderFx.so> <source root>
"""
import os
import subprocess
import sys
import tempfile

QUERIES = ("solvarin_module_query", "solvarin_metal_extensions_query", "solvarin_sorted_metal_extensions_query",
           "solvarin_scene_refraction_query")


def dependencies(compiler, flags, source, sdk):
    """The files the compiler reads for `source`, from its make rule."""
    r = subprocess.run([compiler, *flags, "-I", sdk, "-M", source], capture_output=True, text=True, timeout=120)
    if r.returncode != 0:
        return None, r.stderr[-800:]
    text = r.stdout.replace("\\\n", " ")
    return [os.path.realpath(p) for p in text.split(":", 1)[1].split()], ""


def main():
    cc, cxx, sdk, library, root = sys.argv[1:6]
    root = os.path.realpath(root)
    header = os.path.realpath(os.path.join(sdk, "SolvarinModule.h"))
    failures = []

    with tempfile.TemporaryDirectory() as work:
        for name, compiler, flags in (
                ("C11", cc, ["-x", "c", "-std=c11", "-pedantic-errors"]),
                ("C++20", cxx, ["-x", "c++", "-std=c++20", "-pedantic-errors"])):
            source = os.path.join(work, "boundary." + ("c" if name == "C11" else "cpp"))
            with open(source, "w") as f:
                # Every record is used, so a layout assertion that fails in one language only shows.
                f.write('#include "SolvarinModule.h"\n'
                        'int boundary_sizes(void) { return (int)(sizeof(SVMetalFrameContext) '
                        '+ sizeof(SVGpuTable) + sizeof(SVMetalResourceServices) + sizeof(SVSceneRefractionFrame)); }\n')
            r = subprocess.run([compiler, *flags, "-Wall", "-Wextra", "-Werror", "-I", sdk, "-c", source,
                                "-o", os.path.join(work, name + ".o")], capture_output=True, text=True, timeout=120)
            if r.returncode != 0:
                failures.append(f"the SDK header does not build as {name}: {r.stderr[-800:]}")
                continue
            files, error = dependencies(compiler, flags, source, sdk)
            if files is None:
                failures.append(f"no dependencies as {name}: {error}")
                continue
            folder = os.path.dirname(header) + os.sep
            own = [p for p in files if p.startswith(root + os.sep) and not p.startswith(folder)]
            if header not in files or own:
                failures.append(f"as {name} the header reads {own or 'not itself'}")

    r = subprocess.run(["nm", "-D", "--defined-only", library], capture_output=True, text=True, timeout=60)
    names = [line.split()[-1] for line in r.stdout.splitlines() if line.strip()]
    if r.returncode != 0 or any(not n.startswith("solvarin_") for n in names):
        failures.append(f"exports of {library}: {names} {r.stderr[-200:]!r}")
    missing = [q for q in QUERIES if q not in names]
    if missing:
        failures.append(f"{library} does not export {missing}")

    r = subprocess.run(["readelf", "-d", library], capture_output=True, text=True, timeout=60)
    needed = [line.split("[", 1)[1].rstrip("]") for line in r.stdout.splitlines() if "(NEEDED)" in line]
    if r.returncode != 0 or any("Solvarin" in n for n in needed):
        failures.append(f"{library} needs {needed} {r.stderr[-200:]!r}")

    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
