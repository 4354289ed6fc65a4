#!/usr/bin/env python3
"""The docs checks on a tiny tree of bad pages: each fault is reported with its page, line and reason, and
--update mends a drifted usage block."""
import os
import pathlib
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent

COMMANDS = """# Commands

<!-- usage: tool --help -->
```
usage: tool <old>
```

- Header: the first draft ends here.
  per refused entity), and the second draft goes on.

The items are listed disabled.

```sh
tool one
```sh
tool two
```
"""

README = """# Tiny

| folder | what |
|---|---|
| `Engine/` | the runtime: `Core`, `Rendering` (rooms: `GPU`, `Debug`) |

## What Solvarin does not do

- Nothing is heard.
"""


def run(*args):
    result = subprocess.run([sys.executable, *map(str, args)], capture_output=True, text=True, timeout=120)
    return result.returncode, result.stdout


def main():
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        root = pathlib.Path(folder)
        (root / "docs").mkdir()
        (root / "README.md").write_text(README)
        (root / "docs" / "commands.md").write_text(COMMANDS)
        for sub in ("Engine/Core", "Engine/Rendering/GPU", "Engine/Rendering/Water"):
            (root / sub).mkdir(parents=True)
            (root / sub / "A.cpp").write_text("")
        bin_folder = root / "bin"
        bin_folder.mkdir()
        tool = bin_folder / "tool"
        tool.write_text("#!/bin/sh\necho 'usage: tool <new>' >&2\nexit 2\n")
        tool.chmod(0o755)

        status, out = run(HERE / "docs_pages_check.py", root, bin_folder)
        expected = [
            "docs/commands.md:15: a fence with an info string inside the fence opened at line 13",
            "docs/commands.md:9: a sentence ends on line 8",
            "docs/commands.md:5: the usage block differs from what `tool --help` prints",
            "README.md:5: the layout names `Debug` in Engine/Rendering, which has no such folder",
            "README.md:5: the layout lists rooms of Engine/Rendering but not `Water`",
        ]
        if status != 1:
            failures.append(f"docs_pages_check exits {status} on bad pages")
        failures += [f"docs_pages_check does not say: {line}" for line in expected if line not in out]

        status, out = run(HERE / "retired_lines_check.py", root)
        if status != 1 or "docs/commands.md:11: says again a retired line: \"listed disabled\"" not in out:
            failures.append(f"retired_lines_check misses the retired phrase with its line: {out}")

        run(HERE / "docs_pages_check.py", root, bin_folder, "--update")
        if "usage: tool <new>" not in (root / "docs" / "commands.md").read_text():
            failures.append("--update does not rewrite the drifted usage block")
    for failure in failures:
        print(f"docs_checks_selftest: {failure}")
    if failures:
        return 1
    print("docs_checks_selftest: every planted fault reported with its page and line")
    return 0


if __name__ == "__main__":
    sys.exit(main())
