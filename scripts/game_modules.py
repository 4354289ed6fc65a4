#!/usr/bin/env python3
"""The game command line of a source checkout: creates projects, switches their tools on, builds their modules.

Usage:
  game_modules.py new-project FOLDER [NAME] [--name NAME] [--id ID] [--template game|spatial]
  game_modules.py enable-gameplay FOLDER [--id ID]
  game_modules.py enable-spatial FOLDER
  game_modules.py build FOLDER [--configuration Debug|Release]

new-project makes FOLDER (an empty folder may stand there already) with Project.sproj, whose startup scene is
Scenes/Main.sscene (a camera and a light). A game project gets the gameplay module ID (default "Game") in
Source/GameLogic: Module.cpp, CMakeLists.txt and the Gameplay folder. A spatial project gets
Tasks/ReachTarget.spatial.json and Source/Agents/policy.py. The project is made in a hidden folder beside
FOLDER and renamed into place, so a failure leaves nothing behind.

build builds every module of the project (each folder of Source with a CMakeLists.txt) against the engine's
module SDK, publishes it into Library/Modules and lists it in Project.sproj; a project file that could not take
the new entries is refused after CMake's configure step names the modules and before anything is built.

Each exits 0 on success and 1 with one line "game_modules: <problem>" on standard error on failure.
"""
import argparse
import errno
import os
import re
import secrets
import shutil
import subprocess
import sys
import tempfile

import parent_folders
import project_file

PROJECT_FILE = "Project.sproj"
CHECKOUT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TEMPLATES = os.path.join(CHECKOUT, "scripts", "project_templates")
MODULE_SOURCE = os.path.join("Source", "GameLogic")
START_SCENE = "Scenes/Main.sscene"
START_TASK = "Tasks/ReachTarget.spatial.json"
MODULE_ID = re.compile(r"[A-Za-z_][A-Za-z0-9_]{0,63}\Z")


class Failure(Exception):
    """The one line a command prints when it fails."""


def fail(message):
    sys.stderr.write(f"game_modules: {message}\n")
    return 1


def write_text_atomically(path, text):
    folder = os.path.dirname(path) or "."
    handle, temporary = tempfile.mkstemp(dir=folder, prefix="." + os.path.basename(path) + ".", suffix=".tmp")
    try:
        with os.fdopen(handle, "w", encoding="utf-8") as stream:
            stream.write(text)
        os.chmod(temporary, 0o666 & ~current_umask())
        os.replace(temporary, path)
    except BaseException:
        if os.path.exists(temporary):
            os.unlink(temporary)
        raise


def project_text(path, document):
    """The project file's text, refused (the file untouched) when the engine's readers would refuse it."""
    try:
        return project_file.text(path, document)
    except project_file.ProjectFileError as error:
        raise Failure(str(error))


def write_json_atomically(path, document):
    write_text_atomically(path, project_text(path, document))


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


def read_project(folder):
    path = os.path.join(folder, PROJECT_FILE)
    try:
        return path, project_file.read(path)
    except project_file.ProjectFileError as error:
        raise Failure(str(error))


def copy_template(kind, target, module_id):
    """Copies project_templates/<kind> into target, naming the module in every text; existing files stay."""
    source_root = os.path.join(TEMPLATES, kind)
    for folder, _, files in os.walk(source_root):
        relative = os.path.relpath(folder, source_root)
        os.makedirs(os.path.join(target, relative), exist_ok=True)
        for name in files:
            destination = os.path.join(target, relative, name)
            if os.path.exists(destination):
                continue
            with open(os.path.join(folder, name), encoding="utf-8") as stream:
                text = stream.read()
            text = text.replace("@MODULE@", module_id)
            # Each project's scene gets entity ids of its own, in the engine's 16-hex-digit form.
            text = re.sub(r"@[A-Z]+_UUID@", lambda _: secrets.token_hex(8), text)
            with open(destination, "w", encoding="utf-8") as stream:
                stream.write(text)


def problem_with(folder, error):
    """The one-line reason an OSError stopped the creation of `folder`."""
    where = error.filename or folder
    if error.errno in (errno.EACCES, errno.EPERM, errno.EROFS):
        return f"cannot create {folder}: {where} is not writable ({error.strerror})"
    if error.errno in (errno.ENOTEMPTY, errno.EEXIST) and where == folder:
        return f"cannot create {folder}: the folder exists and is not empty"
    if error.errno == errno.ENOTDIR:
        return f"cannot create {folder}: {where} is not a folder"
    return f"cannot create {folder}: {error.strerror} ({where})"


