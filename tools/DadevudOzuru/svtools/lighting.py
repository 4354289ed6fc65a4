"""Lighting variants of a World task (a bundle made by spatial_author_custom_task.py): its saved scene's
lights, a copy of the bundle whose one light has another intensity, and the camera preview that says what
reaches the sensor camera.

A camera preview is the sensor camera's entity as the scene stores it (Transform and Camera) with the light
of every entity whose intensity is positive; its SHA-256 over the canonical JSON is what two readings of a
variant must share.
"""
import hashlib
import json
import os
import random

from . import customtask
from .contract import ToolFailure

MAX_WORLD_BYTES = 4 * 1024 * 1024
MAX_SCENE_BYTES = 16 * 1024 * 1024
MAX_CASES = 12
MAX_MULTIPLIER = 16.0
VARIANT_FILE = "lighting-variant.json"


def _positive(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool) and value > 0


class WorldTask:
    """The World task of `bundle`: its contract, world.json and the saved scene inside its Project folder
    (links resolved, an .sscene); ToolFailure names what is wrong."""

    def __init__(self, bundle):
        self.bundle = os.path.realpath(bundle)
        self.contract = customtask.Contract(self.bundle)
        world = customtask.read_json(os.path.join(self.bundle, "world.json"), MAX_WORLD_BYTES, "world.json")
        scene = world.get("scene") if isinstance(world, dict) else None
        if not isinstance(scene, str):
            raise ToolFailure("the bundle is not a World task: world.json names no scene")
        self.world = world
        self.scene_relative = scene
        project = os.path.join(self.bundle, "Project")
        path = os.path.realpath(os.path.join(project, scene))
        if not path.startswith(project + os.sep) or not path.endswith(".sscene"):
            raise ToolFailure("the World task's scene is not a saved .sscene inside its Project folder")
        self.scene_path = path
        self.scene = read_scene(path)

    def light(self, uuid):
        for entity in self.scene["entities"]:
            if entity["uuid"] == uuid and _positive(light_of(entity).get("intensity")):
                return entity
        raise ToolFailure("the saved scene has no light %s with positive intensity" % uuid)


def light_of(entity):
    light = (entity.get("components") or {}).get("Light")
    return light if isinstance(light, dict) else {}


def read_scene(path):
    scene = customtask.read_json(path, MAX_SCENE_BYTES, "the saved scene")
    entities = scene.get("entities") if isinstance(scene, dict) else None
    if not isinstance(entities, list) or not all(
            isinstance(e, dict) and isinstance(e.get("uuid"), str) and isinstance(e.get("components"), dict)
            for e in entities):
        raise ToolFailure("the saved scene has no entity list")
    return scene


def multipliers(variant_seed, minimum, maximum, count):
    """`count` multipliers drawn from the variant seed, each inside [minimum, maximum], 4 decimals."""
    rng = random.Random(variant_seed)
    return [min(maximum, max(minimum, round(rng.uniform(minimum, maximum), 4))) for _ in range(count)]


def camera_preview(scene, camera):
    """What reaches the sensor camera: its stored entity and every light of positive intensity."""
    entity = next((e for e in scene["entities"] if e["uuid"] == camera), None)
    if entity is None or "Camera" not in entity["components"]:
        raise ToolFailure("the World task's sensor camera %s is not in its scene" % camera)
    lights = [{"uuid": e["uuid"], "light": light_of(e), "transform": e["components"].get("Transform")}
              for e in scene["entities"] if _positive(light_of(e).get("intensity"))]
    return {"camera": {"uuid": camera, "camera": entity["components"]["Camera"],
                       "transform": entity["components"].get("Transform")}, "lights": lights}


def preview_sha256(preview):
    text = json.dumps(preview, sort_keys=True, separators=(",", ":"), allow_nan=False)
    return hashlib.sha256(text.encode("utf-8")).hexdigest()


def variant_scene(scene, light, intensity):
    """A copy of the scene document whose light `light` has the new intensity."""
    copy = json.loads(json.dumps(scene))
    for entity in copy["entities"]:
        if entity["uuid"] == light:
            entity["components"]["Light"]["intensity"] = intensity
    return copy
