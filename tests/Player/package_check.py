#!/usr/bin/env python3
"""Packages games as the editor's Build › Package Release Player does (`scripts/build_game.py`) and plays the
packaged players headless: the sample, whose package carries its built game modules and what else of its Library
the player reads while the modules' build tree, the editor's state and the project's own Build folder stay out;
a project fresh from `new-project`, whose module the packaging builds first; and a project whose listed module
cannot be built, which is not packaged at all ("Packaged app: " only for a package that starts). Then what the
first hour says of a new project's player: Escape does nothing without a runtime UI, the sample's UI folder
starts the game on its main menu, and with "runtimeFrontend" false on the game, where Escape pauses.

The sample's package is then copied to a folder of its own and played from there with the build folder and the
checkout out of reach (hidden under empty folders in a mount namespace where one can be made, off every path and
not the working folder in any case): its main menu's title and NEW GAME bar show their text, and in the game,
after W held up to the key (a key press at each frame), the HUD objective and the key's prompt show theirs. Projects that the player judges (a number for a binding's action, a padded startup scene, a listed
module that is gone) are answered by build_game as the player itself answers them; a copied built project
builds its module; and a package folder that cannot be written, or a disk that fills part-way, gives one line
and leaves nothing behind.

usage: package_check.py <SolvarinPlayer> <sample project folder> <scripts folder>
"""
import json
import os
import resource
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Support"))
from new_game_pictures import objective_shown, pixels, prompt_shown  # noqa: E402
from sample_tree import copy_sample  # noqa: E402

# At 1280 x 720, inside the sample main menu's title and its NEW GAME bar, and the share of light text pixels
# that shown text gives there (a menu without its fonts has none).
MENU_TEXT = {"the title": (0.314, 0.222, 0.547, 0.271), "the NEW GAME bar": (0.314, 0.338, 0.547, 0.371)}
TEXT_SHARE = 0.01


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def text_problem(path):
    """None when the sample's main menu shows its title and NEW GAME with their text, else what is missing."""
    missing = []
    for name, box in MENU_TEXT.items():
        shown = pixels(path, box)
        share = sum(0.2126 * r + 0.7152 * g + 0.0722 * b > 170 for r, g, b in shown) / max(len(shown), 1)
        if share < TEXT_SHARE:
            missing.append(f"{name} has no text (light pixels on {share:.1%})")
    return f"{path}: {'; '.join(missing)}" if missing else None


