#!/usr/bin/env python3
"""Packages the player for a project of a source checkout.

Usage: build_game.py PROJECT_FILE --configuration Debug|Release [--encode-textures]

Builds the project's game modules first when they are not built or are older than their sources
(scripts/game_modules.py build), then lays out <project>/Build/<configuration>/<product name>/ as the build folder
lays out its programs: bin/SolvarinPlayer, lib/ with the runtime library and the shader library, and Resources/
with the model import worker, the runtime UI's fonts (Resources/RuntimeUI) and the project (Resources/GameData,
where the player looks for it). The programs find the library through a run path relative to themselves, so the
folder plays wherever it is copied (on a machine with the same Debian packages). The project goes whole, with
what the player reads from its Library (the built game modules, baked lighting, cooked models, the import cache),
but without its Build and .solvarin folders and the modules' build tree (Library/ModuleBuild).

The package is judged by its own player: started headless from the package for one frame before it is published,
and only a package that starts is published and named by "Packaged app: <folder>". Fails with one line
"build_game: <problem>" when the project file is one the engine refuses, the player, the worker, the runtime or
its fonts are not built, the modules do not build, the package would not start ("the package would not start:
<the player's line>") or the package folder cannot be written ("cannot package into <folder>: <why>"); nothing
is packaged then, and no folder of the package is left behind.
"""
import argparse
import errno
import glob
import os
import shutil
import subprocess
import sys
import tempfile

import parent_folders
import project_file

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GAME_MODULES = os.path.join(ROOT, "scripts", "game_modules.py")
RUNTIME_UI_FONTS = ("LatoLatin-Regular.ttf", "LatoLatin-Bold.ttf", "NotoSans-Regular.ttf")
# The packaged player's start-up check: one game frame, headless. The player bounds its own engine start; this
# bounds a start that hangs past it.
START_TIMEOUT_SECONDS = 600


class PackageError(Exception):
    """Why the package folder could not be made, in the words that follow "cannot package into <folder>: "."""


def fail(message):
    sys.stderr.write(f"build_game: {message}\n")
    return 1


def module_folders(project):
    """The folders of Source that `game_modules.py build` builds."""
    source = os.path.join(project, "Source")
    if not os.path.isdir(source):
        return []
    return [os.path.join(source, name) for name in sorted(os.listdir(source))
            if os.path.isfile(os.path.join(source, name, "CMakeLists.txt"))]


def listed_modules(document):
    modules = document.get("gameModules")
    return [entry for entry in modules if isinstance(entry, dict)] if isinstance(modules, list) else []


def newest_file(folders):
    newest = 0.0
    for folder in folders:
        for where, _, files in os.walk(folder):
            for name in files:
                newest = max(newest, os.stat(os.path.join(where, name)).st_mtime)
    return newest


def why_build(project, document):
    """Why the project's game modules must be built before they are packaged, or None when they are current."""
    folders = module_folders(project)
    if not folders:
        return None
    manifests = [entry["artifactManifest"] for entry in listed_modules(document)
                 if isinstance(entry.get("artifactManifest"), str)]
    if not manifests:
        return "Project.sproj lists none of them"
    for manifest in manifests:
        if not os.path.isfile(os.path.join(project, manifest)):
            return f"{manifest} is missing"
    built = min(os.stat(os.path.join(project, manifest)).st_mtime for manifest in manifests)
    if newest_file(folders) > built:
        return "their sources changed since they were built"
    return None


def build_modules(project, configuration, reason):
    print(f"Building the game modules: {reason}", flush=True)
    status = subprocess.run([sys.executable, GAME_MODULES, "build", project, "--configuration",
                             configuration]).returncode
    return None if status == 0 else f"building the game modules failed (game_modules.py exited {status})"


