"""A custom task made from a saved World scene by spatial_author_custom_task.py: the runtime's physics export
of the scene ("task.spatial.json" beside this file) runs in the spatial library's physics world. Each
decision pushes the agent along the ground plane ("push", x and z from -1 to 1: an impulse of x and z times
0.5 N·s, at most 0.5 N·s long, on every tick of the decision, a steady force strong enough to overcome
friction) or lets it coast ("wait") while the world steps the decision's ticks; the episode ends as the
library says (goal reached, a forbidden contact, or the tick limit). The observation's camera frame is the
chosen sensor camera's ray-cast colour image. Reads world.json and task.spatial.json beside it; the
sandbox runner sets `library` to the spatial library it binds in.
"""
import json
import math
import os

import svspatial

HERE = os.path.dirname(os.path.abspath(__file__))
MAX_IMPULSE = 0.5
library = None

with open(os.path.join(HERE, "world.json"), encoding="utf-8") as _stream:
    WORLD = json.load(_stream)
SCENE = os.path.join(HERE, "task.spatial.json")
with open(SCENE, encoding="utf-8") as _stream:
    _SPEC = json.load(_stream)
AGENT = int(_SPEC["goal"]["entity_id"])
GOAL = [float(v) for v in _SPEC["goal"]["position"]]
_simulation = None


def _open(seed):
    global _simulation
    if library is None:
        raise RuntimeError("the spatial library is not bound into the sandbox")
    if _simulation is not None:
        _simulation.close()
    _simulation = svspatial.SpatialLibrary(library).simulation(SCENE)
    _simulation.reset(seed)
    return _simulation


def reset(seed):
    return {"simulation": _open(seed), "decisions": 0, "reward": 0.0, "outcome": None, "reason": ""}


def _agent(state):
    for entity in state["simulation"].entities():
        if entity.id == AGENT:
            return entity
    raise RuntimeError("the agent body %d is not in the physics world" % AGENT)


def observation(state):
    agent = _agent(state)
    return {"agent": [round(v, 4) for v in agent.position], "velocity": [round(v, 4) for v in agent.linear_velocity],
            "goal": [round(v, 4) for v in GOAL], "goal_radius": WORLD["radius"],
            "tick": int(state["simulation"].feedback().tick), "decisions": state["decisions"]}


def _impulse(action):
    if not isinstance(action, dict) or action.get("action") not in ("push", "wait"):
        raise ValueError("this task knows only push and wait")
    if action["action"] == "wait":
        return 0.0, 0.0
    args = action.get("args") or {}
    x, z = args.get("x"), args.get("z")
    if not all(isinstance(v, (int, float)) and not isinstance(v, bool) and -1 <= v <= 1 for v in (x, z)):
        raise ValueError("push needs x and z from -1 to 1")
    x, z = x * MAX_IMPULSE, z * MAX_IMPULSE
    length = math.hypot(x, z)
    if length > MAX_IMPULSE:
        x, z = x * MAX_IMPULSE / length, z * MAX_IMPULSE / length
    return x, z


def step(state, action):
    x, z = _impulse(action)
    simulation = state["simulation"]
    reward = 0.0
    for _ in range(WORLD["decision_ticks"]):
        if x or z:
            simulation.apply_impulse(AGENT, x, 0.0, z)
        feedback = simulation.step(1)
        reward += feedback.reward
        if feedback.done:
            break
    outcome, reason = None, ""
    if feedback.done:
        outcome = "success" if feedback.success else "task_failure"
        reason = "forbidden_contact" if feedback.contact_entity else "reached_target" if feedback.success else "time_limit"
    return dict(state, decisions=state["decisions"] + 1, reward=round(reward, 6), outcome=outcome, reason=reason)


def reward(state):
    return state["reward"]


def outcome(state):
    return state["outcome"]


def reason(state):
    return state["reason"]


def image(state):
    """The sensor camera's colour image now, as RGB."""
    import ctypes
    view = state["simulation"].read_camera(WORLD["camera_id"])
    if not view.color or view.width == 0 or view.height == 0 or view.row_bytes != view.width * 4:
        raise RuntimeError("the sensor camera has no colour image")
    rgba = ctypes.string_at(view.color, view.row_bytes * view.height)
    rgb = bytearray(view.width * view.height * 3)
    for channel in range(3):
        rgb[channel::3] = rgba[channel::4]
    return view.width, view.height, bytes(rgb)
