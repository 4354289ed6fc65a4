#!/usr/bin/env python3
"""Fails on any `#include "X/..."` under Engine/ or Editor/ that the floor table allows not.

The table is the one in the README's development notes (between the
`<!-- floors -->` markers): each row names a floor's folders (the first names
the floor) and the floors it may include. A file belongs to the floor with the
longest folder that holds it. Exceptions still waiting to be removed are listed in exceptions.txt as
`file include` lines; that list may only shrink, so a listed line that no
longer occurs is an error too.
"""
import os
import re
import sys

root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
root = os.path.abspath(root)
here = os.path.dirname(os.path.abspath(__file__))


def read_table():
    text = open(os.path.join(root, "README.md"), encoding="utf-8").read()
    m = re.search(r"<!-- floors -->(.*?)<!-- /floors -->", text, re.S)
    if not m:
        sys.exit("README.md: no floor table between <!-- floors --> markers")
    table = {}
    for line in m.group(1).splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) < 3 or not cells[1].startswith("`"):
            continue
        folders = re.findall(r"`([^`]+)`", cells[1])
        allowed = {c.strip().strip("`") for c in cells[2].split(",") if c.strip() not in ("", "-", "—")}
        table[folders[0]] = allowed
        for folder in folders:
            FOLDERS[folder] = folders[0]
    return table


# Folder -> the floor (its first folder) it belongs to.
FOLDERS = {}


def floor_of(path, table):
    best = None
    for folder in FOLDERS:
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return FOLDERS[best] if best else None


def read_exceptions():
    path = os.path.join(here, "exceptions.txt")
    found = set()
    if os.path.exists(path):
        for line in open(path, encoding="utf-8"):
            line = line.split("#", 1)[0].strip()
            if line:
                found.add(tuple(line.split()))
    return found


def find_cycle(table):
    """A list of floors that leads back to its first one through the allowed includes, or None."""
    state = {}

    def visit(floor, path):
        state[floor] = "open"
        for other in sorted(table[floor]):
            if state.get(other) == "open":
                return path[path.index(other):] + [other]
            if other not in state:
                found = visit(other, path + [other])
                if found:
                    return found
        state[floor] = "done"
        return None

    for floor in sorted(table):
        if floor not in state:
            found = visit(floor, [floor])
            if found:
                return found
    return None


def main():
    table = read_table()
    for folder, allowed in table.items():
        for other in allowed:
            if other not in table:
                sys.exit(f"README.md floor table: `{folder}` may include `{other}`, which is no floor")
            if folder in table[other]:
                sys.exit(f"README.md floor table: `{folder}` and `{other}` include each other")
    cycle = find_cycle(table)
    if cycle:
        sys.exit("README.md floor table: the floors include each other in a circle: "
                 + " -> ".join(f"`{f}`" for f in cycle))
    exceptions = read_exceptions()
    used = set()
    problems = []
    include = re.compile(r'^\s*#\s*include\s+"([^"]+/[^"]+)"')
    editor = os.path.join(root, "Editor")
    editor_folders = {n for n in os.listdir(editor) if os.path.isdir(os.path.join(editor, n))} \
        if os.path.isdir(editor) else set()

    def resolve(target, in_editor):
        # Editor sources include their own folders by name ("Host/...") beside the engine's floors.
        first = target.split("/", 1)[0]
        return f"Editor/{target}" if in_editor and first in editor_folders else target

    for top in ("Engine", "Editor"):
        base = os.path.join(root, top)
        for dirpath, _, names in sorted(os.walk(base)):
            for name in sorted(names):
                if name.endswith((".h", ".cpp")):
                    check_file(os.path.join(dirpath, name), top, base, table, include, resolve, exceptions,
                               used, problems)
    for stale in sorted(exceptions - used):
        problems.append(f"tests/Layering/exceptions.txt: `{stale[0]} {stale[1]}` no longer occurs; remove it")
    for p in problems:
        print(p)
    print(f"{len(used)} listed exception(s) remain")
    return 1 if problems else 0


def check_file(full, top, base, table, include, resolve, exceptions, used, problems):
    in_editor = top == "Editor"
    rel = os.path.relpath(full, base)
    if in_editor:
        rel = f"Editor/{rel}"
    shown = rel if in_editor else f"Engine/{rel}"
    floor = floor_of(rel, table)
    if floor is None:
        problems.append(f"{shown}: lies in no floor of the README's table")
        return
    for number, line in enumerate(open(full, encoding="utf-8", errors="replace"), 1):
        m = include.match(line)
        if not m:
            continue
        target = floor_of(resolve(m.group(1), in_editor), table)
        if target is None or target == floor or target in table[floor]:
            continue
        key = (shown, m.group(1))
        if key in exceptions:
            used.add(key)
            continue
        problems.append(f"{shown}:{number}: includes \"{m.group(1)}\": "
                        f"floor `{floor}` may not include floor `{target}`")


if __name__ == "__main__":
    sys.exit(main())
