#!/usr/bin/env python3
"""Makes a custom task bundle from a saved World scene: copies the project (folders and regular files) into
the new bundle's "Project" folder, writes world.json (the scene and the chosen entities), task.json and the
World task code (svtools/world_task.py), then replays reset and the first action twice in the sandbox.

--id=ID --instruction=TEXT --agent E --marker E --camera E --radius R --steps N --project PROJECT.sproj
--scene SCENE --output BUNDLE [--avoid E ...]; an entity is named by its UUID or by a name only it has.
"""
import json
import math
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from svtools import contract, customtask, report, sandbox  # noqa: E402
from svtools.contract import ToolFailure  # noqa: E402

TOOL = "custom task authoring"
MAX_STEPS = 3072
MAX_SCENE_BYTES = 16 * 1024 * 1024
SEEDS = list(range(8))


def parse_arguments(argv):
    parser = contract.argument_parser(TOOL, description=__doc__.splitlines()[0])
    parser.add_argument("--id", required=True)
    parser.add_argument("--instruction", required=True)
    for name in ("agent", "marker", "camera", "project", "scene", "output"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--radius", type=float, required=True)
    parser.add_argument("--steps", type=int, required=True)
    parser.add_argument("--avoid", action="append", default=[])
    arguments = parser.parse_args(argv)
    if not customtask.CONTROLLER_PATTERN.match(arguments.id):
        parser.error("--id must match [a-z][a-z0-9_-]{0,47}")
    if not math.isfinite(arguments.radius) or arguments.radius <= 0:
        parser.error("--radius must be a positive number")
    if not 1 <= arguments.steps <= MAX_STEPS:
        parser.error("--steps must lie from 1 to %d" % MAX_STEPS)
    return arguments


def resolve(entities, text, role):
    """The UUID of the entity named by `text` (its UUID, or a name no other entity has)."""
    if text in entities:
        return text
    named = [uuid for uuid, entity in entities.items() if entity.get("name") == text]
    if len(named) != 1:
        raise ToolFailure("the scene has %s entity %s for the %s" % ("no" if not named else "more than one", text, role))
    return named[0]


def main(argv):
    arguments = parse_arguments(argv)
    contract.check_inputs(arguments)
    try:
        sandbox.probe()
    except sandbox.SandboxUnavailable:
        raise ToolFailure(sandbox.NO_SANDBOX) from None
    project_file = os.path.abspath(arguments.project)
    if os.path.basename(project_file) != "Project.sproj" or not os.path.isfile(project_file):
        raise ToolFailure("--project must name a project's Project.sproj")
    project = os.path.realpath(os.path.dirname(project_file))
    scene = os.path.realpath(os.path.join(project, arguments.scene))
    if os.path.isabs(arguments.scene) or not scene.startswith(project + os.sep) or not scene.endswith(".sscene"):
        raise ToolFailure("--scene must name a saved .sscene inside the project")
    document = customtask.read_json(scene, MAX_SCENE_BYTES, "the scene")
    raw = document.get("entities") if isinstance(document, dict) else None
    if not isinstance(raw, list) or not all(isinstance(e, dict) and isinstance(e.get("uuid"), str) for e in raw):
        raise ToolFailure("the scene has no entity list")
    entities = {e["uuid"]: e for e in raw}
    agent = resolve(entities, arguments.agent, "agent")
    marker = resolve(entities, arguments.marker, "goal marker")
    camera = resolve(entities, arguments.camera, "sensor camera")
    avoid = [resolve(entities, text, "bodies to avoid") for text in arguments.avoid]
    components = lambda uuid: entities[uuid].get("components") or {}
    if (components(agent).get("PhysicsCollider") or {}).get("shape") != "Box" or "Transform" not in components(agent):
        raise ToolFailure("the agent needs a box collider")
    if "Transform" not in components(marker):
        raise ToolFailure("the goal marker needs a Transform")
    if "Camera" not in components(camera):
        raise ToolFailure("the sensor camera needs a Camera")
    for uuid in avoid:
        if uuid in (agent, marker) or (components(uuid).get("PhysicsCollider") or {}).get("shape") != "Box":
            raise ToolFailure("a body to avoid needs a box collider and must not be the agent or the marker")
    customtask.check_output_outside(arguments.output, [project])
    output = contract.create_output_folder(arguments.output)
    try:
        customtask.copy_task(project, os.path.join(output, "Project"))
        relative = os.path.relpath(scene, project)
        report.write_json(os.path.join(output, "world.json"), {
            "scene": relative, "agent": agent, "marker": marker, "camera": camera, "avoid": avoid,
            "radius": arguments.radius, "steps": arguments.steps})
        report.write_json(os.path.join(output, "task.json"), {
            "id": arguments.id, "instruction": arguments.instruction, "entry": "task.py", "seeds": SEEDS,
            "max_steps": min(arguments.steps, customtask.MAX_STEPS),
            "actions": {"move": {"description": "Move the agent on the ground plane by dx and dz metres.",
                                 "parameters": {"dx": {"type": "number", "min": -1.0, "max": 1.0},
                                                "dz": {"type": "number", "min": -1.0, "max": 1.0}}}}})
        shutil.copyfile(os.path.join(os.path.dirname(os.path.abspath(__file__)), "svtools", "world_task.py"),
                        os.path.join(output, "task.py"))
        task = customtask.Contract(output)
        replays = []
        for _ in range(2):
            with sandbox.Sandbox(output, library=arguments.library) as box:
                replays.append((box.call({"op": "reset", "seed": task.seeds[0]}),
                                box.call({"op": "step", "action": task.first_action()})))
        if replays[0] != replays[1] or "refused" in replays[0][1]:
            raise ToolFailure("reset and the first action differ between two replays")
    except (ToolFailure, sandbox.SandboxError) as failure:
        # A bundle that does not check out is not left behind as if it were one.
        shutil.rmtree(output, ignore_errors=True)
        raise ToolFailure(str(failure)) from None
    print("Task created. Reset and first action matched offline replay.", flush=True)


if __name__ == "__main__":
    sys.exit(contract.run(TOOL, main))
