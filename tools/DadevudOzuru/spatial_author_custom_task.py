#!/usr/bin/env python3
"""Makes a custom task bundle from a saved World scene: copies the project (folders and regular files) into
the new bundle's "Project" folder, has the runtime library export the copied scene's physics (the
"spatial.author" export the editor's task authoring uses) into task.spatial.json, writes world.json (the
scene, the chosen entities and the sensor camera's slot), task.json, the World task code
(svtools/world_task.py, which runs the export in the spatial library's physics world and shows the camera's
ray-cast image) with the library binding beside it, then replays reset and the first action twice in the
sandbox.

--id=ID --instruction=TEXT --agent E --marker E --camera E --radius R --steps N --project PROJECT.sproj
--scene SCENE --output BUNDLE [--avoid E ...]; an entity is named by its UUID or by a name only it has.
"""
import json
import math
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from svtools import contract, customtask, report, runtime_export, sandbox  # noqa: E402
from svtools.contract import ToolFailure  # noqa: E402

TOOL = "custom task authoring"
MAX_STEPS = 1000000
MAX_SCENE_BYTES = 16 * 1024 * 1024
SEEDS = list(range(8))
# A decision every 24 ticks (0.4 s at 60 Hz), fewer for long episodes so they fit the decision limit.
DECISION_TICKS = 24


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
        parser.error("--steps must lie from 1 to %d ticks" % MAX_STEPS)
    return arguments


def resolve(entities, text, role):
    """The UUID of the entity named by `text` (its UUID, or a name no other entity has)."""
    if text in entities:
        return text
    named = [uuid for uuid, entity in entities.items() if entity.get("name") == text]
    if len(named) != 1:
        raise ToolFailure("the scene has %s entity %s for the %s" % ("no" if not named else "more than one", text, role))
    return named[0]


def physics_export(arguments, project, scene, agent, marker, camera, avoid):
    """The runtime's physics export of `scene` in the `project` copy with the goal, limit and forbidden
    contacts filled in, and the slot of the sensor camera in it."""
    reply = runtime_export.author(arguments.renderer, arguments.metallib, project, scene, {
        "agent": agent, "marker": marker, "radius": arguments.radius, "steps": arguments.steps, "avoid": avoid})
    if reply.get("ok") is not True or not isinstance(reply.get("spec"), dict):
        errors = reply.get("errors") if isinstance(reply.get("errors"), list) else []
        reasons = ["%s: %s" % (e.get("entity"), "; ".join(map(str, e.get("reasons") or [])))
                   if isinstance(e, dict) else str(e) for e in errors]
        raise ToolFailure("the physics export refused the scene: %s" % (" / ".join(reasons) or "no reason given"))
    spec = reply["spec"]
    cameras = [c for c in spec.get("cameras") or [] if isinstance(c, dict) and c.get("entity_uuid") == camera]
    if not cameras:
        omitted = [c for c in (spec.get("source") or {}).get("omitted_cameras") or []
                   if isinstance(c, dict) and c.get("uuid") == camera]
        raise ToolFailure("the physics export has no sensor camera for %s: %s" % (
            camera, omitted[0].get("reason", "left out") if omitted else "not an enabled perspective camera"))
    entry = cameras[0]
    if type(entry.get("id")) is not int or not all(
            type(entry.get(k, 128)) is int and 1 <= entry.get(k, 128) <= customtask.MAX_IMAGE_SIDE
            for k in ("width", "height")):
        raise ToolFailure("the sensor camera's image must be 1 to %d pixels a side" % customtask.MAX_IMAGE_SIDE)
    if type(entry.get("channels", 15)) is not int or not entry.get("channels", 15) & 1:
        raise ToolFailure("the sensor camera renders no colour image")
    return spec, entry["id"]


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
        copy = os.path.join(output, "Project")
        customtask.copy_task(project, copy)
        relative = os.path.relpath(scene, project)
        spec, camera_id = physics_export(arguments, copy, relative, agent, marker, camera, avoid)
        report.write_json(os.path.join(output, "task.spatial.json"), spec)
        ticks = max(DECISION_TICKS, -(-arguments.steps // customtask.MAX_STEPS))
        report.write_json(os.path.join(output, "world.json"), {
            "scene": relative, "agent": agent, "marker": marker, "camera": camera, "camera_id": camera_id,
            "avoid": avoid, "radius": arguments.radius, "steps": arguments.steps, "decision_ticks": ticks})
        report.write_json(os.path.join(output, "task.json"), {
            "id": arguments.id, "instruction": arguments.instruction, "entry": "task.py", "seeds": SEEDS,
            "max_steps": -(-arguments.steps // ticks),
            "actions": {
                "push": {"description": "Push the agent along the ground for %d ticks, on each tick with an impulse "
                                        "of x and z times 0.5 N·s (at most 0.5 N·s long)." % ticks,
                         "parameters": {"x": {"type": "number", "min": -1.0, "max": 1.0},
                                        "z": {"type": "number", "min": -1.0, "max": 1.0}}},
                "wait": {"description": "Let the world run %d ticks." % ticks, "parameters": {}}}})
        tools = os.path.join(os.path.dirname(os.path.abspath(__file__)), "svtools")
        shutil.copyfile(os.path.join(tools, "world_task.py"), os.path.join(output, "task.py"))
        shutil.copyfile(os.path.join(tools, "spatial.py"), os.path.join(output, "svspatial.py"))
        task = customtask.Contract(output)
        replays = []
        for _ in range(2):
            with sandbox.Sandbox(output, library=arguments.library) as box:
                replays.append((box.call({"op": "reset", "seed": task.seeds[0]}),
                                box.call({"op": "step", "action": task.first_action()})))
            for reply in replays[-1]:
                customtask.frame_image(reply)
        if replays[0] != replays[1] or "refused" in replays[0][1]:
            raise ToolFailure("reset and the first action differ between two replays")
    except (ToolFailure, sandbox.SandboxError, runtime_export.ExportError) as failure:
        # A bundle that does not check out is not left behind as if it were one.
        shutil.rmtree(output, ignore_errors=True)
        raise ToolFailure(str(failure)) from None
    print("Task created. Reset and first action matched offline replay.", flush=True)


if __name__ == "__main__":
    sys.exit(contract.run(TOOL, main))
