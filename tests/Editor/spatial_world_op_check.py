#!/usr/bin/env python3
"""Lists, captures and authors World tasks through SolvarinEngine's --spatial-op mode on a copy of the spatial
sample (the committed sample is never written): the catalogue lines, the capture bound to the saved scene's
SHA-256, the authored task's file, refusals and bad arguments.

usage: spatial_world_op_check.py <SolvarinEngine> <spatial sample folder>
"""
import hashlib
import json
import os
import re
import shutil
import sys
import tempfile

import spatialop

ENTITY = re.compile(r"^entity ([0-9a-f]{16}) '([^']*)' ?((?:agent|body|marker|camera| )*)$")


def main() -> int:
    engine, sample = sys.argv[1], os.path.abspath(sys.argv[2])
    failures = []
    with tempfile.TemporaryDirectory() as work:
        project = os.path.join(work, "Spatial Sample")
        shutil.copytree(sample, project)
        scene = "Scenes/Push.sscene"
        with open(os.path.join(project, scene), "rb") as stream:
            digest = hashlib.sha256(stream.read()).hexdigest()

        listed = spatialop.run(engine, project, "catalog", scene)
        lines = listed.stdout.splitlines()
        roles = {}
        for line in lines[1:]:
            match = ENTITY.match(line)
            if match:
                roles[match.group(2)] = (match.group(1), match.group(3).split())
        if (listed.returncode != 0 or not lines or not re.fullmatch(r"scene [0-9a-f]{16} 'Push' revision \d+", lines[0])
                or len(roles) != len(lines) - 1 or roles.get("Crate", ("", []))[1] != ["agent", "body", "marker"]
                or roles.get("Wall", ("", []))[1] != ["body", "marker"] or roles.get("Marker", ("", []))[1] != ["marker"]
                or roles.get("Cam", ("", []))[1] != ["marker", "camera"]):
            failures.append(f"catalog: exit {listed.returncode}, printed {listed.stdout!r} {listed.stderr[-400:]!r}")

        captured = spatialop.run(engine, project, "capture", scene, "Crate", "--save", "Tasks/World.spatial.json")
        expected = ["status Captured World physics and 1 sensor cameras. Set the goal, then Save Task As.",
                    "task 'World.spatial.json' version 1 bodies 3 dirty no", f"bound {digest}"]
        if captured.returncode != 0 or captured.stdout.splitlines() != expected:
            failures.append(f"capture: exit {captured.returncode}, printed {captured.stdout!r}")
        else:
            with open(os.path.join(project, "Tasks", "World.spatial.json")) as stream:
                task = json.load(stream)
            if task["source"].get("scene_sha256") != digest or len(task["cameras"]) != 1 or task["cameras"][0]["height"] != 144:
                failures.append(f"capture wrote {task!r}")

        refused = spatialop.run(engine, project, "capture", scene, "Wall")
        if (refused.returncode != 1 or refused.stdout
                != "status Agent: Select an enabled dynamic box with a Rigidbody in World before exporting\n"):
            failures.append(f"capture Wall: exit {refused.returncode}, printed {refused.stdout!r}")

        authored = spatialop.run(engine, project, "author", scene, "Crate", "Marker", "0.5", "600", "Wall",
                                 "--save", "Tasks/Authored.spatial.json")
        if (authored.returncode != 0 or authored.stdout.splitlines()
                != ["status Task created from the saved World.", "task 'Authored.spatial.json' version 3 bodies 3 dirty no",
                    f"bound {digest}"]):
            failures.append(f"author: exit {authored.returncode}, printed {authored.stdout!r}")
        else:
            with open(os.path.join(project, "Tasks", "Authored.spatial.json")) as stream:
                task = json.load(stream)
            wall = [int(key) for key, uuid in task["source"]["entity_uuids"].items() if uuid == roles.get("Wall", ("",))[0]]
            if (task["goal"]["radius"] != 0.5 or task["max_episode_steps"] != 600 or task["forbidden_contacts"] != wall
                    or not wall or task["source"]["goal_marker"]["name"] != "Marker"):
                failures.append(f"author wrote {task!r}")

        for arguments, text in (
                (["author", scene, "Crate", "Nobody", "0.5", "600"], "status No entity named Nobody\n"),
                (["author", scene, "Crate", "Marker", "0.5", "600", "Ghost"], "status No entity named Ghost\n"),
                (["capture", scene, "Nobody"], "status No entity named Nobody\n"),
                (["capture", scene, "Crate", "--save", "../Out.spatial.json"],
                 "status the task path must stay inside the project\n"),
                (["catalog", "Scenes/Missing.sscene"], "status Scene file does not exist\n")):
            bad = spatialop.run(engine, project, *arguments)
            if bad.returncode != 1 or bad.stdout != text:
                failures.append(f"{arguments}: exit {bad.returncode}, printed {bad.stdout!r}")
        if os.path.exists(os.path.join(work, "Out.spatial.json")):
            failures.append("a task was written outside the project")

    for arguments in ([sample, "catalog"], [sample, "capture", "Scenes/Push.sscene"],
                      [sample, "author", "Scenes/Push.sscene", "Crate", "Marker", "0.5"],
                      [sample, "capture", "Scenes/Push.sscene", "Crate", "--save"]):
        bad = spatialop.run(engine, *arguments)
        if bad.returncode != 2 or "--spatial-op <project folder>" not in bad.stderr or bad.stdout:
            failures.append(f"{arguments}: exit {bad.returncode}, expected 2 with the usage")

    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
