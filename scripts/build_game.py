#!/usr/bin/env python3
"""Packages the player for a project of a source checkout.

Usage: build_game.py PROJECT_FILE --configuration Debug|Release [--encode-textures]

Builds the project's game modules first when they are not built or are older than their sources
(scripts/game_modules.py build), then copies the checkout's SolvarinPlayer, its model import worker
(Resources/model_import_worker) and the project into <project>/Build/<configuration>/<product name>/, with the
project under Resources/GameData where the player looks for it. The project goes whole, with what the player
reads from its Library (the built game modules, baked lighting, cooked models, the import cache), but without
its Build and .solvarin folders and the modules' build tree (Library/ModuleBuild). The package is checked before
it is published (each listed game module's artifact manifest, library and shader libraries, the startup scene),
and only then "Packaged app: <folder>" is printed. Fails with one line "build_game: <problem>" when the project
file is one the engine refuses, the player or the worker is not built, the modules do not build or the package
would not start; nothing is packaged then.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys

import project_file

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GAME_MODULES = os.path.join(ROOT, "scripts", "game_modules.py")
# The engine's limit for an artifact manifest.
MAX_MANIFEST_BYTES = 1 << 20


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


def copy_project(project, game_data, library):
    """Copies the project under game_data, leaving out its Build and .solvarin folders and the modules' build
    tree; a folder of those names deeper in the project is the project's own and goes along."""
    top = os.path.normpath(project)
    library = os.path.normpath(os.path.join(project, library))

    def left_out(folder, names):
        here = os.path.normpath(folder)
        if here == top:
            return [name for name in names if name in ("Build", ".solvarin")]
        if here == library:
            return [name for name in names if name == "ModuleBuild"]
        return []

    shutil.copytree(project, game_data, ignore=left_out)


def inside(root, relative):
    """`relative` under `root`, or None when it is no relative path or leaves `root`."""
    if not isinstance(relative, str) or not relative or os.path.isabs(relative):
        return None
    path = os.path.realpath(os.path.join(root, relative))
    return path if path.startswith(os.path.realpath(root) + os.sep) else None


def read_manifest(path):
    try:
        with open(path, "rb") as stream:
            data = stream.read(MAX_MANIFEST_BYTES + 1)
        manifest = json.loads(data) if len(data) <= MAX_MANIFEST_BYTES else None
    except (OSError, ValueError, RecursionError):
        return None
    return manifest if isinstance(manifest, dict) else None


def package_problem(package, game_data, document):
    """What keeps the packaged player from starting, found as the player would find it, or None."""
    for entry in listed_modules(document):
        module = entry.get("id")
        described = entry
        if "artifactManifest" in entry:
            relative = entry["artifactManifest"]
            manifest = inside(game_data, relative)
            if not manifest or not os.path.isfile(manifest):
                return f"game module {module}: its artifact manifest {relative} is missing"
            described = read_manifest(manifest)
            if described is None or described.get("module") != module:
                return f"game module {module}: {relative} is not its artifact manifest"
        base = os.path.join(package, "Frameworks") if entry.get("location") == "bundle" else game_data
        shaders = described.get("shaderLibraries")
        binaries = [described.get("binary")] + [shader.get("binary") for shader in
                                                (shaders if isinstance(shaders, list) else [])
                                                if isinstance(shader, dict)]
        for binary in binaries:
            path = inside(base, binary)
            if not path or not os.path.isfile(path):
                return f"game module {module}: its library {binary} is missing"
    scene = document.get("startupScene")
    if isinstance(scene, str) and scene and not os.path.isfile(os.path.join(game_data, scene)):
        return f"the startup scene {scene} is missing"
    return None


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
    player = os.path.join(build_dir, "bin", "SolvarinPlayer")
    if not os.access(player, os.X_OK):
        return fail(f"SolvarinPlayer is not built ({player} is missing); run scripts/build first")

    worker = os.path.join(build_dir, "bin", "model_import_worker")
    if not os.access(worker, os.X_OK):
        return fail(f"model_import_worker is not built ({worker} is missing); run scripts/build first")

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
    shutil.rmtree(staging, ignore_errors=True)
    os.makedirs(staging)
    print(f"Packaging {name} ({args.configuration}) into {output}", flush=True)
    if args.encode_textures:
        print("Textures are packaged as the project stores them.", flush=True)
    shutil.copy2(player, os.path.join(staging, "SolvarinPlayer"))
    # The player reads model files through it.
    os.makedirs(os.path.join(staging, "Resources"))
    shutil.copy2(worker, os.path.join(staging, "Resources", "model_import_worker"))
    library = document.get("library")
    game_data = os.path.join(staging, "Resources", "GameData")
    copy_project(project, game_data, library if isinstance(library, str) and library else "Library")
    # The packaged project file, which the build may have added modules to, as the packaged player reads it.
    try:
        problem = package_problem(staging, game_data, project_file.read(os.path.join(game_data, "Project.sproj")))
    except project_file.ProjectFileError as error:
        problem = str(error)
    if problem:
        shutil.rmtree(staging, ignore_errors=True)
        return fail(f"the package would not start: {problem}")
    # Published whole: a half-written package never stands under the final name.
    shutil.rmtree(output, ignore_errors=True)
    os.replace(staging, output)
    print(f"Packaged app: {output}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
