#!/usr/bin/env python3
"""Fails when the README or docs/linux.md says again what a retired line said."""
import pathlib
import re
import sys

HERE = pathlib.Path(__file__).resolve().parent
DOCUMENTS = ("README.md", "docs/linux.md")


def flatten(text):
    """Lower case with every run of white space (line ends included) as one space."""
    return re.sub(r"\s+", " ", text).strip().lower()


def phrases(path):
    lines = [line.strip() for line in path.read_text(encoding="utf-8").splitlines()]
    return [flatten(line) for line in lines if line and not line.startswith("#")]


def main():
    root = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else HERE.parents[1]
    retired = phrases(HERE / "retired_phrases.txt")
    if not retired:
        print("retired_lines_check: retired_phrases.txt lists no phrase")
        return 1
    # A phrase wrapped over two lines of a document must still be found.
    if "does not draw yet" not in flatten("The runtime UI does not\n  draw YET:"):
        print("retired_lines_check: wrapped phrases are not found")
        return 1
    found = 0
    for name in DOCUMENTS:
        text = flatten((root / name).read_text(encoding="utf-8"))
        for phrase in retired:
            if phrase in text:
                print(f"{name}: says again a retired line: \"{phrase}\"")
                found += 1
    if found:
        print(f"retired_lines_check: {found} retired phrases are back")
        return 1
    print(f"retired_lines_check: {len(retired)} phrases, none in {', '.join(DOCUMENTS)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
