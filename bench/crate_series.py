#!/usr/bin/env python3
"""Writes the crate-series scenes: the sample's Main.sscene with its crate copied N times on a grid over the
ground, for N in 100, 300, 1,000, 3,000 and 10,000 (or the counts given).

    bench/crate_series.py OUT_FOLDER [--sample samples/SampleProject] [--counts 100,300,...]

OUT_FOLDER becomes a copy of the sample project with its built game modules (build the project first) and
Scenes/Crates<N>.sscene written into it: a copy, as the project refuses links that lead outside it. So
`SolvarinDemo render OUT_FOLDER Scenes/Crates1000.sscene --size 640x360 ...` renders one.
Write it under build/ (for example build/crates): the scenes are generated, never committed.

The grid is square and covers the sample's 20 x 20 m ground (spacing 20 m / ceil(sqrt(N)), so from about 400
crates on the 1 m crates touch and then overlap), with the sample's camera, sun and settings; the platform
and the two crates go. Every crate keeps the sample crate's mesh renderer and material, so the renderer sees
N identical draws.
"""
import argparse
import copy
import json
import math
import os
import shutil
import sys

DEFAULT_COUNTS = (100, 300, 1000, 3000, 10000)
GROUND_SIDE = 20.0


def crate_scene(sample_scene, count):
    scene = copy.deepcopy(sample_scene)
    entities = scene["entities"]
    crate = next(e for e in entities if e["name"] == "Crate")
    ground = next(e for e in entities if e["name"] == "Ground")
    # Crates, the platform and the World parent go; the copies hang at the root.
    kept = [e for e in entities if ("MeshRenderer" not in e["components"] or e is ground) and e["name"] != "World"]
    side = math.ceil(math.sqrt(count))
    spacing = GROUND_SIDE / side
    g = ground["components"]["Transform"]["position"]
    crates = []
    for i in range(count):
        row, column = divmod(i, side)
        copy_ = copy.deepcopy(crate)
        copy_.pop("parent", None)
        copy_["name"] = "Crate" if i == 0 else f"Crate ({i})"
        copy_["uuid"] = f"c{count:05d}{i:010x}"
        copy_["components"]["Transform"]["position"] = [
            g[0] - GROUND_SIDE / 2 + spacing * (column + 0.5), g[1] + 0.5, g[2] - GROUND_SIDE / 2 + spacing * (row + 0.5)]
        crates.append(copy_)
    scene["entities"] = kept + crates
    scene["name"] = f"Crates{count}"
    return scene


def write_atomic(path, text):
    temporary = path + ".tmp"
    with open(temporary, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(temporary, path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("out")
    parser.add_argument("--sample", default=os.path.join(os.path.dirname(__file__), "..", "samples", "SampleProject"))
    parser.add_argument("--counts", default=",".join(str(c) for c in DEFAULT_COUNTS))
    args = parser.parse_args()
    try:
        counts = [int(c) for c in args.counts.split(",")]
    except ValueError:
        sys.exit(f"crate_series: --counts takes whole numbers, not {args.counts}")
    if any(c < 1 or c > 100000 for c in counts):
        sys.exit("crate_series: counts run from 1 to 100000")
    with open(os.path.join(args.sample, "Scenes", "Main.sscene"), encoding="utf-8") as f:
        sample_scene = json.load(f)
    assets = os.path.join(args.out, "Assets")
    if os.path.islink(assets):
        os.remove(assets)  # left by an older run, which linked the sample's folder
    shutil.copytree(args.sample, args.out, dirs_exist_ok=True, ignore=shutil.ignore_patterns("*.tmp"))
    for count in counts:
        path = os.path.join(args.out, "Scenes", f"Crates{count}.sscene")
        write_atomic(path, json.dumps(crate_scene(sample_scene, count), indent=1))
        print(f"wrote {path}")


if __name__ == "__main__":
    main()
