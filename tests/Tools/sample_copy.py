#!/usr/bin/env python3
"""Runs a check on a copy of the sample project in a temporary folder, so that what opening a project writes
(the sidecars its asset scan rewrites, import-cache records, bakes) never lands in the checkout:
    sample_copy.py <sample project folder> <command> [argument ...]

Every argument that is the sample folder, or a path inside it, names the same place in the copy. The copy keeps
the folder's name and the game modules the build puts in its Library, not what runs on the checkout's sample
left there (a bake's probe file would light the copy's scenes); it is removed when the command ends, whose exit
status is this one's."""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Support"))
import sample_tree  # noqa: E402


def main():
    if len(sys.argv) < 3:
        print(__doc__.strip().splitlines()[1].strip(), file=sys.stderr)
        return 2
    sample = os.path.abspath(sys.argv[1])
    if not os.path.isfile(os.path.join(sample, "Project.sproj")):
        print(f"sample_copy.py: {sample} holds no Project.sproj", file=sys.stderr)
        return 2
    with tempfile.TemporaryDirectory(prefix="sample_copy.") as folder:
        copy = os.path.join(folder, os.path.basename(sample))
        sample_tree.copy_sample(sample, copy)

        def moved(argument):
            if argument == sample or argument.startswith(sample + os.sep):
                return copy + argument[len(sample):]
            return argument

        return subprocess.run([moved(argument) for argument in sys.argv[2:]]).returncode


if __name__ == "__main__":
    sys.exit(main())