def project_document(name, template):
    document = {
        "name": name,
        "productName": name,
        "version": 1,
        "assets": "Assets",
        "assetPaths": ["Assets"],
        "scenes": "Scenes",
        "library": "Library",
        "settings": "Settings",
        "startupScene": START_SCENE,
        "gameModules": [],
        "buildTarget": "Linux",
        "editorWorkspace": template,
    }
    if template == "spatial":
        document["spatial"] = {"startupTask": START_TASK}
    return document


def new_project(args):
    folder = os.path.abspath(args.folder)
    name = args.name if args.name is not None else args.title
    name = (name if name is not None else os.path.basename(folder)).strip()
    if not name:
        raise Failure("the project needs a name")
    if not MODULE_ID.match(args.id):
        raise Failure(f"the module id {args.id!r} must be a C++ name: a letter or '_', then letters, digits or '_'")
    if os.path.lexists(folder):
        if not os.path.isdir(folder) or os.path.islink(folder):
            raise Failure(f"cannot create {folder}: a file is in the way")
        if os.listdir(folder):
            raise Failure(f"cannot create {folder}: the folder exists and is not empty")
    parent = os.path.dirname(folder)
    try:
        made = parent_folders.make_parents(parent)
    except OSError as error:
        raise Failure(problem_with(folder, error)) from None
    staging = None
    published = False
    try:
        try:
            staging = tempfile.mkdtemp(dir=parent, prefix="." + os.path.basename(folder) + ".", suffix=".creating")
        except OSError as error:
            error.filename = parent
            raise
        for sub in ("Assets", "Scenes", "Library", "Settings"):
            os.makedirs(os.path.join(staging, sub))
        copy_template("common", staging, args.id)
        copy_template(args.template, staging, args.id)
        write_json_atomically(os.path.join(staging, PROJECT_FILE), project_document(name, args.template))
        os.chmod(staging, 0o777 & ~current_umask())
        # Replaces an empty folder there; refuses one that filled up meanwhile.
        os.rename(staging, folder)
        published = True
    except OSError as error:
        raise Failure(problem_with(folder, error))
    finally:
        if not published:
            if staging:
                shutil.rmtree(staging, ignore_errors=True)
            parent_folders.remove_folders(made)
    print(f"Created {args.template} project \"{name}\" at {folder}")
    print(f"Startup scene: {START_SCENE}")
    if args.template == "game":
        print(f"Game module {args.id}: {MODULE_SOURCE}/Module.cpp, {MODULE_SOURCE}/CMakeLists.txt")
    return 0


def enable_gameplay(args):
    folder = os.path.abspath(args.folder)
    path, document = read_project(folder)
    if not MODULE_ID.match(args.id):
        raise Failure(f"the module id {args.id!r} must be a C++ name: a letter or '_', then letters, digits or '_'")
    document["editorWorkspace"] = "game"
    # Refused before anything is copied.
    text = project_text(path, document)
    if not os.path.exists(os.path.join(folder, MODULE_SOURCE)):
        copy_template("game", folder, args.id)
    os.makedirs(os.path.join(folder, "Source"), exist_ok=True)
    write_text_atomically(path, text)
    print(f"Gameplay source enabled for {folder}")
    return 0


def enable_spatial(args):
    folder = os.path.abspath(args.folder)
    path, document = read_project(folder)
    spatial = document.get("spatial")
    if not isinstance(spatial, dict):
        spatial = document["spatial"] = {}
    spatial.setdefault("startupTask", START_TASK)
    text = project_text(path, document)
    copy_template("spatial", folder, "Game")
    write_text_atomically(path, text)
    print(f"Spatial tools enabled for {folder}")
    return 0


def cmake_path(path):
    return path.replace("\\", "/").replace('"', '\\"')


def cache_elsewhere(out):
    """Whether the CMake cache in `out` was made in another folder (the project was copied or moved)."""
    try:
        with open(os.path.join(out, "CMakeCache.txt"), encoding="utf-8", errors="replace") as stream:
            for line in stream:
                if line.startswith("CMAKE_CACHEFILE_DIR:INTERNAL="):
                    made = line.split("=", 1)[1].strip()
                    return os.path.realpath(made) != os.path.realpath(out)
    except OSError:
        return False
    return False


