#!/usr/bin/env python3
"""Fails on any `#include "X/..."` under Engine/ or Editor/ that the floor table allows not.

The table is the one in the README's development notes (between the
`<!-- floors -->` markers): each row names a floor's folders (the first names
the floor) and the floors it may include. A file belongs to the floor with the
longest folder that holds it. Exceptions still waiting to be removed are listed in exceptions.txt as
`file include` lines; that list may only shrink, so a listed line that no
longer occurs is an error too.

A second table (between `<!-- rooms -->` markers) names rooms inside a floor that
may not include each other: `| why | room | may not include |`. A folder ending
in `/*` stands for each of its sub-folders, and a room never counts as including
itself. The sideways includes that remain are listed in a third table (between
`<!-- sideways -->` markers) as `| file | include | reason |`; each needs its
reason, and a listed line that no longer occurs is an error.

The runtime UI's shared state header is internal: it, and every header beside it that includes it, may be
included only from `Engine/UI/Runtime` and from `tests/`.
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


def read_marked(name):
    """The rows of the README table between `<!-- name -->` markers, as lists of cells; [] without one."""
    text = open(os.path.join(root, "README.md"), encoding="utf-8").read()
    m = re.search(rf"<!-- {name} -->(.*?)<!-- /{name} -->", text, re.S)
    rows = []
    for line in (m.group(1).splitlines() if m else []):
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) >= 3 and cells[1].startswith("`"):
            rows.append(cells)
    return rows


def room_in(path, pattern):
    """The room of `pattern` (a folder, or a folder ending in `/*` for each of its sub-folders) that
    holds `path`, or None."""
    if pattern.endswith("/*"):
        base = pattern[:-2]
        if not path.startswith(base + "/"):
            return None
        rest = path[len(base) + 1:].split("/")
        return f"{base}/{rest[0]}" if len(rest) > 1 else None
    return pattern if path == pattern or path.startswith(pattern + "/") else None


def read_room_rules():
    rules = []
    for cells in read_marked("rooms"):
        rooms = re.findall(r"`([^`]+)`", cells[1])
        barred = re.findall(r"`([^`]+)`", cells[2])
        rules.extend((room, other) for room in rooms for other in barred)
    return rules


def read_sideways(problems):
    allowed = set()
    for cells in read_marked("sideways"):
        names = re.findall(r"`([^`]+)`", cells[0] + " " + cells[1])
        if len(names) != 2:
            problems.append(f"README.md sideways table: row `{cells[0]}` needs one file and one include")
            continue
        if not cells[2]:
            problems.append(f"README.md sideways table: `{names[0]} {names[1]}` gives no reason")
        allowed.add((names[0], names[1]))
    return allowed


def check_rooms(rel, target, rules, sideways, used, problems, shown, number):
    for room_pattern, barred_pattern in rules:
        room = room_in(rel, room_pattern)
        other = room_in(target, barred_pattern)
        if room is None or other is None or room == other:
            continue
        if (rel, target) in sideways:
            used.add((rel, target))
            continue
        problems.append(f"{shown}:{number}: includes \"{target}\": room `{room}` may not include room `{other}`")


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


# The runtime UI's internal state header and the folder that owns it.
INTERNAL_STATE = "UI/Runtime/RuntimeUIState.h"
INTERNAL_OWNER = "Engine/UI/Runtime"
# Top-level folders whose sources may not include it (tests/ may).
INTERNAL_OUTSIDERS = ("Engine", "Editor", "Player", "Spatial", "Tools", "bench")


def includes_of(full, include):
    return [(number, m.group(1)) for number, line in
            enumerate(open(full, encoding="utf-8", errors="replace"), 1) if (m := include.match(line))]


def check_internal_state(include, problems):
    """Every include of the internal state header, or of a header of its folder that includes it, from a file
    outside the folder that owns it."""
    owner = os.path.join(root, INTERNAL_OWNER)
    headers = {}
    for dirpath, _, names in os.walk(owner):
        for name in names:
            if name.endswith(".h"):
                full = os.path.join(dirpath, name)
                rel = "UI/Runtime/" + os.path.relpath(full, owner).replace(os.sep, "/")
                headers[rel] = {target for _, target in includes_of(full, include)}
    internal = {INTERNAL_STATE}
    grown = True
    while grown:
        grown = False
        for rel, targets in headers.items():
            if rel not in internal and targets & internal:
                internal.add(rel)
                grown = True
    for top in INTERNAL_OUTSIDERS:
        for dirpath, _, names in sorted(os.walk(os.path.join(root, top))):
            shown_dir = os.path.relpath(dirpath, root).replace(os.sep, "/")
            if shown_dir == INTERNAL_OWNER or shown_dir.startswith(INTERNAL_OWNER + "/"):
                continue
            for name in sorted(names):
                if not name.endswith((".h", ".cpp")):
                    continue
                for number, target in includes_of(os.path.join(dirpath, name), include):
                    if target in internal:
                        problems.append(f"{shown_dir}/{name}:{number}: includes \"{target}\", which is internal "
                                        f"to {INTERNAL_OWNER} (it holds or includes the runtime UI's shared "
                                        f"state); reach the UI through RuntimeUISystem.h")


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
    rules = read_room_rules()
    sideways = read_sideways(problems)
    sideways_used = set()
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
                               used, problems, rules, sideways, sideways_used)
    check_internal_state(include, problems)
    for stale in sorted(exceptions - used):
        problems.append(f"tests/Layering/exceptions.txt: `{stale[0]} {stale[1]}` no longer occurs; remove it")
    for stale in sorted(sideways - sideways_used):
        problems.append(f"README.md sideways table: `{stale[0]} {stale[1]}` no longer occurs; remove it")
    for p in problems:
        print(p)
    print(f"{len(used)} listed exception(s) remain")
    return 1 if problems else 0


def check_file(full, top, base, table, include, resolve, exceptions, used, problems, rules, sideways,
               sideways_used):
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
        check_rooms(rel, resolve(m.group(1), in_editor), rules, sideways, sideways_used, problems, shown, number)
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
