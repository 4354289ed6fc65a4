#!/usr/bin/env python3
"""Packages games as the editor's Build › Package Release Player does (`scripts/build_game.py`) and plays the
packaged players headless: the sample, whose package carries its built game modules and what else of its Library
the player reads while the modules' build tree, the editor's state and the project's own Build folder stay out;
a project fresh from `new-project`, whose module the packaging builds first; and a project whose listed module
cannot be built, which is not packaged at all ("Packaged app: " only for a package that starts). Then what the
first hour says of a new project's player: Escape does nothing without a runtime UI, the sample's UI folder
starts the game on its main menu, and with "runtimeFrontend" false on the game, where Escape pauses.

usage: package_check.py <SolvarinPlayer> <sample project folder> <scripts folder>
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Support"))
from sample_tree import copy_sample  # noqa: E402


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def main() -> int:
    player, sample, scripts = (os.path.abspath(a) for a in sys.argv[1:4])
    failures = []
    with tempfile.TemporaryDirectory() as work:
        env = dict(os.environ, PYTHONDONTWRITEBYTECODE="1", SOLVARIN_BUILD_DIR=os.path.dirname(os.path.dirname(player)),
                   QT_QPA_PLATFORM="offscreen", XDG_CONFIG_HOME=work, XDG_DATA_HOME=work)

        def script(name, *arguments):
            return subprocess.run([sys.executable, os.path.join(scripts, name), *arguments], capture_output=True,
                                  text=True, env=env, timeout=900)

        def package(project, name, built_first):
            """Packages `project`; returns its GameData folder when it was packaged as expected."""
            # The editor's own command line.
            r = script("build_game.py", os.path.join(project, "Project.sproj"), "--configuration", "Release",
                       "--encode-textures")
            output = os.path.join(project, "Build", "Release", name)
            lines = r.stdout.splitlines()
            building = [line for line in lines if line.startswith("Building the game modules: ")]
            if r.returncode != 0 or not lines or lines[-1] != f"Packaged app: {output}":
                failures.append(f"packaging {name}: exit {r.returncode}, {r.stdout[-600:]!r} {r.stderr[-600:]!r}")
                return None
            if built_first and building != [built_first]:
                failures.append(f"packaging {name}: the modules were not built first: {building}")
            return os.path.join(output, "Resources", "GameData")

        def play(game_data, name):
            executable = os.path.join(os.path.dirname(os.path.dirname(game_data)), "SolvarinPlayer")
            r = subprocess.run([executable, "--headless", "--frames", "30"], cwd=work, capture_output=True,
                               text=True, env=env, timeout=600)
            if r.returncode != 0 or "[RuntimeStartup] enterPlayMode" not in r.stdout:
                failures.append(f"the packaged {name} does not play: exit {r.returncode}, {r.stderr[-600:]!r}")

        def expect(game_data, name, present, absent):
            for path in present:
                if not os.path.isfile(os.path.join(game_data, path)):
                    failures.append(f"the package of {name} lacks {path}")
            for path in absent:
                if os.path.exists(os.path.join(game_data, path)):
                    failures.append(f"the package of {name} holds {path}")

        # The sample with a bake beside its modules, the modules' build tree, the editor's state and a folder of
        # its own named Build.
        project = os.path.join(work, "Sample")
        copy_sample(sample, project)
        write(os.path.join(project, "Library", "BakedLighting", "Elsewhere_probes.bin"), "baked")
        write(os.path.join(project, "Library", "ModuleBuild", "Release", "build.ninja"), "# build tree")
        write(os.path.join(project, ".solvarin", "state.json"), "{}")
        write(os.path.join(project, "Assets", "Build", "Sign.txt"), "the project's own")
        game_data = package(project, "Sample Project", None)
        if game_data:
            expect(game_data, "the sample",
                   ["Project.sproj", "Scenes/Main.sscene", "Library/Modules/SampleGame.json",
                    "Library/Modules/SampleGame/libSampleGame.so", "Library/Modules/SampleCrash.json",
                    "Library/BakedLighting/Elsewhere_probes.bin", "Assets/Build/Sign.txt"],
                   ["Library/ModuleBuild", ".solvarin", "Build"])
            play(game_data, "sample")

        # A project as the first hour makes it: the packaging builds and lists its module.
        project = os.path.join(work, "Projects", "My Game")
        r = script("game_modules.py", "new-project", project, "My Game")
        if r.returncode != 0:
            failures.append(f"new-project: exit {r.returncode}, {r.stderr[-400:]!r}")
        else:
            game_data = package(project, "My Game", "Building the game modules: Project.sproj lists none of them")
            if game_data:
                expect(game_data, "My Game", ["Library/Modules/Game.json", "Library/Modules/Game/libGame.so"],
                       ["Library/ModuleBuild"])
                play(game_data, "new project")
            # A clone without the built module (Library is no source) builds it again.
            shutil.rmtree(os.path.join(project, "Library", "Modules"), ignore_errors=True)
            game_data = package(project, "My Game", "Building the game modules: Library/Modules/Game.json is missing")
            if game_data:
                expect(game_data, "My Game", ["Library/Modules/Game.json"], [])
            # Sources newer than the built module are built again.
            manifest = os.path.join(project, "Library", "Modules", "Game.json")
            if os.path.isfile(manifest):
                later = os.stat(manifest).st_mtime + 2
                os.utime(os.path.join(project, "Source", "GameLogic", "Module.cpp"), (later, later))
                package(project, "My Game", "Building the game modules: their sources changed since they were built")

        # What the first hour says of Escape and the sample's UI folder, on a project made by new-project.
        project = os.path.join(work, "Projects", "Menus")
        if script("game_modules.py", "new-project", project, "Menus").returncode == 0:
            def screens(*keys):
                r = subprocess.run([player, "--project", project, "--headless", "--frames", "60", "--ui-trace",
                                    *(a for key in keys for a in ("--key", key))], cwd=work, capture_output=True,
                                   text=True, env=env, timeout=600)
                return r.returncode, [line for line in r.stdout.splitlines() if " screen " in line]

            seen = [("no runtime UI", screens("30:Escape"), (0, []))]
            shutil.copytree(os.path.join(sample, "UI"), os.path.join(project, "UI"))
            settings = os.path.join(project, "Project.sproj")
            with open(settings) as f:
                document = json.load(f)
            document["runtimePresentation"] = {"uiDocument": "UI/Runtime.rml"}
            with open(settings, "w") as f:
                json.dump(document, f)
            seen.append(("the sample's UI", screens(), (0, ["frame 0 screen MainMenu"])))
            document["runtimeFrontend"] = False
            with open(settings, "w") as f:
                json.dump(document, f)
            seen.append(("the sample's UI without its front end", screens("30:Escape"), (0, ["frame 30 screen Pause"])))
            for name, got, wanted in seen:
                if got != wanted:
                    failures.append(f"a new project with {name}: {got}, wanted {wanted}")

        # A listed module with neither a build nor sources: nothing is packaged.
        project = os.path.join(work, "Broken")
        write(os.path.join(project, "Project.sproj"),
              '{"name": "Broken", "gameModules": [{"id": "Gone", "artifactManifest": "Library/Modules/Gone.json"}]}')
        r = script("build_game.py", os.path.join(project, "Project.sproj"), "--configuration", "Release")
        line = "build_game: the package would not start: game module Gone: its artifact manifest " \
               "Library/Modules/Gone.json is missing"
        if r.returncode != 1 or r.stderr.splitlines() != [line] or "Packaged app: " in r.stdout:
            failures.append(f"a package that would not start: exit {r.returncode}, {r.stdout[-300:]!r} "
                            f"{r.stderr[-300:]!r}")
        if os.listdir(os.path.join(project, "Build", "Release")):
            failures.append(f"a package that would not start left {os.listdir(os.path.join(project, 'Build', 'Release'))}")
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
