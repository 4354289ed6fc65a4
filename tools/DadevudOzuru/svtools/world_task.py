"""A custom task made from a saved World scene (copied into the bundle's "Project" folder by
spatial_author_custom_task.py): the agent's box moves on the ground plane, one "move" of at most 1 m per
decision, and reaches the goal marker within the goal radius; touching a box to avoid, or running out of
steps, fails. Boxes are the entities' box colliders, axis-aligned, scaled by their Transform. The seed
shifts the agent's start by up to 0.25 m on each ground axis. Reads world.json and the scene beside it."""
import json
import math
import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(HERE, "world.json"), encoding="utf-8") as _stream:
    WORLD = json.load(_stream)
with open(os.path.join(HERE, "Project", WORLD["scene"]), encoding="utf-8") as _stream:
    _ENTITIES = {e["uuid"]: e for e in json.load(_stream)["entities"]}


def _box(uuid):
    components = _ENTITIES[uuid]["components"]
    transform = components["Transform"]
    collider = components.get("PhysicsCollider") or {"center": [0, 0, 0], "size": [0, 0, 0]}
    center = [p + c * s for p, c, s in zip(transform["position"], collider["center"], transform["scale"])]
    half = [abs(z * s) / 2 for z, s in zip(collider["size"], transform["scale"])]
    return center, half


def _touches(a_center, a_half, b_center, b_half):
    return all(abs(a - b) < ha + hb for a, b, ha, hb in zip(a_center, b_center, a_half, b_half))


def reset(seed):
    rng = random.Random(seed)
    center, half = _box(WORLD["agent"])
    center = [center[0] + rng.uniform(-0.25, 0.25), center[1], center[2] + rng.uniform(-0.25, 0.25)]
    return {"agent": center, "half": half, "steps": 0, "reward": 0.0, "outcome": None}


def _distance(state):
    goal = _ENTITIES[WORLD["marker"]]["components"]["Transform"]["position"]
    return math.hypot(state["agent"][0] - goal[0], state["agent"][2] - goal[2])


def observation(state):
    goal = _ENTITIES[WORLD["marker"]]["components"]["Transform"]["position"]
    return {"agent": [round(v, 4) for v in state["agent"]], "goal": [round(v, 4) for v in goal],
            "goal_radius": WORLD["radius"], "avoid": [[round(v, 4) for v in _box(u)[0]] for u in WORLD["avoid"]],
            "steps": state["steps"]}


def step(state, action):
    if not isinstance(action, dict) or action.get("action") != "move":
        raise ValueError("this task knows only move")
    args = action.get("args") or {}
    dx, dz = args.get("dx"), args.get("dz")
    if not all(isinstance(v, (int, float)) and not isinstance(v, bool) and -1 <= v <= 1 for v in (dx, dz)):
        raise ValueError("move needs dx and dz from -1 to 1")
    before = _distance(state)
    moved = dict(state, agent=[state["agent"][0] + dx, state["agent"][1], state["agent"][2] + dz],
                 steps=state["steps"] + 1)
    if any(_touches(moved["agent"], moved["half"], *_box(u)) for u in WORLD["avoid"]):
        return dict(moved, reward=-5.0, outcome="task_failure")
    after = _distance(moved)
    if after <= WORLD["radius"]:
        return dict(moved, reward=10.0, outcome="success")
    return dict(moved, reward=round(before - after, 6), outcome=None)


def reward(state):
    return state["reward"]


def outcome(state):
    return state["outcome"]