def build(args):
    folder = os.path.abspath(args.folder)
    path, document = read_project(folder)
    source = os.path.join(folder, "Source")
    modules = sorted(name for name in (os.listdir(source) if os.path.isdir(source) else [])
                     if os.path.isfile(os.path.join(source, name, "CMakeLists.txt")))
    if not modules:
        print(f"No game modules to build ({args.configuration}).")
        return 0
    cmake = shutil.which("cmake")
    if not cmake:
        raise Failure("cmake is not installed (scripts/setup installs it)")
    work = os.path.join(folder, "Library", "ModuleBuild", args.configuration)
    driver = os.path.join(work, "driver")
    os.makedirs(driver, exist_ok=True)
    lines = [
        "# Written by scripts/game_modules.py build: the project's modules, built as the engine builds its sample's.",
        "cmake_minimum_required(VERSION 3.20)",
        "project(SolvarinGameModules C CXX)",
        "set(CMAKE_CXX_STANDARD 20)",
        "set(CMAKE_CXX_STANDARD_REQUIRED ON)",
        "set(SOLVARIN_WARNINGS -Wall -Wextra)",
        f'include("{cmake_path(os.path.join(CHECKOUT, "cmake", "SolvarinGameModule.cmake"))}")',
    ]
    lines += [f'add_subdirectory("{cmake_path(os.path.join(source, name))}" "{name}")' for name in modules]
    lines += [
        "get_property(ids GLOBAL PROPERTY SOLVARIN_GAME_MODULE_IDS)",
        'file(WRITE "${CMAKE_BINARY_DIR}/modules.txt" "${ids}")',
    ]
    text = "\n".join(lines) + "\n"
    listing = os.path.join(driver, "CMakeLists.txt")
    if not os.path.exists(listing) or open(listing, encoding="utf-8").read() != text:
        write_text_atomically(listing, text)
    out = os.path.join(work, "out")
    if cache_elsewhere(out):
        # A copied or moved project: CMake refuses a cache made for another folder, so a fresh one starts.
        shutil.rmtree(out)
    configure = [cmake, "-S", driver, "-B", out, f"-DCMAKE_BUILD_TYPE={args.configuration}"]
    if shutil.which("ninja") and not os.path.exists(os.path.join(out, "CMakeCache.txt")):
        configure += ["-G", "Ninja"]
    sys.stdout.flush()

    def run(step, command):
        status = subprocess.run(command).returncode
        if status != 0:
            raise Failure(f"{step} the game modules failed (cmake exited {status})")

    # Configuring names the modules, so the project file they add to is checked before anything is built.
    run("configuring", configure)
    with open(os.path.join(out, "modules.txt"), encoding="utf-8") as stream:
        ids = [i for i in stream.read().strip().split(";") if i]
    listed = document.get("gameModules")
    if not isinstance(listed, list):
        listed = document["gameModules"] = []
    known = {entry.get("id") for entry in listed if isinstance(entry, dict)}
    added = [i for i in ids if i not in known]
    for module in added:
        listed.append({"id": module, "artifactManifest": f"Library/Modules/{module}.json"})
    text = project_text(path, document) if added else None
    run("building", [cmake, "--build", out])
    if text is not None:
        write_text_atomically(path, text)
    for module in ids:
        print(f"Built game module {module} ({args.configuration}): Library/Modules/{module}/lib{module}.so")
    for module in added:
        print(f"{PROJECT_FILE} lists game module {module}")
    return 0


def main(argv):
    parser = argparse.ArgumentParser(prog="game_modules.py")
    commands = parser.add_subparsers(dest="command", required=True)
    create = commands.add_parser("new-project")
    create.add_argument("folder")
    create.add_argument("title", nargs="?", metavar="NAME")
    create.add_argument("--name")
    create.add_argument("--id", default="Game")
    create.add_argument("--template", choices=["game", "spatial"], default="game")
    create.set_defaults(run=new_project)
    gameplay = commands.add_parser("enable-gameplay")
    gameplay.add_argument("folder")
    gameplay.add_argument("--id", default="Game")
    gameplay.set_defaults(run=enable_gameplay)
    spatial = commands.add_parser("enable-spatial")
    spatial.add_argument("folder")
    spatial.set_defaults(run=enable_spatial)
    make = commands.add_parser("build")
    make.add_argument("folder")
    make.add_argument("--configuration", choices=["Debug", "Release"], default="Release")
    make.set_defaults(run=build)
    args = parser.parse_args(argv)
    try:
        return args.run(args)
    except Failure as failure:
        return fail(str(failure))


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
