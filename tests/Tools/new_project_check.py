#!/usr/bin/env python3
"""Runs `scripts/game_modules.py new-project` and `build` from the outside: a game project holds what the
new-project sheet lists (Scenes/Main.sscene with a camera and a light as its startup scene, the module
"Game" in Source/GameLogic), `SolvarinDemo play` runs it before and after the build, the built module's
component plays, and bad input (a folder that is not empty, a file in the way, a folder that cannot be
written) gives one line naming the problem and leaves nothing behind. A spatial project gets its task and
policy.

usage: new_project_check.py <SolvarinDemo> <scripts/game_modules.py>
"""
import json
import os
import sys
import tempfile

import democheck


def main() -> int:
    demo, script = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    failures = []

    def cli(*arguments):
        # The timeout only guards against a hang; every run ends by itself.
        return democheck.run([sys.executable, script, *arguments])

    def play(project, scene):
        return democheck.run([demo, "play", project, scene, "10"])

    with tempfile.TemporaryDirectory() as work:
        game = os.path.join(work, "Projects", "My Game")
        result = cli("new-project", game, "My Game")
        if result.returncode != 0 or result.stdout.splitlines()[0] != f'Created game project "My Game" at {game}':
            failures.append(f"new-project: exit {result.returncode}: {result.stdout}{result.stderr}")
            return report(failures)
        with open(os.path.join(game, "Project.sproj")) as f:
            project = json.load(f)
        if project.get("startupScene") != "Scenes/Main.sscene" or project.get("name") != "My Game":
            failures.append(f"new-project: Project.sproj {project}")
        for listed in ("Scenes/Main.sscene", "Source/GameLogic/Module.cpp", "Source/GameLogic/CMakeLists.txt",
                       "Source/GameLogic/Gameplay/Spinner.cpp"):
            if not os.path.isfile(os.path.join(game, listed)):
                failures.append(f"new-project: {listed} is missing")
        with open(os.path.join(game, "Scenes", "Main.sscene")) as f:
            scene = json.load(f)
        kinds = {e["name"]: sorted(e["components"]) for e in scene["entities"]}
        if kinds != {"Main Camera": ["Camera", "Transform"], "Directional Light": ["Light", "Transform"]}:
            failures.append(f"new-project: the scene holds {kinds}")
        if sorted(os.listdir(os.path.dirname(game))) != ["My Game"]:
            failures.append(f"new-project: leftovers beside the project {os.listdir(os.path.dirname(game))}")

        result = play(game, "Scenes/Main.sscene")
        if result.returncode != 0:
            failures.append(f"play before the build: exit {result.returncode}: {result.stderr[-600:]}")

        result = cli("build", game)
        with open(os.path.join(game, "Project.sproj")) as f:
            modules = json.load(f).get("gameModules")
        if (result.returncode != 0 or "Built game module Game (Release): Library/Modules/Game/libGame.so"
                not in result.stdout.splitlines()):
            failures.append(f"build: exit {result.returncode}: {result.stdout[-800:]}{result.stderr[-800:]}")
        if modules != [{"id": "Game", "artifactManifest": "Library/Modules/Game.json"}]:
            failures.append(f"build: gameModules {modules}")
        # A second build lists the module once.
        result = cli("build", game)
        with open(os.path.join(game, "Project.sproj")) as f:
            if result.returncode != 0 or json.load(f).get("gameModules") != modules:
                failures.append(f"second build: exit {result.returncode}: {result.stderr[-400:]}")

        result = play(game, "Scenes/Main.sscene")
        if result.returncode != 0:
            failures.append(f"play after the build: exit {result.returncode}: {result.stderr[-600:]}")
        # The starter component runs from the built module.
        spin = dict(scene, name="Spin")
        spin["entities"] = [{"uuid": "00000000000000c1", "name": "Box", "components": {
            "GameComponents": [{"type": "Game.Spinner", "version": 1, "enabled": True, "fields": {"speed": 90.0}}]}}]
        with open(os.path.join(game, "Scenes", "Spin.sscene"), "w") as f:
            json.dump(spin, f)
        result = play(game, "Scenes/Spin.sscene")
        if result.returncode != 0 or "component Game.Spinner 'Box' enabled 1 fault ''" not in result.stdout:
            failures.append(f"the module's component: exit {result.returncode}: {result.stdout[-600:]}")

        # An empty folder may stand there; the old option form names the project and the template.
        spatial = os.path.join(work, "Spatial")
        os.mkdir(spatial)
        result = cli("new-project", spatial, "--name", "Agents", "--id", "Game", "--template", "spatial")
        for listed in ("Scenes/Main.sscene", "Tasks/ReachTarget.spatial.json", "Source/Agents/policy.py"):
            if not os.path.isfile(os.path.join(spatial, listed)):
                failures.append(f"spatial: {listed} is missing ({result.stderr})")
        if os.path.exists(os.path.join(spatial, "Source", "GameLogic")):
            failures.append("spatial: a game module was made")

        # Bad input: one line naming the problem, and nothing made or changed.
        full = os.path.join(work, "Full")
        os.mkdir(full)
        with open(os.path.join(full, "notes.txt"), "w") as f:
            f.write("mine")
        plain = os.path.join(work, "plain")
        with open(plain, "w") as f:
            f.write("x")
        # Root writes anywhere a mode allows: a read-only system folder stands in for a folder it cannot write.
        locked = "/sys" if os.geteuid() == 0 else os.path.join(work, "Locked")
        if locked != "/sys":
            os.mkdir(locked, 0o555)
        before = sorted(os.listdir(work))
        cases = [
            (full, f"game_modules: cannot create {full}: the folder exists and is not empty"),
            (plain, f"game_modules: cannot create {plain}: a file is in the way"),
            (os.path.join(plain, "Game"), f"game_modules: cannot create {plain}/Game: {plain} is not a folder"),
            (os.path.join(locked, "Game"), f"game_modules: cannot create {locked}/Game: {locked} is not writable"),
            (os.path.join(locked, "a", "b", "Game"),
             f"game_modules: cannot create {locked}/a/b/Game: {locked} is not writable"),
        ]
        for target, message in cases:
            result = cli("new-project", target, "Game")
            lines = result.stderr.splitlines()
            if result.returncode != 1 or len(lines) != 1 or not lines[0].startswith(message) or result.stdout:
                failures.append(f"bad target {target}: exit {result.returncode}, stderr {result.stderr!r}")
        if sorted(os.listdir(work)) != before or os.listdir(full) != ["notes.txt"]:
            failures.append(f"bad targets left {sorted(os.listdir(work))} (before {before})")
        if locked != "/sys" and os.listdir(locked):
            failures.append(f"bad targets left {os.listdir(locked)} in {locked}")
    return report(failures)


def report(failures):
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