def runtime_files(build_dir):
    """What the package carries from the build folder, as (source, path in the package), or the missing one."""
    library = sorted(glob.glob(os.path.join(build_dir, "lib", "libSolvarinRuntime.so.[0-9]*")), key=len)
    files = [
        (os.path.join(build_dir, "bin", "SolvarinPlayer"), os.path.join("bin", "SolvarinPlayer")),
        # The name the programs ask the loader for (the library's soname).
        (library[0] if library else os.path.join(build_dir, "lib", "libSolvarinRuntime.so.0"),
         os.path.join("lib", os.path.basename(library[0]) if library else "libSolvarinRuntime.so.0")),
        # The renderer loads it from beside the runtime library.
        (os.path.join(build_dir, "lib", "SolvarinShaders.metallib"), os.path.join("lib", "SolvarinShaders.metallib")),
        # The player reads model files through it.
        (os.path.join(build_dir, "bin", "model_import_worker"), os.path.join("Resources", "model_import_worker")),
    ]
    files += [(os.path.join(build_dir, "Resources", "RuntimeUI", name), os.path.join("Resources", "RuntimeUI", name))
              for name in RUNTIME_UI_FONTS]
    return files


def problem_with(error, where=None, source=None):
    """The one-line reason an OSError stopped the package; `source` is what was being read, if anything."""
    where = error.filename or where
    reason = error.strerror or str(error)
    if error.errno in (errno.EACCES, errno.EPERM, errno.EROFS):
        return f"cannot read {where} ({reason})" if source and where == source else f"{where} is not writable ({reason})"
    if error.errno == errno.ENOTDIR:
        return f"{where} is not a folder"
    if error.errno in (errno.ENOSPC, errno.EDQUOT):
        return f"the disk is full ({where}: {reason})"
    return f"{reason} ({where})"


def copy_file(source, target):
    try:
        shutil.copy2(source, target)
    except OSError as error:
        # The copy names the source for a failed write too; a write fails at the target.
        if error.errno in (errno.EFBIG, errno.ENOSPC, errno.EDQUOT, errno.EROFS) or not error.filename:
            error.filename = target
        raise PackageError(problem_with(error, target, source)) from None


def copy_project(project, game_data, library):
    """Copies the project under game_data, leaving out its Build and .solvarin folders and the modules' build
    tree; a folder of those names deeper in the project is the project's own and goes along. The first file that
    cannot be copied stops the copy."""
    top = os.path.normpath(project)
    library = os.path.normpath(os.path.join(project, library))

    def copy(folder, target):
        try:
            os.mkdir(target)
            shutil.copystat(folder, target)
        except OSError as error:
            raise PackageError(problem_with(error, target)) from None
        try:
            entries = sorted(os.scandir(folder), key=lambda entry: entry.name)
        except OSError as error:
            raise PackageError(problem_with(error, folder, folder)) from None
        here = os.path.normpath(folder)
        for entry in entries:
            if (here == top and entry.name in ("Build", ".solvarin")) or (here == library and entry.name == "ModuleBuild"):
                continue
            # As shutil.copytree does: links are followed.
            if entry.is_dir():
                copy(entry.path, os.path.join(target, entry.name))
            else:
                copy_file(entry.path, os.path.join(target, entry.name))

    copy(project, game_data)


def lay_out(staging, files, project, library):
    """Fills the staging folder: the programs, the libraries, the fonts and the project."""
    for folder in ("bin", "lib", "Resources", os.path.join("Resources", "RuntimeUI")):
        try:
            os.mkdir(os.path.join(staging, folder))
        except OSError as error:
            raise PackageError(problem_with(error)) from None
    for source, relative in files:
        copy_file(source, os.path.join(staging, relative))
    game_data = os.path.join(staging, "Resources", "GameData")
    copy_project(project, game_data, library)
    # A cooked game's player reads its fonts from GameData/RuntimeUI (and its content pak): the project's own
    # stay, the runtime's fill in.
    if os.path.exists(os.path.join(game_data, "Content.spak")):
        cooked_fonts = os.path.join(game_data, "RuntimeUI")
        try:
            os.makedirs(cooked_fonts, exist_ok=True)
        except OSError as error:
            raise PackageError(problem_with(error)) from None
        for name in RUNTIME_UI_FONTS:
            if not os.path.lexists(os.path.join(cooked_fonts, name)):
                copy_file(os.path.join(staging, "Resources", "RuntimeUI", name), os.path.join(cooked_fonts, name))


