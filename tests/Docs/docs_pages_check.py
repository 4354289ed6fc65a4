#!/usr/bin/env python3
"""Fails when a page of the README or docs/ cannot be read as written.

  docs_pages_check.py <checkout> [<bin folder>] [--update]

Every page: code fences pair up (a fence with an info string where a fence should close is a fence left
open), and no prose line ends a sentence and goes on in lower case inside the same bullet or paragraph, the
shape two drafts spliced together leave; a long line that stands twice in one bullet is the same. The
README's layout table names only folders that exist, and every room of a folder whose rooms it lists; its
floor table names only folders that hold files. With a bin folder, every usage block marked
<!-- usage: PROGRAM ARGS... --> in docs/commands.md equals what that program prints for those arguments. Every
SOLVARIN_ variable the sources read (the engine's switch table, a literal getenv) has its row in the page's
environment table.
Each problem is one line: the page, the line and the reason. --update rewrites the marked usage blocks
from what the programs print before the check."""
import os
import pathlib
import re
import shlex
import subprocess
import sys

FENCE = re.compile(r"^\s*```(.*)$")
USAGE_MARK = re.compile(r"^<!-- usage: (.+) -->$")
# A sentence ends here: a full stop, question or exclamation mark, after a word that is no abbreviation.
SENTENCE_END = re.compile(r"(?<!\be\.g)(?<!\bi\.e)(?<!\betc)(?<!\bvs)[a-z)\]`\"'”][.!?]$")
STARTS_LOWER = re.compile(r"^[a-z]")
# Names written in lower case even where a sentence starts.
LOWER_NAMES = {"llvmpipe"}
# Backquoted names in the layout rows that are no folder: programs and classes the rows mention.
NOT_FOLDERS = {"SolvarinEngine", "EditorState"}
# Folders of sources whose rooms the layout row need not list one by one.
SOURCE_SUFFIXES = (".cpp", ".h", ".c", ".glsl", ".py")


def pages(root):
    return [root / "README.md"] + sorted((root / "docs").glob("*.md"))


def fence_problems(name, lines):
    out, open_at = [], None
    for number, line in enumerate(lines, 1):
        match = FENCE.match(line)
        if not match:
            continue
        if open_at is None:
            open_at = number
        elif match.group(1).strip():
            out.append(f"{name}:{number}: a fence with an info string inside the fence opened at line {open_at}"
                       " (the fence before it is left open)")
            open_at = number
        else:
            open_at = None
    if open_at is not None:
        out.append(f"{name}:{open_at}: a code fence that never closes")
    return out


def prose_blocks(lines):
    """Runs of prose lines (outside fences, tables and headings) that read as one bullet or paragraph:
    lists of (line number, text)."""
    blocks, current, in_fence = [], [], False
    for number, line in enumerate(lines, 1):
        if FENCE.match(line):
            in_fence = not in_fence
            current = []
            continue
        stripped = line.strip()
        if in_fence or not stripped or stripped.startswith(("|", "#", "<!--")):
            current = []
            continue
        if re.match(r"^\s*([-*]|\d+\.)\s", line):
            current = [(number, stripped)]
            blocks.append(current)
        elif current:
            current.append((number, stripped))
        else:
            current = [(number, stripped)]
            blocks.append(current)
    return blocks


def splice_problems(name, lines):
    out = []
    for block in prose_blocks(lines):
        for (number, text), (next_number, next_text) in zip(block, block[1:]):
            if (SENTENCE_END.search(text) and STARTS_LOWER.match(next_text)
                    and next_text.split()[0] not in LOWER_NAMES):
                out.append(f"{name}:{next_number}: a sentence ends on line {number} and this line goes on in "
                           f"lower case (two drafts spliced?): \"{next_text[:60]}\"")
        seen = {}
        for number, text in block:
            if len(text) >= 40 and text in seen:
                out.append(f"{name}:{number}: this line stands already at line {seen[text]} of the same "
                           f"paragraph (two drafts stacked?): \"{text[:60]}\"")
            seen.setdefault(text, number)
    return out


def holds_sources(folder):
    return any(f.suffix in SOURCE_SUFFIXES for f in folder.iterdir() if f.is_file())


def top_level_names(row):
    """The folders a layout row names at its top level, each with the backquoted names of the parenthesis
    that follows it (nested parentheses included)."""
    out, depth, i = [], 0, 0
    while i < len(row):
        c = row[i]
        if c == "`":
            end = row.index("`", i + 1)
            if depth == 0:
                out.append([row[i + 1:end], []])
            elif out:
                out[-1][1].append(row[i + 1:end])
            i = end + 1
            continue
        depth += c == "("
        depth -= c == ")"
        i += 1
    return out


def room_problems(root, number, folder, inside):
    """A folder the row names exists; where its parenthesis names rooms, they exist under it, and every room
    of it that holds files is named."""
    label = folder.relative_to(root)
    if folder.name in NOT_FOLDERS:
        return []
    if not folder.is_dir():
        return [f"README.md:{number}: the layout names `{folder.name}`, which is no folder ({label})"]
    out = []
    below = {p.relative_to(folder).as_posix() for p in folder.rglob("*") if p.is_dir()}
    below |= {p.rsplit("/", 1)[-1] for p in below}
    rooms = [name for name in inside if name not in NOT_FOLDERS]
    for name in rooms:
        if name not in below:
            out.append(f"README.md:{number}: the layout names `{name}` in {label}, which has no such folder")
    if rooms:
        for room in sorted(p for p in folder.iterdir() if p.is_dir()):
            if room.name not in rooms and any(p.is_file() for p in room.rglob("*")):
                out.append(f"README.md:{number}: the layout lists rooms of {label} but not `{room.name}`")
    return out


