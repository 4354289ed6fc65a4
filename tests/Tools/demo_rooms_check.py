#!/usr/bin/env python3
"""Portal visibility seen from the demo's render command: the rooms fixture with its doorway open and closed.

Usage: demo_rooms_check.py <SolvarinDemo> <rooms project folder>
"""
import json
import os
import re
import sys
import tempfile

import democheck

FRAME = re.compile(r"^frame \d+ .* triangles=(\d+) .* cells=(\d+)/(\d+) hidden=(\d+)(?: \w+=\S+)*$")


def back_room_renderers(project, scene):
    """Names of the mesh entities standing wholly in the back room (z below the dividing wall)."""
    with open(os.path.join(project, scene)) as f:
        document = json.load(f)
    return [e["name"] for e in document["entities"]
            if "MeshRenderer" in e["components"] and e["components"]["Transform"]["position"][2] < -0.5]


def render(demo, project, scene, out, extra=(), env=None):
    result = democheck.run([demo, "render", project, scene, "--size", "160x90", "--frames", "2", "--out", out,
                            *extra], timeout=300, env=env)
    if result.returncode != 0:
        sys.exit(f"{scene}: exit {result.returncode}\n{result.stdout}\n{result.stderr}")
    frames = [FRAME.match(line) for line in result.stdout.splitlines() if line.startswith("frame ")]
    if len(frames) != 2 or not all(frames):
        sys.exit(f"{scene}: frame lines without cells and hidden fields:\n{result.stdout}")
    triangles, visible, total, hidden = (int(g) for g in frames[-1].groups())
    reports = re.findall(r"\[GpuMemory\] snapshot=(\S+)", result.stdout + result.stderr)
    return (triangles, visible, total, hidden), reports


def main():
    demo, project = sys.argv[1], sys.argv[2]
    failures = democheck.Failures()
    check = failures.check

    with tempfile.TemporaryDirectory() as tmp:
        opened, _ = render(demo, project, "Scenes/Rooms.sscene", os.path.join(tmp, "open.png"))
        # The closed scene also asks for a GPU memory report, which carries the portal records.
        env = dict(os.environ, TMPDIR=tmp)
        closed, reports = render(demo, project, "Scenes/RoomsClosed.sscene", os.path.join(tmp, "closed.png"),
                                 ["--gpu-memory-report"], env)
        check(len(reports) == 1 and os.path.isfile(reports[0]), f"no GPU memory report: {reports}")
        if len(reports) == 1 and os.path.isfile(reports[0]):
            with open(reports[0]) as f:
                report = json.load(f)
            context, cells, portals = report.get("residency_context", {}), report.get("cells"), report.get("portals")
            check(context.get("portal_status") == "active", f"residency context: {context}")
            check(context.get("preload_follows_closed_portals") is True, f"residency context: {context}")
            check(isinstance(cells, list) and [c.get("name") for c in cells] == ["Front Room", "Back Room"],
                  f"cell records: {cells}")
            check(isinstance(portals, list) and len(portals) == 1
                  and portals[0].get("authored_open") is False and portals[0].get("resolved_open") is False,
                  f"portal records: {portals}")
            if isinstance(cells, list) and len(cells) == 2:
                back_cell = cells[1]
                check(back_cell.get("visible") is False and back_cell.get("resident") is True
                      and back_cell.get("resident_graph_distance") == 1,
                      f"the back room behind a closed door is preloaded, not visible: {back_cell}")
    back = back_room_renderers(project, "Scenes/RoomsClosed.sscene")
    check(len(back) >= 5, f"the fixture's back room has too few renderers: {back}")
    check(opened[1:3] == (2, 2), f"open doorway: cells {opened[1]}/{opened[2]}, expected 2/2")
    check(closed[1:3] == (1, 2), f"closed doorway: cells {closed[1]}/{closed[2]}, expected 1/2")
    check(closed[3] >= len(back), f"closed doorway hides {closed[3]}, fewer than the back room's {len(back)}")
    check(closed[3] > opened[3], f"closing the doorway hid nothing more: {opened[3]} then {closed[3]}")
    check(closed[0] < opened[0], f"closing the doorway drew no fewer triangles: {opened[0]} then {closed[0]}")
    if failures:
        sys.exit("\n".join(failures))
    print(f"open: triangles={opened[0]} hidden={opened[3]}; closed: triangles={closed[0]} hidden={closed[3]}")


if __name__ == "__main__":
    main()
