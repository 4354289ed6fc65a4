"""Delivery: a courier on a 5 by 5 street grid carries a green and a yellow order to their two customers; this
bundle's task.json says which order counts. One seed places the depot, both customers and three closed corners
(roadworks) the same way for both orders, so a green and a yellow trial of one seed form a pair. North is +y,
east is +x."""
import json
import os
import random

SIZE = 5
STEPS = {"north": (0, 1), "east": (1, 0), "south": (0, -1), "west": (-1, 0)}

with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "task.json"), encoding="utf-8") as _stream:
    ORDER = json.load(_stream)["order"]


def _route_exists(start, goal, closed):
    seen, frontier = {start}, [start]
    while frontier:
        x, y = frontier.pop()
        if (x, y) == goal:
            return True
        for dx, dy in STEPS.values():
            nxt = (x + dx, y + dy)
            if 0 <= nxt[0] < SIZE and 0 <= nxt[1] < SIZE and nxt not in closed and nxt not in seen:
                seen.add(nxt)
                frontier.append(nxt)
    return False


def _far(a, b):
    return abs(a[0] - b[0]) + abs(a[1] - b[1]) >= 3


def reset(seed):
    rng = random.Random(seed)
    corners = [(x, y) for x in range(SIZE) for y in range(SIZE)]
    while True:
        depot, green, yellow, *closed = rng.sample(corners, 6)
        if all(_far(depot, c) and _route_exists(depot, c, set(closed)) for c in (green, yellow)):
            break
    customers = {"green": list(green), "yellow": list(yellow)}
    return {"courier": list(depot), "customer": customers[ORDER], "order": ORDER, "customers": customers,
            "roadworks": sorted(list(c) for c in closed), "steps": 0, "reward": 0.0, "outcome": None}


def observation(state):
    return {"courier": state["courier"], "customer": state["customer"], "order": state["order"],
            "roadworks": state["roadworks"], "grid": SIZE, "steps": state["steps"]}


def step(state, action):
    if not isinstance(action, dict) or action.get("action") not in ("drive", "deliver", "wait"):
        raise ValueError("Delivery knows only drive, deliver and wait")
    state = dict(state, steps=state["steps"] + 1)
    if action["action"] == "wait":
        return dict(state, reward=-0.1, outcome=None)
    if action["action"] == "deliver":
        delivered = state["courier"] == state["customer"]
        return dict(state, reward=10.0 if delivered else -5.0, outcome="success" if delivered else "task_failure")
    direction = (action.get("args") or {}).get("direction")
    if direction not in STEPS:
        raise ValueError("drive needs a direction of north, east, south or west")
    dx, dy = STEPS[direction]
    x, y = state["courier"][0] + dx, state["courier"][1] + dy
    if not (0 <= x < SIZE and 0 <= y < SIZE) or [x, y] in state["roadworks"]:
        return dict(state, reward=-5.0, outcome="task_failure")
    return dict(state, courier=[x, y], reward=-0.1, outcome=None)


def reward(state):
    return state["reward"]


def outcome(state):
    return state["outcome"]
