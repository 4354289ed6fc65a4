#!/usr/bin/env python3
"""Runs runtime_host_probe over a copy of the sample project: the replies of a short request list, a
captured PNG that is not one flat colour, and the runtime library's sv_runtime_ exports."""
import json
import shutil
import subprocess
import sys
import tempfile
import zlib
from pathlib import Path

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
    """Distinct RGBA pixels of an 8-bit RGBA PNG without interlacing (what stb writes)."""
    data = Path(path).read_bytes()
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        length = int.from_bytes(data[pos:pos + 4], "big")
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height = int.from_bytes(body[0:4], "big"), int.from_bytes(body[4:8], "big")
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride, prev, rows = width * 4, bytearray(width * 4), []
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = prev[i]
            c = prev[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return {row[i:i + 4] for row in rows for i in range(0, stride, 4)}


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
