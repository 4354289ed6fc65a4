#!/usr/bin/env python3
"""The project scripts read Project.sproj as the engine does: a file with NaN, Infinity, a number past a double's
range or a lone surrogate escape is refused by the engine ("not a project file") and by `game_modules.py`
(enable-gameplay, enable-spatial, build) and `build_game.py` alike, with the engine's reason and nothing copied,
built, packaged or rewritten; one UTF-8 byte-order mark in front is taken by both. Where a refused value and the
depth limit meet, the one the engine's parser reaches first gives the reason. With the player given, each file
is also read by the engine itself (`SolvarinPlayer --resave-scene`), which must give the same verdict.

usage: project_file_reader_check.py <scripts folder> [<SolvarinPlayer>]
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Support"))
from folder_snapshot import snapshot  # noqa: E402
from project_scripts import Scripts  # noqa: E402

BOM = b"\xef\xbb\xbf"
REFUSED = "not a project file"
DEEP = "the document nests deeper than 512 levels"
# name, the file's bytes, the engine's reason for refusing it (None: it opens)
CASES = [
    ("NaN", b'{"name": "NaN", "speed": NaN}', REFUSED),
    ("-Infinity", b'{"name": "Cold", "low": -Infinity}', REFUSED),
    ("1e400", b'{"name": "Far", "far": 1e400}', REFUSED),
    ("an integer of 400 digits", b'{"name": "Long", "n": ' + b"9" * 400 + b"}", REFUSED),
    ("a lone surrogate escape", b'{"name": "Half \\ud800"}', REFUSED),
    ("two byte-order marks", BOM + BOM + b'{"name": "Twice"}', REFUSED),
    ("a byte-order mark", BOM + b'{"name": "Marked"}', None),
    ("1e-400 and an integer of 30 digits", b'{"name": "Small", "tiny": 1e-400, "n": ' + b"9" * 30 + b"}", None),
    ("a surrogate pair", b'{"name": "Pair \\ud83d\\ude00"}', None),
    ("512 levels", b'{"name": "Deep", "a": ' + b"[" * 511 + b"]" * 511 + b"}", None),
    # The engine's parser stops at whichever it meets first: the bracket one level past the limit (here after a
    # comma) or the value it cannot take.
    ("NaN one level past the depth limit", b'{"name": "Deep", "a": ' + b"[" * 511 + b"1, [NaN", DEEP),
    ("NaN at the depth limit", b'{"name": "Deep", "a": ' + b"[" * 511 + b"1, NaN", REFUSED),
    ("NaN before the depth limit", b'{"name": "Deep", "n": NaN, "a": ' + b"[" * 600, REFUSED),
    # Brackets in a string nest nothing.
    ("600 brackets in a string, then NaN one level past the limit",
     b'{"name": "' + b"[" * 600 + b'", "a": ' + b"[" * 511 + b"1, [NaN", DEEP),
]


def engine_reason(player, work, content):
    """What the engine says of `content` as a project file: None when it reads it, else its reason."""
    folder = tempfile.mkdtemp(dir=work, prefix="engine-")
    project = os.path.join(folder, "Project.sproj")
    with open(project, "wb") as f:
        f.write(content)
    scene = os.path.join(folder, "Empty.sscene")
    with open(scene, "w") as f:
        f.write("{}")
    r = subprocess.run([player, "--resave-scene", project, scene, os.path.join(folder, "Out.sscene")],
                       capture_output=True, text=True, timeout=300,
                       env=dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_CONFIG_HOME=work, XDG_DATA_HOME=work))
    if r.returncode == 0:
        return None
    # A file that opens names the game modules it lists, which are not built here.
    failed = "Failed to resave scene: "
    refused = f"{failed}cannot open {project}: "
    for line in r.stderr.splitlines():
        if line.startswith(refused):
            return line[len(refused):]
        if line.startswith(failed + "cannot load game module "):
            return None
    return f"exit {r.returncode}: {r.stderr[-300:]!r}"


def main() -> int:
    player = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else None
    failures = []
    with tempfile.TemporaryDirectory() as work:
        scripts = Scripts(sys.argv[1], work)
        for index, (name, content, reason) in enumerate(CASES):
            if player:
                said = engine_reason(player, work, content)
                if said != reason:
                    failures.append(f"{name}: the engine says {said!r}, the check expects {reason!r}")
            commands = [("game_modules.py", "enable-gameplay"), ("game_modules.py", "enable-spatial"),
                        ("game_modules.py", "build"), ("build_game.py", None)]
            for script, command in commands:
                label = f"{script} {command or 'package'} on {name}"
                folder, path = scripts.project(f"{index}-{command or 'package'}", content)
                before = snapshot(folder)
                arguments = [command, folder] if command else [path, "--configuration", "Debug"]
                r = scripts.run(script, *arguments)
                if reason:
                    line = f"{script[:-3]}: cannot read {path}: {reason}"
                    if r.returncode != 1 or r.stderr.splitlines() != [line]:
                        failures.append(f"{label}: exit {r.returncode}, {r.stderr[-400:]!r}, wanted {line!r}")
                    if snapshot(folder) != before:
                        failures.append(f"{label}: the project folder changed")
                    continue
                if r.returncode != 0:
                    failures.append(f"{label}: exit {r.returncode}, {r.stderr[-400:]!r}")
                    continue
                # What a script writes, the engine reads again.
                with open(path, "rb") as f:
                    written = f.read()
                if written != content:
                    if player and engine_reason(player, work, written) is not None:
                        failures.append(f"{label}: the engine refuses the file written: {written[:200]!r}")
                    if json.loads(written).get("name") != json.loads(content.decode("utf-8-sig"))["name"]:
                        failures.append(f"{label}: the name changed: {written[:200]!r}")
                shutil.rmtree(folder)
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
