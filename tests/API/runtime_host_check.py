#!/usr/bin/env python3
"""Runs runtime_host_probe over a copy of the sample project: the replies of a short request list, a
captured PNG that is not one flat colour, and the runtime library's sv_runtime_ exports."""
import json
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "Support"))
from png_rgba import read_png_rgba  # noqa: E402

EXPORTS = {
    "sv_runtime_create", "sv_runtime_create_headless", "sv_runtime_destroy", "sv_runtime_last_error",
    "sv_runtime_tick", "sv_runtime_surface", "sv_runtime_key", "sv_runtime_mouse", "sv_runtime_pointer",
    "sv_runtime_text", "sv_runtime_request", "sv_runtime_capture_camera", "sv_runtime_last_camera_timing",
}
REQUESTS = [
    {"op": "project.open", "path": "."},
    {"op": "scene.load", "path": "Scenes/Main.sscene"},
    {"op": "entity.create", "kind": "cube", "name": "Probe"},
    {"op": "state"},
    {"op": "history.undo"},
    {"op": "scene.save", "path": "../x.sscene"},
]
CAMERA = "8ab31bd8d3e50702"


def png_pixels(path):
    """Distinct RGBA pixels of the PNG the probe writes."""
    stride = 4
    _, _, rows = read_png_rgba(path)
    return {row[i:i + stride] for row in rows for i in range(0, len(row), stride)}


def main():
    probe, library, metallib, sample = sys.argv[1:5]
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        project = Path(tmp) / "SampleProject"
        shutil.copytree(sample, project, symlinks=True)
        requests = Path(tmp) / "requests.jsonl"
        requests.write_text("\n".join(json.dumps(r) for r in REQUESTS) + "\n")
        out = Path(tmp) / "cam.png"
        run = subprocess.run([probe, library, metallib, str(project), str(requests), "--capture", CAMERA,
                              "256x144", str(out)], capture_output=True, text=True, timeout=600)
        if run.returncode != 0:
            sys.exit(f"probe exited {run.returncode}: {run.stderr[-2000:]}")
        lines = run.stdout.splitlines()
        replies = [json.loads(line) for line in lines[:len(REQUESTS)]]
        opened = replies[0].get("data", {})
        if not replies[0].get("ok") or "Scenes/Main.sscene" not in opened.get("scenes", []):
            failures.append(f"project.open: {lines[0][:300]}")
        if lines[1] != '{"data":{},"ok":true}':
            failures.append(f"scene.load: {lines[1]}")
        entity = replies[2].get("data", {}).get("entity", "")
        if len(entity) != 16:
            failures.append(f"entity.create: {lines[2]}")
        if '"dirty":true' not in lines[3] or '"undo":true' not in lines[3]:
            failures.append(f"state: {lines[3]}")
        if lines[4] != '{"data":{"changed":true},"ok":true}':
            failures.append(f"history.undo: {lines[4]}")
        if lines[5] != '{"error":"Scene path escapes the project","ok":false}':
            failures.append(f"scene.save: {lines[5]}")
        rest = lines[len(REQUESTS):]
        if len(rest) != 2 or not rest[0].startswith("timing render ") or rest[1] != "tick 3":
            failures.append(f"tail: {rest}")
        if len(png_pixels(out)) < 2:
            failures.append("the captured PNG is one flat colour")
        if (Path(tmp) / "x.sscene").exists():
            failures.append("a scene was written outside the project")
    nm = subprocess.run(["nm", "-D", "--defined-only", library], capture_output=True, text=True, timeout=120)
    names = {line.split()[-1] for line in nm.stdout.splitlines() if line.split() and
             line.split()[-1].startswith("sv_runtime_")}
    if names != EXPORTS:
        failures.append(f"sv_runtime_ exports: missing {sorted(EXPORTS - names)}, extra {sorted(names - EXPORTS)}")
    if failures:
        sys.exit("\n".join(failures))
    print("runtime host probe: ok")


if __name__ == "__main__":
    main()
