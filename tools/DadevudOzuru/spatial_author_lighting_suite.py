#!/usr/bin/env python3
"""Makes a lighting-variant suite of a World task: development and evaluation cases that vary only one
light's intensity, every case the same task on the same physics seed. Each case bundle is a copy of the
task whose saved scene has the light scaled by the case's multiplier, with lighting-variant.json beside
task.json. While it builds the suite the tool checks physics (reset and the first action of every variant
in the sandbox match the original's) and the camera (each variant's camera preview, read back from the
written case, matches the one it was built with), then writes lighting-report.html.

--task BUNDLE --light UUID --output SUITE --multiplier-range MIN MAX --variant-seed S --seed PHYSICS
--development N --evaluation N (1 to 12 each; 0 <= MIN < MAX <= 16)
"""
import html
import math
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from svtools import contract, customtask, lighting, report, sandbox  # noqa: E402
from svtools.contract import ToolFailure  # noqa: E402

TOOL = "lighting suite authoring"
SAVED = "Lighting suite saved. Each camera preview matched its replay."


def parse_arguments(argv):
    parser = contract.argument_parser(TOOL, description=__doc__.splitlines()[0])
    for name in ("task", "light", "output", "variant-seed", "seed"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--multiplier-range", nargs=2, type=float, required=True, metavar=("MIN", "MAX"))
    parser.add_argument("--development", type=int, required=True)
    parser.add_argument("--evaluation", type=int, required=True)
    parser.add_argument("--wall-seconds", type=float, default=sandbox.DEFAULT_WALL_SECONDS)
    arguments = parser.parse_args(argv)
    low, high = arguments.multiplier_range
    if not (math.isfinite(low) and math.isfinite(high) and 0 <= low < high <= lighting.MAX_MULTIPLIER):
        parser.error("--multiplier-range needs 0 <= minimum < maximum <= 16")
    for name in ("variant_seed", "seed"):
        if not customtask.is_seed_text(getattr(arguments, name)):
            parser.error("--%s must be an unsigned 64-bit decimal" % name.replace("_", "-"))
    for name in ("development", "evaluation"):
        if not 1 <= getattr(arguments, name) <= lighting.MAX_CASES:
            parser.error("--%s must lie from 1 to %d" % (name, lighting.MAX_CASES))
    if not 0 < arguments.wall_seconds <= 600:
        parser.error("--wall-seconds must lie in (0, 600]")
    return arguments


def first_frames(bundle, task, seed, library, wall_seconds):
    """Reset on the seed and the contract's first action, in a fresh sandbox."""
    try:
        with sandbox.Sandbox(bundle, library=library, wall_seconds=wall_seconds) as box:
            return box.call({"op": "reset", "seed": seed}), box.call({"op": "step", "action": task.first_action()})
    except sandbox.SandboxError as error:
        raise ToolFailure(str(error)) from None


def build(arguments, world, output):
    """Writes the cases and suite.json into `output`; returns the rows of the report."""
    seed = int(arguments.seed)
    entity = world.light(arguments.light)
    base = entity["components"]["Light"]["intensity"]
    camera = world.world.get("camera")
    original = first_frames(world.bundle, world.contract, seed, arguments.library, arguments.wall_seconds)
    low, high = arguments.multiplier_range
    drawn = lighting.multipliers(int(arguments.variant_seed), low, high, arguments.development + arguments.evaluation)
    plan = [("development", i + 1) for i in range(arguments.development)] + \
           [("evaluation", i + 1) for i in range(arguments.evaluation)]
    rows, cases = [], []
    for (partition, number), multiplier in zip(plan, drawn):
        case_id = "%s-%d" % (partition, number)
        folder = os.path.join(output, "cases", case_id)
        customtask.copy_task(world.bundle, folder)
        intensity = round(base * multiplier, 6)
        scene = lighting.variant_scene(world.scene, arguments.light, intensity)
        preview = lighting.camera_preview(scene, camera)
        scene_path = os.path.join(folder, "Project", world.scene_relative)
        report.write_json(scene_path, scene)
        report.write_json(os.path.join(folder, lighting.VARIANT_FILE), {
            "version": 1, "task": world.contract.id, "light": arguments.light, "base_intensity": base,
            "multiplier": multiplier, "intensity": intensity, "seed": str(seed), "partition": partition,
            "variant_seed": arguments.variant_seed, "preview_sha256": lighting.preview_sha256(preview)})
        # The replay: the written case read back as the suite tool will read it.
        replayed = lighting.camera_preview(lighting.WorldTask(folder).scene, camera)
        if lighting.preview_sha256(replayed) != lighting.preview_sha256(preview):
            raise ToolFailure("the camera preview of case %s does not match its replay" % case_id)
        frames = first_frames(folder, customtask.Contract(folder), seed, arguments.library, arguments.wall_seconds)
        if frames != original:
            raise ToolFailure("the physics of case %s differ from the original task's" % case_id)
        cases.append({"id": case_id, "task": "cases/" + case_id,
                      "development": [seed] if partition == "development" else [],
                      "evaluation": [seed] if partition == "evaluation" else []})
        rows.append((case_id, partition, multiplier, intensity, lighting.preview_sha256(preview)))
    report.write_json(os.path.join(output, "suite.json"), {
        "id": (world.contract.id + "-lighting")[:48] if customtask.CONTROLLER_PATTERN.match(world.contract.id)
        else "lighting-variants",
        "source_task": world.contract.id,
        "lighting": {"light": arguments.light, "base_intensity": base, "multiplier_range": [low, high],
                     "variant_seed": arguments.variant_seed, "seed": str(seed)},
        "cases": cases})
    return entity, base, rows


def report_page(world, entity, base, arguments, rows):
    name = entity.get("name") if isinstance(entity.get("name"), str) else entity["uuid"]
    body = "".join("<tr><td>%s</td><td>%s</td><td>%s</td><td>%s</td><td><code>%s</code></td><td>matched</td>"
                   "<td>matched</td></tr>\n" % (html.escape(c), p, m, i, s[:16]) for c, p, m, i, s in rows)
    return ("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Lighting variants of %s</title></head>"
            "<body>\n<h1>Lighting variants of %s</h1>\n<p>Light %s (intensity %s), multipliers %s to %s, variant "
            "seed %s, physics seed %s.</p>\n<table>\n<tr><th>Case</th><th>Partition</th><th>Multiplier</th>"
            "<th>Intensity</th><th>Camera preview</th><th>Preview replay</th><th>Physics</th></tr>\n%s</table>\n"
            "<p>%s</p>\n</body></html>\n"
            % (html.escape(world.contract.id), html.escape(world.contract.id), html.escape(name), base,
               arguments.multiplier_range[0], arguments.multiplier_range[1], arguments.variant_seed, arguments.seed,
               body, SAVED))


def main(argv):
    arguments = parse_arguments(argv)
    contract.check_inputs(arguments)
    try:
        sandbox.probe()
    except sandbox.SandboxUnavailable:
        raise ToolFailure(sandbox.NO_SANDBOX) from None
    world = lighting.WorldTask(arguments.task)
    if int(arguments.seed) not in world.contract.seeds:
        raise ToolFailure("seed %s is not a seed of the task" % arguments.seed)
    world.light(arguments.light)
    customtask.check_output_outside(arguments.output, [world.bundle])
    output = contract.create_output_folder(arguments.output)
    try:
        entity, base, rows = build(arguments, world, output)
        report.write_text(os.path.join(output, "lighting-report.html"),
                          report_page(world, entity, base, arguments, rows))
    except BaseException:
        # A suite that does not check out is not left behind as if it were one.
        shutil.rmtree(output, ignore_errors=True)
        raise
    for case_id, partition, multiplier, _, _ in rows:
        print("case %s %s multiplier %s" % (case_id, partition, multiplier), flush=True)
    print(SAVED, flush=True)


if __name__ == "__main__":
    sys.exit(contract.run(TOOL, main))
