#!/usr/bin/env python3
"""Fails when an example command of the README would not run as written on a fresh clone after scripts/run:
every relative path it names must exist in the checkout (or in a project folder named before it), or lie
in a folder that exists there or under build/ (which scripts/build makes), as some programs do not make the folder of
the file they write. A folder that a `cp` line copies a checkout folder to stands for that folder."""
import pathlib
import re
import shlex
import sys

HERE = pathlib.Path(__file__).resolve().parent
# Names the programs are started by, and environment assignments in front of them.
PROGRAM = re.compile(r"^(build/bin/|scripts/)")
ASSIGNMENT = re.compile(r"^[A-Z_][A-Z0-9_]*=")


def commands(readme):
    """The command lines of the README's sh blocks, continuations joined and trailing comments dropped."""
    out = []
    for block in re.findall(r"```sh\n(.*?)```", readme, re.S):
        for line in block.replace("\\\n", " ").splitlines():
            line = line.split(" #", 1)[0].strip()
            if line:
                out.append(line)
    return out


def problems(root, line, copies):
    """What the command line names that a fresh clone lacks; `copies` maps each folder an earlier `cp` made
    (under build/) to the checkout folder it copies, and gains this line's copy."""
    words = shlex.split(line)
    while words and ASSIGNMENT.match(words[0]):
        words.pop(0)
    if len(words) >= 3 and words[0] == "cp":
        copies[words[-1]] = copies.get(words[-2], words[-2])
        return []
    if not words or not PROGRAM.match(words[0]):
        return []
    found = []
    # A path may be relative to a project folder named before it.
    bases = [root]
    for word in words[1:]:
        if word.startswith("-") or "/" not in word and "." not in word:
            continue
        path = pathlib.PurePosixPath(word)
        if path.is_absolute() or not re.search(r"[A-Za-z]", word) or re.fullmatch(r"[0-9.x-]+", word):
            continue
        if word in copies:
            bases.append(root / copies[word])
            continue
        if any((base / path).exists() for base in bases) or path.parts[0] == "build":
            if (root / path).is_dir():
                bases.append(root / path)
            continue
        if str(path.parent) != "." and not any((base / path.parent).is_dir() for base in bases):
            found.append(f"{word}: its folder {path.parent} is not in a fresh clone")
    return found


def main():
    root = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else HERE.parents[1]
    lines = commands((root / "README.md").read_text(encoding="utf-8"))
    if not lines:
        print("readme_examples_check: the README has no example commands")
        return 1
    copies = {}
    failures = [f"{line}\n    {problem}" for line in lines for problem in problems(root, line, copies)]
    for failure in failures:
        print("README.md:", failure)
    if failures:
        return 1
    print(f"readme_examples_check: {len(lines)} commands, every path they name is there")
    return 0


if __name__ == "__main__":
    sys.exit(main())
