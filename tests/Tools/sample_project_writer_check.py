#!/usr/bin/env python3
"""Runs sample_project_writer into a temporary folder and compares every file it writes with the committed
samples byte for byte, naming the first file that differs; runs it again over what it wrote, which changes
nothing and leaves no backup; and gives it folders it must refuse (another project, files but no project, a
folder it cannot write into), which it names on one line with the reason, exiting 1 and changing nothing.

usage: sample_project_writer_check.py <sample_project_writer> <samples folder>
"""
import fnmatch
import json
import os
import shutil
import subprocess
import sys
import tempfile

FAILURES = []
# The sample folders as the writer writes them, and the flags that write each.
SAMPLES = (("SampleProject", []), ("SpatialSample", ["--spatial"]))


def check(condition, what):
    if not condition:
        FAILURES.append(what)
    return condition


def run(writer, flags, folder, user=()):
    return subprocess.run(list(user) + [writer] + flags + [folder], capture_output=True, text=True, timeout=600)


def ignored_patterns(folder):
    """The patterns of the sample's .gitignore (built modules, backups), with the module sources the writer
    does not write."""
    patterns = ["Source/", ".gitignore"]
    path = os.path.join(folder, ".gitignore")
    if os.path.exists(path):
        patterns += [line.strip() for line in open(path, encoding="utf-8") if line.strip()]
    return patterns


def files(folder, patterns=()):
    """Every file under `folder` by its relative path, with its bytes, leaving out what `patterns` match."""
    out = {}
    for root, dirs, names in os.walk(folder):
        relative_root = os.path.relpath(root, folder)
        relative_root = "" if relative_root == "." else relative_root + "/"
        dirs[:] = sorted(d for d in dirs if not any(fnmatch.fnmatch(relative_root + d + "/", p)
                                                     for p in patterns if p.endswith("/")))
        for name in sorted(names):
            relative = relative_root + name
            if any(fnmatch.fnmatch(relative, p) or fnmatch.fnmatch(name, p) for p in patterns):
                continue
            with open(os.path.join(root, name), "rb") as stream:
                out[relative] = stream.read()
    return out


def compare(committed, written, what):
    """The first difference between two file maps, or None."""
    for name in sorted(set(committed) | set(written)):
        if name not in written:
            return f"{what}: {name} is committed but not written"
        if name not in committed:
            return f"{what}: {name} is written but not committed"
        a, b = committed[name], written[name]
        if a != b:
            at = next((i for i in range(min(len(a), len(b))) if a[i] != b[i]), min(len(a), len(b)))
            return f"{what}: {name} differs first at byte {at} ({len(a)} bytes committed, {len(b)} written)"
    return None


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as stream:
        stream.write(text)


def unwritable(work, folder):
    """The command prefix that runs the writer unable to write into `folder` and the folders in it: as root,
    as the user nobody (who may still read the folders on the way), else with the folders made read-only."""
    if os.geteuid() == 0:
        at = folder
        while True:
            os.chmod(at, 0o755)
            if at == work:
                break
            at = os.path.dirname(at)
        return ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
    for root, _, _ in os.walk(folder):
        os.chmod(root, 0o555)
    return []


def writable_again(folder):
    for root, _, _ in os.walk(folder):
        os.chmod(root, 0o755)


def check_refusals(writer, work, written_sample):
    """Each folder the writer must refuse, with the reason its line gives; nothing in it changes."""
    other = os.path.join(work, "refused", "Other")
    write(os.path.join(other, "Project.sproj"), json.dumps({"name": "Other Game"}))
    write(os.path.join(other, "Scenes", "Main.sscene"), "{}")
    loose = os.path.join(work, "refused", "Loose")
    write(os.path.join(loose, "notes.txt"), "mine")
    broken = os.path.join(work, "refused", "Broken")
    write(os.path.join(broken, "Project.sproj"), "{\"name\": ")
    blocker = os.path.join(work, "refused", "file")
    write(blocker, "a file, not a folder")
    locked = os.path.join(work, "refused", "locked", "SampleProject")
    shutil.copytree(written_sample, locked)
    cases = [
        ("another project", other, [], 'it holds the project "Other Game", not Sample Project'),
        ("the sample project for the spatial sample", locked, ["--spatial"],
         'it holds the project "Sample Project", not Spatial Sample'),
        ("files but no project", loose, [], "it holds files but no project"),
        ("an unreadable project file", broken, [], "its Project.sproj is not a readable project file"),
        ("a folder below a file", os.path.join(blocker, "Sample"), [], f"{blocker} is not a folder"),
        ("a folder it cannot write into", locked, [], f"{locked} is not writable (Permission denied)"),
    ]
    for what, folder, flags, reason in cases:
        before = files(folder) if os.path.isdir(folder) else None
        user = unwritable(work, folder) if what == "a folder it cannot write into" else ()
        result = run(writer, flags, folder, user)
        writable_again(folder)
        line = f"sample_project_writer: cannot write the sample into {folder}: {reason}\n"
        check(result.returncode == 1 and result.stderr == line,
              f"{what}: exit {result.returncode}, printed {result.stderr!r}, expected {line!r}")
        after = files(folder) if os.path.isdir(folder) else None
        check(before == after, f"{what}: the folder changed")


def main():
    writer, samples = sys.argv[1], os.path.abspath(sys.argv[2])
    with tempfile.TemporaryDirectory() as work:
        for name, flags in SAMPLES:
            committed_folder = os.path.join(samples, name)
            patterns = ignored_patterns(committed_folder)
            written_folder = os.path.join(work, name)
            made = run(writer, flags, written_folder)
            if not check(made.returncode == 0, f"{name}: exit {made.returncode}: {made.stderr.strip()}"):
                continue
            written = files(written_folder, ["Library/"])
            check(not [f for f in written if f.endswith(".bak")], f"{name}: backups left: "
                  + ", ".join(f for f in written if f.endswith(".bak")))
            difference = compare(files(committed_folder, patterns), written, name)
            check(difference is None, str(difference))

            # Over its own output (an existing sample) it writes the same bytes again.
            again = run(writer, flags, written_folder)
            check(again.returncode == 0, f"{name} again: exit {again.returncode}: {again.stderr.strip()}")
            difference = compare(written, files(written_folder, ["Library/"]), f"{name} written twice")
            check(difference is None, str(difference))
            library = files(os.path.join(written_folder, "Library"))
            check(not [f for f in library if f.endswith(".bak")], f"{name}: backups left in Library")
        check_refusals(writer, work, os.path.join(work, "SampleProject"))

    for failure in FAILURES:
        print("FAIL:", failure)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
