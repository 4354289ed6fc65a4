#!/usr/bin/env python3
"""Cooks the sample's Scenes/ThirdPerson.sscene with `SolvarinPlayer --cook-scene` in a copy, removes the
copy's Assets/Models/Humanoid.gltf and plays the cooked scene with `SolvarinDemo play`: the cooked document
carries the hero's mesh, skeleton and clips, so the play imports no model ("BuildModelCache" is never logged)
and the hero plays its idle clip.

usage: demo_play_cooked_check.py <SolvarinDemo> <SolvarinPlayer> <sample project folder>
"""
import os
import re
import sys
import tempfile

import democheck

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Support"))
import sample_tree  # noqa: E402

HERO = re.compile(r"^frame (\d+) 'Hero' position .* action (\w+) clip '([^']*)'$")


def main():
    demo, player, sample = (os.path.abspath(a) for a in sys.argv[1:4])
    failures = []
    with tempfile.TemporaryDirectory() as work:
        project = os.path.join(work, "Cooked")
        sample_tree.copy_sample(sample, project)
        cooked = os.path.join(project, "Scenes", "ThirdPerson.scscene")
        cook = democheck.run([player, "--cook-scene", os.path.join(project, "Project.sproj"),
                              os.path.join(project, "Scenes", "ThirdPerson.sscene"), cooked])
        if cook.returncode != 0 or not os.path.isfile(cooked):
            return democheck.report([f"the cook failed: exit {cook.returncode}"], cook.stderr[-1500:])
        os.remove(os.path.join(project, "Assets", "Models", "Humanoid.gltf"))
        env = dict(os.environ, SOLVARIN_RUNTIME_STARTUP_LOG="1")
        play = democheck.run([demo, "play", project, "Scenes/ThirdPerson.scscene", "3", "--watch", "Hero",
                              "--every", "1"], env=env)
        if play.returncode != 0:
            failures.append(f"play exit {play.returncode}")
        imports = [line for line in play.stdout.splitlines() if "BuildModelCache" in line]
        if imports:
            failures.append("the play imported a model: " + imports[0])
        hero = [m.groups() for m in map(HERO.match, play.stdout.splitlines()) if m]
        if len(hero) != 3 or any(clip != "Idle" for _, _, clip in hero):
            failures.append(f"the hero does not play its idle clip: {hero}")
    return democheck.report(failures, play.stdout[-1500:], play.stderr[-1500:])


if __name__ == "__main__":
    sys.exit(main())
