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
    and the blue courier inside its block; dark lines between the blocks."""
    line, street, courier = bytes((90, 90, 90)), bytes((200, 200, 200)), bytes((40, 80, 220))
    colours = {tuple(c): bytes((230, 120, 30)) for c in state["roadworks"]}
    colours[tuple(state["customer"])] = bytes((40, 170, 70))
    rows = []
    for y in reversed(range(SIZE)):
        plain = b"".join(line + colours.get((x, y), street) * (CELL - 1) for x in range(SIZE))
        marked = b"".join(line + colours.get((x, y), street) * 4 + courier * (CELL - 10) + colours.get((x, y), street) * 5
                          if [x, y] == state["courier"] else line + colours.get((x, y), street) * (CELL - 1)
                          for x in range(SIZE))
        rows += [line * (SIZE * CELL)] + [marked if 5 <= r < CELL - 5 else plain for r in range(1, CELL)]
    return SIZE * CELL, SIZE * CELL, b"".join(rows)
