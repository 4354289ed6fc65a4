#!/usr/bin/env python3
"""Packages the player for a project of a source checkout.

Usage: build_game.py PROJECT_FILE --configuration Debug|Release [--encode-textures]

Copies the checkout's SolvarinPlayer, its model import worker (Resources/model_import_worker) and the project
(without its Build and Library folders) into <project>/Build/<configuration>/<product name>/, with the project
under Resources/GameData where the player looks for it, and prints "Packaged app: <folder>". Fails with a
message when the player or the worker is not built.
"""
import argparse
import os
import shutil
import sys

import project_file

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def fail(message):
    sys.stderr.write(f"build_game: {message}\n")
    return 1


def main(argv):
    parser = argparse.ArgumentParser(prog="build_game.py")
    parser.add_argument("project_file")
    parser.add_argument("--configuration", default="Release")
    parser.add_argument("--encode-textures", action="store_true")
    args = parser.parse_args(argv)

    path = os.path.abspath(args.project_file)
    # Within the engine's limits: a file the packaged player would refuse is not packaged.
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
    skip = shutil.ignore_patterns("Build", "Library", ".solvarin")
    shutil.copytree(project, os.path.join(staging, "Resources", "GameData"), ignore=skip)
    # Published whole: a half-written package never stands under the final name.
    shutil.rmtree(output, ignore_errors=True)
    os.replace(staging, output)
    print(f"Packaged app: {output}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
