#!/usr/bin/env python3
"""Runs `SolvarinDemo ui` on the layout fixture project at three view sizes and checks the boxes it
prints, then checks that bad documents exit 1 with a message and bad sizes exit 2 with the usage.

usage: demo_ui_check.py <SolvarinDemo> <project folder>
"""
import os
import sys
import tempfile

import democheck

EXPECTED = {
    "1920x1080": [
        "dp-ratio 1.000000",
        "body 0 0 1920 1080",
        "  div#panel.screen.visible 40 30 400 70",
        '    h1#title 40 30 400 30 "Inventory"',
        '    p#story 40 60 300 40 "The lantern flickers while the rain keeps falling on the old study"',
        '    div#secret.screen 40 30 0 0 hidden "Hidden notes"',
    ],
    "3840x2160": [
        "dp-ratio 2.000000",
        "body 0 0 3840 2160",
        "  div#panel.screen.visible 80 60 800 140",
        '    h1#title 80 60 800 60 "Inventory"',
        '    p#story 80 120 600 80 "The lantern flickers while the rain keeps falling on the old study"',
        '    div#secret.screen 80 60 0 0 hidden "Hidden notes"',
    ],
    "1280x720": [
        "dp-ratio 0.750000",
        "body 0 0 1280 720",
        "  div#panel.screen.visible 30 23 300 53",
        '    h1#title 30 23 300 23 "Inventory"',
        '    p#story 30 45 225 30 "The lantern flickers while the rain keeps falling on the old study"',
        '    div#secret.screen 30 23 0 0 hidden "Hidden notes"',
    ],
}

USAGE = "usage: SolvarinDemo ui <project folder> <document> --size WxH --dump"


def run(demo, *args):
    return democheck.run([demo, "ui", *args], timeout=120)


def main() -> int:
    demo, project = sys.argv[1], sys.argv[2]
    failures = []
    for size, lines in EXPECTED.items():
        result = run(demo, project, "UI/Layout.rml", "--size", size, "--dump")
        if result.returncode != 0:
            failures.append(f"{size}: exit {result.returncode}: {result.stderr}")
        if result.stdout.splitlines() != lines:
            failures.append(f"{size}: printed\n{result.stdout}")

    with tempfile.TemporaryDirectory() as outside:
        stray = os.path.join(outside, "Stray.rml")
        with open(stray, "w") as f:
            f.write("<rml><body/></rml>")
        bad_documents = [
            "UI/Missing.rml",
            os.path.join(os.path.abspath(project), "UI", "Layout.rml"),
            "UI/Layout.rcss",
            "UI/Layout.RML",
            os.path.relpath(stray, project),
        ]
        for document in bad_documents:
            result = run(demo, project, document, "--size", "800x600", "--dump")
            if result.returncode != 1 or not result.stderr.startswith("SolvarinDemo: ") or result.stdout:
                failures.append(f"{document}: exit {result.returncode}, stderr {result.stderr!r}")

    bad_arguments = [
        ["--size", "0x600", "--dump"],
        ["--size", "16385x600", "--dump"],
        ["--size", "800x", "--dump"],
        ["--size", "800*600", "--dump"],
        ["--size", "-800x600", "--dump"],
        ["--dump"],
        ["--size", "800x600"],
        ["--size", "800x600", "--dump", "--extra"],
    ]
    for arguments in bad_arguments:
        result = run(demo, project, "UI/Layout.rml", *arguments)
        if result.returncode != 2 or USAGE not in result.stderr or result.stdout:
            failures.append(f"{arguments}: exit {result.returncode}, stderr {result.stderr!r}")
    result = run(demo, project, "UI/Layout.rml", "--size", "16384x1", "--dump")
    if result.returncode != 0:
        failures.append(f"16384x1: exit {result.returncode}")

    return democheck.report(failures)


if __name__ == "__main__":
    sys.exit(main())
