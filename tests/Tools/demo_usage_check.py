#!/usr/bin/env python3
"""The demo's usage list holds each command's own usage lines: `SolvarinDemo <command>` with no more
arguments prints its usage (exit 2), and every one of its usage lines stands in `SolvarinDemo --help`."""
import re
import subprocess
import sys


def usage_lines(text):
    """The usage lines of a text, "usage: " or the list's alignment taken off."""
    return [re.sub(r"^(usage: |       )", "", line) for line in text.splitlines()
            if line.startswith(("usage: ", "       "))]


def main():
    demo = sys.argv[1]
    listing = subprocess.run([demo, "--help"], capture_output=True, text=True, timeout=60)
    listed = usage_lines(listing.stderr)
    commands = [m.group(1) for line in listed if (m := re.match(r"SolvarinDemo ([a-z][a-z-]+) ", line))]
    failures = []
    if listing.returncode != 2 or len(commands) < 20:
        failures.append(f"--help exits {listing.returncode} and lists {len(commands)} commands")
    for command in dict.fromkeys(commands):
        result = subprocess.run([demo, command], capture_output=True, text=True, timeout=60)
        own = usage_lines(result.stderr)
        if result.returncode != 2 or not own:
            failures.append(f"{command}: with no arguments exits {result.returncode} without its usage")
        for line in own:
            if line not in listed:
                failures.append(f"{command}: its usage line is not in --help: \"{line[:90]}\"")
    for failure in failures:
        print(f"demo_usage: {failure}")
    if failures:
        return 1
    print(f"demo_usage: {len(set(commands))} commands, each usage line in --help")
    return 0


if __name__ == "__main__":
    sys.exit(main())
