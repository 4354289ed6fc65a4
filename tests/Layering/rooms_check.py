#!/usr/bin/env python3
"""The room rules of check_layers.py on a tiny tree: barred includes, the same room, listed sideways
includes, a listed line without its reason and one that no longer occurs."""
import os
import subprocess
import sys
import tempfile

README = """<!-- floors -->
| floor | folder | may include |
|---|---|---|
| modules | `Modules` | — |
<!-- /floors -->
<!-- rooms -->
| rule | room | may not include |
|---|---|---|
| host | `Modules/Host` | `Modules/Services` |
| services | `Modules/Services/*` | `Modules/Services/*` |
<!-- /rooms -->
<!-- sideways -->
| file | include | reason |
|---|---|---|
| `Modules/Services/A/a.cpp` | `Modules/Services/B/b.h` | listed |
| `Modules/Services/A/gone.cpp` | `Modules/Services/B/b.h` | stale |
| `Modules/Services/B/b.cpp` | `Modules/Services/A/a.h` | |
<!-- /sideways -->
"""

FILES = {
    "Modules/Host/h.cpp": ["Modules/Services/A/a.h", "Modules/Host/h.h"],
    "Modules/Services/A/a.cpp": ["Modules/Services/B/b.h", "Modules/Services/A/a.h", "Modules/Host/h.h"],
    "Modules/Services/B/b.cpp": ["Modules/Services/A/a.h"],
    "Modules/Services/B/c.cpp": ["Modules/Services/A/a.h"],
}

EXPECTED = {
    "README.md sideways table: `Modules/Services/B/b.cpp Modules/Services/A/a.h` gives no reason",
    'Engine/Modules/Host/h.cpp:1: includes "Modules/Services/A/a.h": '
    "room `Modules/Host` may not include room `Modules/Services`",
    'Engine/Modules/Services/B/c.cpp:1: includes "Modules/Services/A/a.h": '
    "room `Modules/Services/B` may not include room `Modules/Services/A`",
    "README.md sideways table: `Modules/Services/A/gone.cpp Modules/Services/B/b.h` no longer occurs; remove it",
}


def main():
    checker = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_layers.py")
    with tempfile.TemporaryDirectory() as root:
        with open(os.path.join(root, "README.md"), "w", encoding="utf-8") as f:
            f.write(README)
        for path, includes in FILES.items():
            full = os.path.join(root, "Engine", path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.writelines(f'#include "{include}"\n' for include in includes)
        run = subprocess.run([sys.executable, checker, root], capture_output=True, text=True)
    found = {line for line in run.stdout.splitlines() if "exception(s) remain" not in line}
    if run.returncode != 1 or found != EXPECTED:
        print(f"exit {run.returncode}; missing: {sorted(EXPECTED - found)}; unexpected: {sorted(found - EXPECTED)}")
        print(run.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
