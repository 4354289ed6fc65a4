#!/usr/bin/env python3
"""Fails when the README, docs/linux.md or docs/features.md says again what a retired line said, or when a
bullet of the README's "What Solvarin does not do" states no limit (what is built belongs in docs/features.md)."""
import pathlib
import re
import sys

HERE = pathlib.Path(__file__).resolve().parent
DOCUMENTS = ("README.md", "docs/linux.md", "docs/features.md")
LIMITS_HEADING = "## What Solvarin does not do"
# A bullet of the limits list says what is not done: one of these words must be in it.
LIMIT_WORD = re.compile(r"\b(not|no|never|without|nothing|cannot)\b", re.IGNORECASE)


def flatten(text):
    """Lower case with every run of white space (line ends included) as one space."""
    return re.sub(r"\s+", " ", text).strip().lower()


def phrases(path):
    lines = [line.strip() for line in path.read_text(encoding="utf-8").splitlines()]
    return [flatten(line) for line in lines if line and not line.startswith("#")]


def limit_bullets(readme):
    """The bullets of the README's limits list, each flattened; None without the list."""
    if LIMITS_HEADING not in readme:
        return None
    section = readme.split(LIMITS_HEADING, 1)[1].split("\n## ", 1)[0]
    bullets, current = [], None
    for line in section.splitlines():
        if line.startswith("- "):
            current = [line[2:]]
            bullets.append(current)
        elif current is not None and line.startswith("  "):
            current.append(line)
        else:
            current = None
    return [flatten(" ".join(parts)) for parts in bullets]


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
    bullets = limit_bullets((root / "README.md").read_text(encoding="utf-8"))
    if not bullets:
        print(f"README.md: no bullets under \"{LIMITS_HEADING}\"")
        found += 1
    for bullet in bullets or []:
        if not LIMIT_WORD.search(bullet):
            print(f"README.md: a limits bullet states no limit (move what is built to docs/features.md): "
                  f"\"{bullet[:80]}...\"")
            found += 1
    if found:
        print(f"retired_lines_check: {found} problems")
        return 1
    print(f"retired_lines_check: {len(retired)} phrases, none in {', '.join(DOCUMENTS)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
