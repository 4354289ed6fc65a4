#!/usr/bin/env python3
"""The scripts that read or write Project.sproj keep to the engine's limits (16 MiB, 512 levels): `game_modules.py`
writes a file of exactly 16 MiB and refuses one byte more, `build_game.py` packages a file at the limit and refuses
one past it; an oversized, nested or NUL-laden file gets one line naming it, no traceback, and stays as it was.
`build` refuses a file that could not take the new module's entry before it builds: nothing is published into
Library/Modules.

usage: project_file_limits_check.py <scripts folder>
"""
import json
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Support"))
from project_scripts import Scripts  # noqa: E402

LIMIT = 16 << 20


def written_size(document):
    return len((json.dumps(document, indent=2, sort_keys=True) + "\n").encode())


def padded(document, size):
    """`document` with a "pad" member making its written form exactly `size` bytes."""
    document = dict(document, pad="")
    document["pad"] = "x" * (size - written_size(document))
    assert written_size(document) == size
    return document


def main() -> int:
    failures = []
    with tempfile.TemporaryDirectory() as work:
        # A cmake that "builds" the module Game, so `build` reaches its write without a compiler.
        scripts = Scripts(sys.argv[1], work)
        run, project = scripts.run, scripts.project

        def contents(path):
            with open(path, "rb") as f:
                return f.read()

        # What each writing command adds, so its written file is exactly the size wanted.
        base = {"name": "Limits"}
        adds = {
            "enable-gameplay": {"editorWorkspace": "game"},
            "enable-spatial": {"spatial": {"startupTask": "Tasks/ReachTarget.spatial.json"}},
            "build": {"gameModules": [{"id": "Game", "artifactManifest": "Library/Modules/Game.json"}]},
        }
        for command, added in adds.items():
            for size in (LIMIT, LIMIT + 1):
                name = f"{command} of {size} bytes"
                final = padded(dict(base, **added), size)
                folder, path = project(f"{command}-{size}", {k: v for k, v in final.items() if k not in added})
                before = contents(path)
                r = run("game_modules.py", command, folder)
                if size == LIMIT:
                    if r.returncode != 0 or os.path.getsize(path) != size or json.loads(contents(path)) != final:
                        failures.append(f"{name}: exit {r.returncode}, {os.path.getsize(path)} bytes, {r.stderr!r}")
                    continue
                line = f"game_modules: cannot write {path}: the file would be {size} bytes, above the limit of {LIMIT} bytes"
                if r.returncode != 1 or r.stderr.splitlines() != [line] or contents(path) != before:
                    failures.append(f"{name}: exit {r.returncode}, {r.stderr[-400:]!r}")
                if command == "enable-gameplay" and os.path.exists(os.path.join(folder, "Source", "GameLogic")):
                    failures.append(f"{name}: the module sources were copied")
                # Refused before the build: nothing is published into Library/Modules.
                if command == "build" and os.path.exists(os.path.join(folder, "Library", "Modules")):
                    failures.append(f"{name}: the module was built and published first")

        # build_game packages a file at the limit and refuses one past it, as the packaged player would.
        folder, path = project("Package", b'{"name": "Package"}' + b" " * (LIMIT - 19))
        r = run("build_game.py", path, "--configuration", "Debug")
        if r.returncode != 0 or not r.stdout.rstrip().endswith(os.path.join(folder, "Build", "Debug", "Package")):
            failures.append(f"build_game at the limit: exit {r.returncode}, {r.stdout[-300:]!r} {r.stderr[-300:]!r}")

        # Files no reader takes: one line naming the file, for the reading scripts alike.
        deep = "the document nests deeper than 512 levels"
        refused = [
            ("one byte past the limit", b'{"name": "Big"}' + b" " * (LIMIT + 1 - 15),
             f"the file is {LIMIT + 1} bytes, above the limit of {LIMIT} bytes"),
            ("17 MiB nested", b"[" * (17 << 20), f"the file is {17 << 20} bytes, above the limit of {LIMIT} bytes"),
            ("nested within the limit", b"[" * (1 << 20), deep),
            ("nested one level past the depth limit", b'{"a": ' + b"[" * 512 + b"]" * 512 + b"}", deep),
            ("a NUL and half an object after the text", b'{"name": "Half"}\0{"name": "Ha',
             "the document holds a NUL byte at byte 16"),
        ]
        for name, content, reason in refused:
            folder, path = project("Refused-" + name.replace(" ", "-"), content)
            for script, arguments, prefix in (
                    ("game_modules.py", ["enable-gameplay", folder], "game_modules"),
                    ("game_modules.py", ["build", folder], "game_modules"),
                    ("build_game.py", [path, "--configuration", "Debug"], "build_game")):
                r = run(script, *arguments)
                lines = r.stderr.splitlines()
                expected = f"{prefix}: cannot read {path}: "
                if (r.returncode != 1 or len(lines) != 1 or not lines[0].startswith(expected)
                        or (reason and lines[0] != expected + reason) or contents(path) != content
                        or os.path.exists(os.path.join(folder, "Build"))):
                    failures.append(f"{script} {arguments[0]} on {name}: exit {r.returncode}, {r.stderr[-400:]!r}")
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
