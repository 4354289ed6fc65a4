#!/usr/bin/env python3
"""Fails when the README or a page of docs/ says again what a retired line said, or when a bullet of the
README's "What Solvarin does not do" states no limit (what is built belongs in docs/features.md)."""
import pathlib
import re
import sys

HERE = pathlib.Path(__file__).resolve().parent
LIMITS_HEADING = "## What Solvarin does not do"
# A bullet of the limits list says what is not done: one of these words must be in it.
LIMIT_WORD = re.compile(r"\b(not|no|never|without|nothing|cannot)\b", re.IGNORECASE)


def flatten(text):
    """Lower case with every run of white space (line ends included) as one space."""
    return re.sub(r"\s+", " ", text).strip().lower()


def flatten_with_lines(text):
    """flatten(text), with the line number each of its characters comes from."""
    out, lines, line, space = [], [], 1, False
    for c in text.strip():
        if c.isspace():
            space = True
        else:
            if space and out:
                out.append(" ")
                lines.append(line)
            space = False
            out.append(c.lower())
            lines.append(line)
        line += c == "\n"
    return "".join(out), lines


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
    documents = ["README.md"] + sorted(f"docs/{p.name}" for p in (root / "docs").glob("*.md"))
    for name in documents:
        text, lines = flatten_with_lines((root / name).read_text(encoding="utf-8"))
        for phrase in retired:
            at = text.find(phrase)
            while at >= 0:
                print(f"{name}:{lines[at]}: says again a retired line: \"{phrase}\"")
                found += 1
                at = text.find(phrase, at + 1)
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
    print(f"retired_lines_check: {len(retired)} phrases, none in {', '.join(documents)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
