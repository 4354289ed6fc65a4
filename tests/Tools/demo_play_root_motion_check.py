#!/usr/bin/env python3
"""Runs `SolvarinDemo play` on a copy of the sample whose Humanoid "Walking" clip moves the hips 10 m a second
forward and whose third-person scene turns root motion on for "Body", the animator on the imported model's
root (without the hero's game component, whose controller switches root motion off in play), and checks that
the scene `--save` writes after play has "Body" moved while the entities under it keep the places they had
under it. The copy is made in a temporary folder; the sample is not changed.

usage: demo_play_root_motion_check.py <SolvarinDemo> <sample project folder>
"""
import base64
import json
import math
import os
import shutil
import struct
import sys
import tempfile

import democheck

SCENE = "Scenes/ThirdPerson.sscene"
MODEL = "Assets/Models/Humanoid.gltf"
FRAMES = 30
PREFIX = "data:application/octet-stream;base64,"


def walk_the_hips(path):
    """Adds to the model's "Walking" clip a translation of mixamorig:Hips from its bind place to 10 m ahead in 1 s."""
    with open(path, encoding="utf-8") as f:
        gltf = json.load(f)
    hips = next(i for i, node in enumerate(gltf["nodes"]) if node.get("name") == "mixamorig:Hips")
    x, y, z = gltf["nodes"][hips].get("translation", [0.0, 0.0, 0.0])
    buffer = gltf["buffers"][0]
    if not buffer["uri"].startswith(PREFIX):
        raise SystemExit(f"{path}: the buffer is not embedded")
    data = bytearray(base64.b64decode(buffer["uri"][len(PREFIX):]))
    data += b"\0" * (-len(data) % 4)
    start = len(data)
    data += struct.pack("<2f", 0.0, 1.0) + struct.pack("<6f", x, y, z, x, y, z + 10.0)
    buffer["uri"] = PREFIX + base64.b64encode(bytes(data)).decode("ascii")
    buffer["byteLength"] = len(data)
    views, accessors = gltf["bufferViews"], gltf["accessors"]
    views.append({"buffer": 0, "byteOffset": start, "byteLength": 8})
    views.append({"buffer": 0, "byteOffset": start + 8, "byteLength": 24})
    accessors.append({"bufferView": len(views) - 2, "componentType": 5126, "count": 2, "type": "SCALAR",
                      "min": [0.0], "max": [1.0]})
    accessors.append({"bufferView": len(views) - 1, "componentType": 5126, "count": 2, "type": "VEC3",
                      "min": [x, y, z], "max": [x, y, z + 10.0]})
    walking = next(a for a in gltf["animations"] if a["name"] == "Walking")
    walking["samplers"].append({"input": len(accessors) - 2, "output": len(accessors) - 1,
                                "interpolation": "LINEAR"})
    walking["channels"].append({"sampler": len(walking["samplers"]) - 1,
                                "target": {"node": hips, "path": "translation"}})
    with open(path, "w", encoding="utf-8") as f:
        json.dump(gltf, f)


def entities(path):
    with open(path, encoding="utf-8") as f:
        scene = json.load(f)
    return scene.get("entities", scene)


def main() -> int:
    demo, sample = sys.argv[1], sys.argv[2]
    failures = []
    with tempfile.TemporaryDirectory(prefix="demo_play_root_motion_") as work:
        project = os.path.join(work, "Sample")
        shutil.copytree(sample, project, symlinks=True)
        walk_the_hips(os.path.join(project, MODEL))
        scene_path = os.path.join(project, SCENE)
        authored = entities(scene_path)
        body = next(e for e in authored if e.get("name") == "Body")
        animator = body["components"]["Animator"]
        animator["rootMotion"] = {"enabled": True, "applyPosition": True, "applyRotation": False}
        # Idle plays the walk, so the hero walks on the spot without any input.
        walking = next(s["clipIndex"] for s in animator["states"] if s["name"] == "Walking")
        animator["states"][animator["stateIndex"]]["clipIndex"] = walking
        with open(scene_path, encoding="utf-8") as f:
            document = json.load(f)
        for i, entity in enumerate(document.get("entities", [])):
            if entity.get("uuid") == body["uuid"]:
                document["entities"][i] = body
            elif entity.get("uuid") == body.get("parent"):
                entity["components"].pop("GameComponents", None)
        with open(scene_path, "w", encoding="utf-8") as f:
            json.dump(document, f, indent=2)

        saved = os.path.join(work, "out.sscene")
        result = democheck.run([demo, "play", project, SCENE, str(FRAMES), "--save", saved])
        if result.returncode != 0 or not os.path.exists(saved):
            print(result.stdout[-2000:], result.stderr[-2000:])
            print(f"FAIL: exit {result.returncode}")
            return 1
        played = {e["uuid"]: e for e in entities(saved)}

    def position(entity):
        return entity["components"]["Transform"]["position"]

    before = position(body)
    after = position(played[body["uuid"]])
    # 30 frames at most 0.05 s each play well over half a second of a 10 m/s walk.
    if math.dist(before, after) < 1.0:
        failures.append(f"Body at {after}, authored at {before}")
    under = {body["uuid"]}
    children = []
    for entity in authored:  # parents come before their children
        if entity.get("parent") in under:
            under.add(entity["uuid"])
            children.append(entity)
    if not children:
        failures.append("nothing under Body")
    for child in children:
        if child["uuid"] not in played or math.dist(position(child), position(played[child["uuid"]])) > 1e-4:
            failures.append(f"{child['name']} moved under Body: {position(played.get(child['uuid'], child))}")
    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print(f"Body moved from {before} to {after}; its children kept their places")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
