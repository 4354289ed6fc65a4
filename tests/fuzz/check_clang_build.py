#!/usr/bin/env python3
"""Checks that clang accepts every source of the libFuzzer build, so that build cannot rot unnoticed
between fuzz runs (scripts/fuzz builds it):
    check_clang_build.py <source folder> <build folder>

Configures the libFuzzer build as scripts/fuzz does (in one unity batch a target) and runs each compile
command of the fuzz program, the model import worker and every library they link with -fsyntax-only,
through a Ninja file of its own: a rerun checks again only what changed. Parsing is where clang and g++
part ways; code generation is left to scripts/fuzz."""
import json
import os
import shlex
import shutil
import subprocess
import sys

TARGETS = ["solvarin_fuzz", "model_import_worker", "SolvarinVolumeCooker"]
# One batch a target (CMake's 0), not the builds' 16: parsing the shared headers is most of the cost, and
# file-local names are unique within a target whatever its batches. The g++ build already compiles the
# builds' own batches, so a missing include stays caught there. The 799 sources of December 2026 parse in
# 29 commands, 183 CPU seconds on two cores against 259 in batches of 64 (33 commands).
CHECK_UNITY_BATCH = "0"
SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".cxx")


def fail(message):
    print(f"[fuzz] {message}", file=sys.stderr)
    sys.exit(1)


def cached_batch(build_dir):
    """The unity batch size a configured folder was made with, or None."""
    try:
        with open(os.path.join(build_dir, "CMakeCache.txt"), encoding="utf-8") as f:
            for line in f:
                if line.startswith("SOLVARIN_UNITY_BATCH:"):
                    return line.split("=", 1)[1].strip()
    except OSError:
        pass
    return None


def configure(source_dir, build_dir):
    if os.path.isfile(os.path.join(build_dir, "build.ninja")) and cached_batch(build_dir) == CHECK_UNITY_BATCH:
        # Regenerates build.ninja and the compile commands when a CMake file or a source glob changed.
        run = subprocess.run(["ninja", "-C", build_dir, "build.ninja"], capture_output=True, text=True)
        if run.returncode != 0:
            fail("reconfiguring the clang build failed:\n" + run.stdout + run.stderr)
        return
    env = dict(os.environ, CC="clang", CXX="clang++")
    run = subprocess.run(["cmake", "-S", source_dir, "-B", build_dir, "-G", "Ninja",
                          "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DSOLVARIN_FUZZ=ON",
                          "-DSOLVARIN_UNITY_BATCH=" + CHECK_UNITY_BATCH],
                         env=env, capture_output=True, text=True)
    if run.returncode != 0:
        fail("configuring the clang build failed:\n" + run.stdout + run.stderr)


def ninja_escape(text):
    return text.replace("$", "$$").replace("\n", "$\n")


def ninja_path(path):
    return ninja_escape(path).replace(" ", "$ ").replace(":", "$:")


def syntax_command(entry):
    """The entry's compile command with its object output replaced by -fsyntax-only."""
    words = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    out = []
    skip = False
    for word in words:
        if skip:
            skip = False
        elif word == "-o":
            skip = True
        elif word == "-c":
            out.append("-fsyntax-only")
        else:
            out.append(word)
    if "-fsyntax-only" not in out:
        fail("a compile command without -c: " + entry["file"])
    return shlex.join(out)


def main():
    if len(sys.argv) != 3:
        print("usage: check_clang_build.py <source folder> <build folder>", file=sys.stderr)
        return 2
    source_dir, build_dir = (os.path.abspath(p) for p in sys.argv[1:])
    if not shutil.which("clang") or not shutil.which("clang++"):
        fail("clang is not installed (scripts/setup installs it): the libFuzzer build cannot be checked")
    configure(source_dir, build_dir)
    # The sanitized libraries stay in the fuzz build: a copy into the checkout's tool folder would replace the
    # normal build's spatial library, which the spatial tools then cannot load.
    with open(os.path.join(build_dir, "build.ninja"), encoding="utf-8") as f:
        if os.path.join(source_dir, ".solvarin-local") in f.read():
            fail("the libFuzzer build copies into " + os.path.join(source_dir, ".solvarin-local"))

    inputs = subprocess.run(["ninja", "-C", build_dir, "-t", "inputs", *TARGETS],
                            capture_output=True, text=True, check=True).stdout.split()
    sources = sorted({os.path.normpath(os.path.join(build_dir, p)) for p in inputs if p.endswith(SOURCE_SUFFIXES)})
    with open(os.path.join(build_dir, "compile_commands.json"), encoding="utf-8") as f:
        entries = {os.path.normpath(os.path.join(e["directory"], e["file"])): e for e in json.load(f)}
    missing = [s for s in sources if s not in entries]
    if not sources or missing:
        fail("the clang build has no compile command for: " + " ".join(missing or TARGETS))

    check_dir = os.path.join(build_dir, "syntax-check")
    os.makedirs(check_dir, exist_ok=True)
    lines = ["# Written by tests/fuzz/check_clang_build.py", "rule syntax",
             "  command = cd $dir && $cmd -MD -MF $out.d -MT $out && touch $out",
             "  depfile = $out.d", "  deps = gcc", "  description = clang -fsyntax-only $in", ""]
    batched = 0
    for source in sources:
        entry = entries[source]
        # Named after the source, so that adding one renames no other; absolute, as the command runs in the
        # compile command's folder.
        stamp = os.path.join(check_dir, os.path.relpath(source, build_dir).replace(os.sep, "__") + ".ok")
        lines += [f"build {ninja_path(stamp)}: syntax {ninja_path(source)}",
                  f"  dir = {ninja_escape(shlex.quote(entry['directory']))}",
                  f"  cmd = {ninja_escape(syntax_command(entry))}"]
        if "/Unity/unity_" in source:
            with open(source, encoding="utf-8", errors="replace") as f:
                batched += sum(1 for line in f if line.startswith("#include"))
        else:
            batched += 1
    text = "\n".join(lines) + "\n"
    ninja_file = os.path.join(check_dir, "build.ninja")
    if not os.path.isfile(ninja_file) or open(ninja_file, encoding="utf-8").read() != text:
        with open(ninja_file + ".tmp", "w", encoding="utf-8") as f:
            f.write(text)
        os.replace(ninja_file + ".tmp", ninja_file)

    jobs = os.environ.get("SOLVARIN_JOBS", "2")
    run = subprocess.run(["ninja", "-C", check_dir, "-j", jobs, "-k", "0"])
    if run.returncode != 0:
        fail("clang refuses the sources above (the FAILED lines name the unity batches): fix them so that "
             "scripts/fuzz builds")
    print(f"[fuzz] clang accepts the libFuzzer build: {len(sources)} compile commands, {batched} sources")
    return 0


if __name__ == "__main__":
    sys.exit(main())
