"""Dispatch's shortcut controller: straight east or west first, then north or south, ignoring roadworks."""


def act(observation):
    (x, y), (gx, gy) = observation["courier"], observation["customer"]
    if x != gx:
        return {"action": "drive", "args": {"direction": "east" if gx > x else "west"}}
    if y != gy:
        return {"action": "drive", "args": {"direction": "north" if gy > y else "south"}}
    return {"action": "deliver", "args": {}}
