#!/usr/bin/env python3
"""The game command line of a source checkout: creates projects and switches their tools on.

Usage:
  game_modules.py new-project FOLDER --name NAME --id ID --template game|spatial
  game_modules.py enable-gameplay FOLDER
  game_modules.py enable-spatial FOLDER
  game_modules.py build FOLDER --configuration Debug|Release

Each exits 0 on success and non-zero with a message on failure.
"""
import argparse
import json
import os
import sys
import tempfile

PROJECT_FILE = "Project.sproj"


def fail(message):
    sys.stderr.write(f"game_modules: {message}\n")
    return 1


def write_json_atomically(path, document):
    folder = os.path.dirname(path) or "."
    handle, temporary = tempfile.mkstemp(dir=folder, prefix=".Project.", suffix=".tmp")
    try:
        with os.fdopen(handle, "w", encoding="utf-8") as stream:
            json.dump(document, stream, indent=2, sort_keys=True)
            stream.write("\n")
        os.replace(temporary, path)
    except BaseException:
        if os.path.exists(temporary):
            os.unlink(temporary)
        raise


def read_project(folder):
    path = os.path.join(folder, PROJECT_FILE)
    try:
        with open(path, encoding="utf-8") as stream:
            document = json.load(stream)
    except (OSError, ValueError) as error:
        raise SystemExit(fail(f"cannot read {path}: {error}"))
    if not isinstance(document, dict):
        raise SystemExit(fail(f"{path} is not a project file"))
    return path, document


def new_project(args):
    folder = os.path.abspath(args.folder)
    if os.path.exists(os.path.join(folder, PROJECT_FILE)):
        return fail(f"a project already exists at {folder}")
    for sub in ("Assets", "Scenes", "Library", "Settings"):
        os.makedirs(os.path.join(folder, sub), exist_ok=True)
    document = {
        "name": args.name,
        "productName": args.name,
        "bundleIdentifier": f"com.solvarin.{args.id.lower()}",
        "version": 1,
        "assets": "Assets",
        "assetPaths": ["Assets"],
        "scenes": "Scenes",
        "library": "Library",
        "settings": "Settings",
        "startupScene": "",
        "gameModules": [],
        "editorWorkspace": args.template,
    }
    if args.template == "spatial":
        document["spatial"] = {}
    write_json_atomically(os.path.join(folder, PROJECT_FILE), document)
    print(f"Created {args.template} project \"{args.name}\" at {folder}")
    return 0


def enable_gameplay(args):
    path, document = read_project(args.folder)
    document["editorWorkspace"] = "game"
    os.makedirs(os.path.join(os.path.abspath(args.folder), "Source"), exist_ok=True)
    write_json_atomically(path, document)
    print(f"Gameplay source enabled for {os.path.abspath(args.folder)}")
    return 0


def enable_spatial(args):
    path, document = read_project(args.folder)
    if not isinstance(document.get("spatial"), dict):
        document["spatial"] = {}
    write_json_atomically(path, document)
    print(f"Spatial tools enabled for {os.path.abspath(args.folder)}")
    return 0


def build(args):
    _, document = read_project(args.folder)
    modules = document.get("gameModules")
    if not modules:
        print(f"No game modules to build ({args.configuration}).")
        return 0
    return fail("building game modules from source is not available in this checkout")


def main(argv):
    parser = argparse.ArgumentParser(prog="game_modules.py")
    commands = parser.add_subparsers(dest="command", required=True)
    create = commands.add_parser("new-project")
    create.add_argument("folder")
    create.add_argument("--name", required=True)
    create.add_argument("--id", required=True)
    create.add_argument("--template", choices=["game", "spatial"], required=True)
    create.set_defaults(run=new_project)
    for name, run in (("enable-gameplay", enable_gameplay), ("enable-spatial", enable_spatial)):
        sub = commands.add_parser(name)
        sub.add_argument("folder")
        sub.set_defaults(run=run)
    make = commands.add_parser("build")
    make.add_argument("folder")
    make.add_argument("--configuration", default="Release")
    make.set_defaults(run=build)
    args = parser.parse_args(argv)
    return args.run(args)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
