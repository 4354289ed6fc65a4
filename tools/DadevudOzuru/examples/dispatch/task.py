"""Dispatch: a courier on a 5 by 5 street grid delivers one parcel. The seed places the depot, the customer
and three closed corners (roadworks) so that an open route always exists. North is +y, east is +x."""
import random

SIZE = 5
CELL = 20
STEPS = {"north": (0, 1), "east": (1, 0), "south": (0, -1), "west": (-1, 0)}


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


def reset(seed):
    rng = random.Random(seed)
    corners = [(x, y) for x in range(SIZE) for y in range(SIZE)]
    while True:
        depot, customer, *closed = rng.sample(corners, 5)
        if abs(depot[0] - customer[0]) + abs(depot[1] - customer[1]) >= 3 and _route_exists(depot, customer, set(closed)):
            break
    return {"courier": list(depot), "customer": list(customer), "roadworks": sorted(list(c) for c in closed),
            "steps": 0, "reward": 0.0, "outcome": None}


def observation(state):
    return {"courier": state["courier"], "customer": state["customer"], "roadworks": state["roadworks"],
            "grid": SIZE, "steps": state["steps"]}


def step(state, action):
    if not isinstance(action, dict) or action.get("action") not in ("drive", "deliver", "wait"):
        raise ValueError("Dispatch knows only drive, deliver and wait")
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


def image(state):
    """The camera frame: the grid seen from above, north up. Grey streets, orange roadworks, a green customer
    and the blue courier inside its block."""
    side = SIZE * CELL
    colours = {tuple(c): (230, 120, 30) for c in state["roadworks"]}
    colours[tuple(state["customer"])] = (40, 170, 70)
    pixels = bytearray()
    for row in range(side):
        y = SIZE - 1 - row // CELL
        for column in range(side):
            x, inner = column // CELL, (row % CELL, column % CELL)
            colour = colours.get((x, y), (200, 200, 200))
            if min(inner) == 0:
                colour = (90, 90, 90)
            elif [x, y] == state["courier"] and all(5 <= v < CELL - 5 for v in inner):
                colour = (40, 80, 220)
            pixels += bytes(colour)
    return side, side, bytes(pixels)
