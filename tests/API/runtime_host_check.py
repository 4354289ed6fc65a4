#!/usr/bin/env python3
"""Runs runtime_host_probe over a copy of the sample project: the replies of a short request list, a
captured PNG that is not one flat colour, a capture with the crate bound and posed from a snapshot beside
the same capture unposed, a host that ends without sv_runtime_destroy, and the runtime library's sv_runtime_
exports."""
import json
import os
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "Support"))
from png_rgba import read_png_rgba  # noqa: E402
from sample_tree import copy_sample  # noqa: E402

EXPORTS = {
    "sv_runtime_create", "sv_runtime_create_headless", "sv_runtime_destroy", "sv_runtime_last_error",
    "sv_runtime_tick", "sv_runtime_surface", "sv_runtime_key", "sv_runtime_mouse", "sv_runtime_pointer",
    "sv_runtime_text", "sv_runtime_request", "sv_runtime_capture_camera", "sv_runtime_last_camera_timing",
    "sv_runtime_bind_spatial_bodies", "sv_runtime_capture_spatial_camera", "sv_runtime_capture_spatial_metal_color",
}
REQUESTS = [
    {"op": "project.open", "path": "."},
    {"op": "scene.load", "path": "Scenes/Main.sscene"},
    {"op": "entity.create", "kind": "cube", "name": "Probe"},
    {"op": "state"},
    {"op": "history.undo"},
    {"op": "scene.save", "path": "../x.sscene"},
]
# Named as Scenes/Main.sscene names them; their UUIDs are read from it.
CAMERA, CRATE = "Main Camera", "Crate"
# The crate's world pose in Scenes/Main.sscene (under the Platform: at 4, 0, 0, turned 90 degrees about Y,
# scale 2), moved two metres along -x (along +x it would stand inside "Crate (1)").
CRATE_POSED = (2.0, 1.0, -2.0)
CRATE_ROTATION = (0.0, 0.7071068, 0.0, 0.7071068)
BOX_COLLIDER = {"center": [0.0, 0.0, 0.0], "collisionLayer": 0, "collisionMask": 4294967295, "friction": 0.5,
                "frictionCombine": "Average", "height": 1.0, "radius": 0.5, "restitution": 0.0,
                "restitutionCombine": "Average", "rotation": [0.0, 0.0, 0.0], "shape": "Box", "size": [1.0, 1.0, 1.0],
                "surface": "Default", "trigger": False}


def entity_uuid(sample, name):
    """The UUID of the first entity called `name` in the sample's Scenes/Main.sscene."""
    scene = json.loads((Path(sample) / "Scenes" / "Main.sscene").read_text())
    return next(e["uuid"] for e in scene["entities"] if e["name"] == name)


def png_pixels(path):
    """Distinct RGBA pixels of the PNG the probe writes."""
    stride = 4
    _, _, rows = read_png_rgba(path)
    return {row[i:i + stride] for row in rows for i in range(0, len(row), stride)}


def entity_state(body_id, position, rotation):
    """One 96-byte entity state of the spatial library: ID, semantic class, flags, cell, position, linear and
    angular velocity, bounds, rotation (x, y, z, w) and mass."""
    return struct.pack("<4I3f3f3f3f3f4ff", body_id, 0, 0, 0, *position, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                       *rotation, 1.0)


def check_posed_capture(probe, library, metallib, sample, tmp, failures):
    """The crate bound as body 7 and posed two metres aside: the picture changes, the authored pose is back."""
    project = Path(tmp) / "Posed"
    copy_sample(sample, project)
    scene_path = project / "Scenes" / "Main.sscene"
    scene = json.loads(scene_path.read_text())
    crate_uuid, camera = entity_uuid(sample, CRATE), entity_uuid(sample, CAMERA)
    crate = next(e for e in scene["entities"] if e["uuid"] == crate_uuid)
    crate["components"]["PhysicsCollider"] = BOX_COLLIDER
    crate["components"]["$componentEnabled"]["PhysicsCollider"] = True
    scene_path.write_text(json.dumps(scene))
    inspect = json.dumps({"op": "entity.inspect", "entity": crate_uuid})
    requests = Path(tmp) / "posed.jsonl"
    requests.write_text("\n".join([json.dumps({"op": "project.open", "path": "."}),
                                    json.dumps({"op": "scene.load", "path": "Scenes/Main.sscene"}), inspect]) + "\n")
    after = Path(tmp) / "after.jsonl"
    after.write_text(inspect + "\n")
    snapshot = Path(tmp) / "crate.bin"
    snapshot.write_bytes(entity_state(7, CRATE_POSED, CRATE_ROTATION))
    outputs = {}
    for name, extra in (("plain", []), ("posed", ["--bind", f"7:{crate_uuid}", "--snapshot", str(snapshot)])):
        png = Path(tmp) / f"{name}.png"
        run = subprocess.run([probe, library, metallib, str(project), str(requests), "--capture", camera, "256x144",
                              str(png), *extra, "--after", str(after)], capture_output=True, text=True, timeout=600)
        if run.returncode != 0:
            failures.append(f"{name} probe exited {run.returncode}: {run.stderr[-2000:]}")
            return
        lines = run.stdout.splitlines()
        tail = lines[3:]
        if name == "posed":
            if not tail or tail[0] != "bind 1":
                failures.append(f"posed bind line: {tail[:1]}")
            tail = tail[1:]
        if len(tail) != 3 or not tail[0].startswith("timing render ") or (" pose " in tail[0]) != (name == "posed") \
                or tail[2] != "tick 3":
            failures.append(f"{name} tail: {tail}")
        elif tail[1] != lines[2] or '"ok":true' not in lines[2]:
            failures.append(f"{name}: the crate's inspection after the capture {tail[1][:300]} "
                            f"differs from before {lines[2][:300]}")
        _, _, rows = read_png_rgba(png)
        outputs[name] = rows
    if outputs.get("plain") == outputs.get("posed"):
        failures.append("the posed capture shows the crate where the plain one does")