def start_problem(staging):
    """Why the packaged player does not start, in its own line, or None when it plays a frame. It runs from a
    scratch folder with settings and saves of its own, so the user's stay untouched, and without a library path,
    so it finds its runtime in the package."""
    player = os.path.join(staging, "bin", "SolvarinPlayer")
    with tempfile.TemporaryDirectory(prefix="solvarin-package-check-") as scratch:
        env = dict(os.environ, XDG_CONFIG_HOME=scratch, XDG_DATA_HOME=scratch, QT_QPA_PLATFORM="offscreen")
        env.pop("LD_LIBRARY_PATH", None)
        try:
            result = subprocess.run([player, "--headless", "--frames", "1"], cwd=scratch, env=env,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                    timeout=START_TIMEOUT_SECONDS)
        except subprocess.TimeoutExpired:
            return f"the packaged player did not start within {START_TIMEOUT_SECONDS} s"
        except OSError as error:
            return f"the packaged player cannot run ({error.strerror})"
    if result.returncode == 0:
        return None
    lines = [line for line in result.stderr.decode("utf-8", "replace").splitlines() if line.strip()]
    if lines:
        return lines[-1]
    if result.returncode < 0:
        return f"the packaged player ended on signal {-result.returncode}"
    return f"the packaged player exited {result.returncode}"


def publish(staging, output):
    """Puts the staging folder under the final name; a package already there is replaced only once the new one
    stands beside it."""
    old = output + ".old"
    try:
        shutil.rmtree(old, ignore_errors=True)
        if os.path.lexists(output):
            os.replace(output, old)
        os.replace(staging, output)
    except OSError as error:
        if os.path.lexists(old) and not os.path.lexists(output):
            os.replace(old, output)
        raise PackageError(problem_with(error, output)) from None
    shutil.rmtree(old, ignore_errors=True)


def main(argv):
    parser = argparse.ArgumentParser(prog="build_game.py")
    parser.add_argument("project_file")
    parser.add_argument("--configuration", choices=["Debug", "Release"], default="Release")
    parser.add_argument("--encode-textures", action="store_true")
    args = parser.parse_args(argv)

    path = os.path.abspath(args.project_file)
    # Read as the engine reads it: a file the packaged player would refuse is neither built nor packaged.
    try:
        document = project_file.read(path)
    except project_file.ProjectFileError as error:
        return fail(str(error))

    build_dir = os.environ.get("SOLVARIN_BUILD_DIR") or os.path.join(ROOT, "build")
    files = runtime_files(build_dir)
    for source, relative in files:
        if not os.path.isfile(source):
            what = os.path.basename(relative) if not relative.endswith(".ttf") else "the runtime UI's fonts"
            return fail(f"{what} is not built ({source} is missing); run scripts/build first")

    project = os.path.dirname(path)
    reason = why_build(project, document)
    if reason:
        problem = build_modules(project, args.configuration, reason)
        if problem:
            return fail(problem)

    name = document.get("productName") or document.get("name") or os.path.basename(project)
    name = "".join(c if c.isalnum() or c in " ._-" else "_" for c in str(name)).strip() or "Game"
    output = os.path.join(project, "Build", args.configuration, name)
    staging = output + ".partial"
    library = document.get("library")
    library = library if isinstance(library, str) and library else "Library"
    made = []
    try:
        try:
            made = parent_folders.make_parents(os.path.dirname(output))
        except OSError as error:
            raise PackageError(problem_with(error)) from None
        shutil.rmtree(staging, ignore_errors=True)
        try:
            os.mkdir(staging)
        except OSError as error:
            # The folder that refused it is the one to name.
            error.filename = os.path.dirname(output) if error.errno in (errno.EACCES, errno.EPERM, errno.EROFS) \
                else error.filename
            raise PackageError(problem_with(error, output)) from None
        print(f"Packaging {name} ({args.configuration}) into {output}", flush=True)
        if args.encode_textures:
            print("Textures are packaged as the project stores them.", flush=True)
        lay_out(staging, files, project, library)
        print("Starting the packaged player headless for one frame", flush=True)
        problem = start_problem(staging)
        if problem:
            shutil.rmtree(staging, ignore_errors=True)
            parent_folders.remove_folders(made)
            return fail(f"the package would not start: {problem}")
        # Published whole: a half-written package never stands under the final name.
        publish(staging, output)
    except PackageError as error:
        shutil.rmtree(staging, ignore_errors=True)
        parent_folders.remove_folders(made)
        return fail(f"cannot package into {output}: {error}")
    print(f"Packaged app: {output}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