def out_of_reach(folders):
    """A command prefix that hides `folders` under empty ones for the command, or [] where no mount namespace can
    be made (then only the paths and the working folder keep them out)."""
    folders = sorted({os.path.realpath(f) for f in folders if os.path.isdir(f)}, key=len, reverse=True)
    mounts = " && ".join(f"mount -t tmpfs none '{f}'" for f in folders)
    prefix = ["unshare", "-m", "sh", "-c", f'{mounts} && exec "$@"', "sh"]
    if not shutil.which("unshare") or subprocess.run(prefix + ["true"], capture_output=True).returncode != 0:
        print("no mount namespace: the build folder stays on disk, off the paths", file=sys.stderr)
        return []
    return prefix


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
            executable = os.path.join(os.path.dirname(os.path.dirname(game_data)), "bin", "SolvarinPlayer")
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
            # The package given away: a copy in a folder of its own, the build folder out of reach.
            given = os.path.join(work, "Given", "Sample Project")
            shutil.copytree(os.path.dirname(os.path.dirname(game_data)), given, symlinks=True)
            here = os.path.join(work, "Somewhere")
            os.makedirs(here)
            hidden = out_of_reach([os.path.dirname(os.path.dirname(player)), os.path.dirname(scripts)])
            clean = {"PATH": "/usr/bin:/bin", "HOME": here, "XDG_CONFIG_HOME": here, "XDG_DATA_HOME": here}
            walk = [argument for frame in range(10, 41) for argument in ("--key", f"{frame}:w")]
            for picture, extra, frames in (("menu.png", {"SOLVARIN_RUNTIME_FRONTEND": "1"}, ["--tap", "10:Return"]),
                                           ("game.png", {}, walk)):
                shot = os.path.join(work, picture)
                r = subprocess.run(hidden + [os.path.join(given, "bin", "SolvarinPlayer"), "--headless", "--frames",
                                             "60", "--screenshot", shot, *frames], cwd=here, capture_output=True,
                                   text=True, env=dict(clean, **extra), timeout=600)
                if r.returncode != 0 or not os.path.isfile(shot):
                    failures.append(f"the given package does not play: exit {r.returncode}, {r.stderr[-600:]!r}")
                    continue
                problems = [text_problem(shot)] if picture == "menu.png" else [objective_shown(shot), prompt_shown(shot)]
                failures.extend(f"the given package: {problem}" for problem in problems if problem)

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

        # Projects the player judges: build_game answers each as the packaged player answers it.
        def judged(name, document, scene):
            project = os.path.join(work, "Judged", name)
            write(os.path.join(project, "Project.sproj"), json.dumps(dict(document, name=name)))
            if scene:
                shutil.copytree(os.path.join(sample, "Scenes"), os.path.join(project, "Scenes"))
            # The player's own answer, from the build folder on the project itself.
            alone = subprocess.run([player, "--project", project, "--headless", "--frames", "1"], cwd=work,
                                   capture_output=True, text=True, env=env, timeout=600)
            said = [line for line in alone.stderr.splitlines() if line.strip()]
            r = script("build_game.py", os.path.join(project, "Project.sproj"), "--configuration", "Release")
            output = os.path.join(project, "Build", "Release", name)
            if alone.returncode == 0:
                if r.returncode != 0 or r.stdout.splitlines()[-1:] != [f"Packaged app: {output}"]:
                    failures.append(f"{name}: the player starts it, build_game said exit {r.returncode} "
                                    f"{r.stderr[-400:]!r}")
                return
            # The player names the project file it read: here the project's, in the package the packaged one.
            wanted = ["build_game: the package would not start: " + said[-1].replace(project, "<project>")] \
                if said else []
            got = [line.replace(os.path.join(output + ".partial", "Resources", "GameData"), "<project>")
                   for line in r.stderr.splitlines()]
            if r.returncode != 1 or got != wanted or "Packaged app: " in r.stdout:
                failures.append(f"{name}: the player said {said[-1:]!r}, build_game exit {r.returncode} {got!r}")
            if os.path.exists(os.path.join(project, "Build")):
                failures.append(f"{name}: a package that would not start left {os.listdir(project)}")

        judged("Number Action", {"startupScene": "Scenes/Main.sscene",
                                 "inputBindings": [{"action": 6, "key": "W", "mouseButton": "", "scale": 1.0}]}, True)
        judged("Padded Scene", {"startupScene": " Scenes/Main.sscene\n"}, True)
        judged("Broken", {"gameModules": [{"id": "Gone", "artifactManifest": "Library/Modules/Gone.json"}]}, False)

        # A copied project that was built before builds its module: the copy's module build starts its own cache.
        built = os.path.join(work, "Projects", "My Game")
        if os.path.isdir(os.path.join(built, "Library", "ModuleBuild")):
            copied = os.path.join(work, "Copied", "My Game")
            shutil.copytree(built, copied, symlinks=True)
            r = script("game_modules.py", "build", copied)
            if r.returncode != 0 or not os.path.isfile(os.path.join(copied, "Library", "Modules", "Game", "libGame.so")):
                failures.append(f"a copied project's build: exit {r.returncode}, {r.stderr[-400:]!r}")

        # A package folder that cannot be written, and a disk that fills part-way: one line, nothing left.
        def unwritable(name, prepare, why, limit=None):
            project = os.path.join(work, "Unwritable", name)
            write(os.path.join(project, "Project.sproj"),
                  json.dumps({"name": name, "startupScene": "Scenes/Main.sscene"}))
            shutil.copytree(os.path.join(sample, "Scenes"), os.path.join(project, "Scenes"))
            prepare(project)
            before = sorted(os.listdir(project))

            def cap():
                resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

            r = subprocess.run([sys.executable, os.path.join(scripts, "build_game.py"),
                                os.path.join(project, "Project.sproj")], capture_output=True, text=True, env=env,
                               timeout=900, preexec_fn=cap if limit else None)
            line = f"build_game: cannot package into {os.path.join(project, 'Build', 'Release', name)}: " + why(project)
            got = r.stderr.splitlines()
            if r.returncode != 1 or len(got) != 1 or not got[0].startswith(line) or "Packaged app: " in r.stdout:
                failures.append(f"{name}: exit {r.returncode}, {got!r}, wanted one line {line!r}...")
            left = [os.path.join(where, n) for where, dirs, names in os.walk(project)
                    for n in dirs + names if n.endswith((".partial", ".old"))]
            if sorted(os.listdir(project)) != before or left:
                failures.append(f"{name}: left {sorted(os.listdir(project))} {left}, had {before}")

        unwritable("Build Is A File", lambda project: write(os.path.join(project, "Build"), "not a folder"),
                   lambda project: f"{os.path.join(project, 'Build')} is not a folder")
        # The player alone is larger than the cap: the copy fails part-way through a file.
        unwritable("Disk Fills", lambda project: None, lambda project: "File too large (", limit=1 << 20)
        if os.geteuid() != 0:
            def read_only(project):
                os.makedirs(os.path.join(project, "Build", "Release"))
                os.chmod(os.path.join(project, "Build", "Release"), 0o555)
            unwritable("Read Only", read_only,
                       lambda project: f"{os.path.join(project, 'Build', 'Release')} is not writable")
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