def layout_problems(root, text):
    out = []
    lines = text.splitlines()
    for number, line in enumerate(lines, 1):
        match = re.match(r"^\| `(Engine|Editor)/` \| (.*) \|$", line)
        if not match:
            continue
        base = root / match.group(1)
        for folder, inside in top_level_names(match.group(2)):
            out += room_problems(root, number, base / folder, inside)
    in_floors = False
    for number, line in enumerate(lines, 1):
        if line.strip() == "<!-- floors -->":
            in_floors = True
        elif line.strip() == "<!-- /floors -->":
            in_floors = False
        elif in_floors and line.startswith("|") and not line.startswith("|---"):
            cells = line.split("|")
            if len(cells) < 4:
                continue
            for folder in re.findall(r"`([^`]+)`", cells[2]):
                path = root / ("Editor" if folder.startswith("Editor/") else "Engine") / folder.removeprefix(
                    "Editor/")
                if not path.is_dir() or not any(p.is_file() for p in path.rglob("*")):
                    out.append(f"README.md:{number}: the floor table names `{folder}`, which holds no files")
    return out


def usage_problems(root, bin_folder, lines, update=False):
    """The marked usage blocks that differ from what their programs print; with update, the blocks are
    rewritten in place (lines is changed) and nothing is reported."""
    out = []
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    for number, line in enumerate(lines, 1):
        match = USAGE_MARK.match(line.strip())
        if not match:
            continue
        words = shlex.split(match.group(1))
        if number >= len(lines) or not FENCE.match(lines[number]):
            out.append(f"docs/commands.md:{number}: a usage mark not followed by a code fence")
            continue
        end = number + 1
        while end < len(lines) and not FENCE.match(lines[end]):
            end += 1
        block = [l.rstrip() for l in lines[number + 1:end]]
        program = pathlib.Path(bin_folder) / words[0]
        if not program.exists():
            out.append(f"docs/commands.md:{number}: the usage block names {words[0]}, which is not in {bin_folder}")
            continue
        result = subprocess.run([str(program)] + words[1:], capture_output=True, text=True, env=env, cwd=root,
                                timeout=120)
        printed = [l.rstrip() for l in (result.stdout + result.stderr).splitlines() if not l.startswith("qt.")]
        while printed and not printed[-1]:
            printed.pop()
        if block != printed and update:
            lines[number + 1:end] = printed
            return usage_problems(root, bin_folder, lines, update)
        if block != printed:
            first = next((i for i, (a, b) in enumerate(zip(block, printed)) if a != b), min(len(block), len(printed)))
            want = printed[first] if first < len(printed) else "(nothing more)"
            have = block[first] if first < len(block) else "(nothing more)"
            out.append(f"docs/commands.md:{number + 2 + first}: the usage block differs from what "
                       f"`{' '.join(words)}` prints: the page has \"{have[:70]}\", the program \"{want[:70]}\"")
    return out


# The variables the programs read: the engine's switch table and every literal getenv of the sources.
SWITCH_ROW = re.compile(r'\{"(SOLVARIN_[A-Z0-9_]+)", &EnvironmentSwitches::')
GETENV = re.compile(r'(?:getenv|qEnvironmentVariable\w*|Variable\s*=)\s*\(?\s*"(SOLVARIN_[A-Z0-9_]+)"')
SOURCE_FOLDERS = ("Engine", "Editor", "Player", "Tools", "Spatial")


def environment_problems(root, lines):
    """Every variable the sources read has its row in the environment table of docs/commands.md."""
    start = next((i for i, line in enumerate(lines) if line.strip() == "## Environment variables"), None)
    if start is None:
        return ["docs/commands.md: no \"## Environment variables\" section"]
    table = []
    for line in lines[start + 1:]:
        if line.startswith("## "):
            break
        if line.startswith("| `"):
            table.append(line.split(" | ")[0])
    named = set(re.findall(r"SOLVARIN_[A-Z0-9_]+", "\n".join(table)))
    read = {}
    for folder in SOURCE_FOLDERS:
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".cpp", ".h") or not path.is_file():
                continue
            text = path.read_text(encoding="utf-8", errors="replace")
            for match in list(SWITCH_ROW.finditer(text)) + list(GETENV.finditer(text)):
                read.setdefault(match.group(1), path.relative_to(root))
    return [f"docs/commands.md:{start + 1}: the environment table has no row for {name}, which {where} reads"
            for name, where in sorted(read.items()) if name not in named]


def main():
    args = [a for a in sys.argv[1:] if a != "--update"]
    root = pathlib.Path(args[0]).resolve() if args else pathlib.Path(__file__).resolve().parents[2]
    bin_folder = str(pathlib.Path(args[1]).resolve()) if len(args) > 1 else None
    if "--update" in sys.argv:
        # Rewrites the marked usage blocks of docs/commands.md from what the programs print.
        page = root / "docs" / "commands.md"
        lines = page.read_text(encoding="utf-8").splitlines()
        usage_problems(root, bin_folder, lines, update=True)
        page.write_text("\n".join(lines) + "\n", encoding="utf-8")
    found = []
    for page in pages(root):
        name = str(page.relative_to(root))
        lines = page.read_text(encoding="utf-8").splitlines()
        found += fence_problems(name, lines)
        found += splice_problems(name, lines)
        if name == "README.md":
            found += layout_problems(root, "\n".join(lines))
        if name == "docs/commands.md":
            found += environment_problems(root, lines)
        if name == "docs/commands.md" and bin_folder:
            found += usage_problems(root, bin_folder, lines)
    for line in found:
        print(line)
    if found:
        print(f"docs_pages_check: {len(found)} problems")
        return 1
    print(f"docs_pages_check: {len(pages(root))} pages read, no problem")
    return 0


if __name__ == "__main__":
    sys.exit(main())
