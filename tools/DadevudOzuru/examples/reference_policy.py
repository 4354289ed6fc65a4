"""Dispatch's reference controller: the shortest open route (breadth-first), then deliver."""
from collections import deque

MOVES = (("north", 0, 1), ("east", 1, 0), ("south", 0, -1), ("west", -1, 0))


def act(observation):
    start, goal = tuple(observation["courier"]), tuple(observation["customer"])
    if start == goal:
        return {"action": "deliver", "args": {}}
    closed = {tuple(c) for c in observation["roadworks"]}
    size = observation["grid"]
    first = {start: None}
    queue = deque([start])
    while queue:
        here = queue.popleft()
        for name, dx, dy in MOVES:
            nxt = (here[0] + dx, here[1] + dy)
            if 0 <= nxt[0] < size and 0 <= nxt[1] < size and nxt not in closed and nxt not in first:
                first[nxt] = first[here] or name
                if nxt == goal:
                    return {"action": "drive", "args": {"direction": first[nxt]}}
                queue.append(nxt)
    return {"action": "deliver", "args": {}}