# What the C library, the module crash guard and the sanitizers say of a fault.
FAULT_WORDS = ("double free", "free(): ", "crashed", "Sanitizer", "runtime error")


def check_exit_without_destroy(probe, library, metallib, sample, tmp, failures):
    """A host that ends without sv_runtime_destroy while the sample's modules hold a scene (the chest of
    Inventory, the chests and doors of Devices): the process's own exit tears the scene down after the
    statics of the modules and of the runtime are gone, and ends with status 0, nothing said of a fault.
    Freed memory is filled (MALLOC_PERTURB_), so that a static used after its end fails at once."""
    project = Path(tmp) / "Undestroyed"
    copy_sample(sample, project)
    # In a sanitized build what the host chose not to destroy is no leak of the runtime's.
    undestroyed_asan = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "detect_leaks=0"]))
    for scene in ("Scenes/Inventory.sscene", "Scenes/Devices.sscene"):
        requests = Path(tmp) / "undestroyed.jsonl"
        requests.write_text(json.dumps(REQUESTS[0]) + "\n" + json.dumps({"op": "scene.load", "path": scene}) + "\n")
        run = subprocess.run([probe, library, metallib, str(project), str(requests), "--no-destroy"],
                             capture_output=True, text=True, timeout=600,
                             env=dict(os.environ, MALLOC_PERTURB_="165", ASAN_OPTIONS=undestroyed_asan))
        faults = [line for line in run.stderr.splitlines() if any(word in line for word in FAULT_WORDS)]
        lines = run.stdout.splitlines()
        if run.returncode != 0 or faults or lines[1:2] != ['{"data":{},"ok":true}'] or lines[-1:] != ["tick 3"]:
            failures.append(f"{scene} left without sv_runtime_destroy: status {run.returncode}, {faults[:3]}, "
                            f"{lines[1:2]} {lines[-1:]}: {run.stderr[-1500:]}")


def main():
    probe, library, metallib, sample = sys.argv[1:5]
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        project = Path(tmp) / "SampleProject"
        copy_sample(sample, project)
        requests = Path(tmp) / "requests.jsonl"
        requests.write_text("\n".join(json.dumps(r) for r in REQUESTS) + "\n")
        out = Path(tmp) / "cam.png"
        camera = entity_uuid(sample, CAMERA)
        run = subprocess.run([probe, library, metallib, str(project), str(requests), "--capture", camera,
                              "256x144", str(out)], capture_output=True, text=True, timeout=600)
        if run.returncode != 0:
            sys.exit(f"probe exited {run.returncode}: {run.stderr[-2000:]}")
        lines = run.stdout.splitlines()
        replies = [json.loads(line) for line in lines[:len(REQUESTS)]]
        opened = replies[0].get("data", {})
        if not replies[0].get("ok") or "Scenes/Main.sscene" not in opened.get("scenes", []):
            failures.append(f"project.open: {lines[0][:300]}")
        if lines[1] != '{"data":{},"ok":true}':
            failures.append(f"scene.load: {lines[1]}")
        entity = replies[2].get("data", {}).get("entity", "")
        if len(entity) != 16:
            failures.append(f"entity.create: {lines[2]}")
        if '"dirty":true' not in lines[3] or '"undo":true' not in lines[3]:
            failures.append(f"state: {lines[3]}")
        if lines[4] != '{"data":{"changed":true},"ok":true}':
            failures.append(f"history.undo: {lines[4]}")
        if lines[5] != '{"error":"Scene path escapes the project","ok":false}':
            failures.append(f"scene.save: {lines[5]}")
        rest = lines[len(REQUESTS):]
        if len(rest) != 2 or not rest[0].startswith("timing render ") or rest[1] != "tick 3":
            failures.append(f"tail: {rest}")
        if len(png_pixels(out)) < 2:
            failures.append("the captured PNG is one flat colour")
        if (Path(tmp) / "x.sscene").exists():
            failures.append("a scene was written outside the project")
        check_posed_capture(probe, library, metallib, sample, tmp, failures)
        check_exit_without_destroy(probe, library, metallib, sample, tmp, failures)
    nm = subprocess.run(["nm", "-D", "--defined-only", library], capture_output=True, text=True, timeout=120)
    names = {line.split()[-1] for line in nm.stdout.splitlines() if line.split() and
             line.split()[-1].startswith("sv_runtime_")}
    if names != EXPORTS:
        failures.append(f"sv_runtime_ exports: missing {sorted(EXPORTS - names)}, extra {sorted(names - EXPORTS)}")
    if failures:
        sys.exit("\n".join(failures))
    print("runtime host probe: ok")


if __name__ == "__main__":
    main()
