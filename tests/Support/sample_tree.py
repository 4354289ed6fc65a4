"""The sample project as a fresh clone has it, for checks that run on a copy: every file of its folder but what
programs leave in its Library (bakes, caches), the editor's `.solvarin` state and `*.tmp` files; the game modules
the build puts in Library/Modules stay, since the sample plays with them. So a check never reads what an example run on the checkout's sample left there."""
import os
import shutil


def copy_sample(sample, copy):
    """Copies the sample folder to `copy` (which must not exist), leaving out Library's leftovers."""
    root = os.path.abspath(sample)

    def leftovers(folder, names):
        here = os.path.abspath(folder)
        if here == os.path.join(root, "Library"):
            return [name for name in names if name != "Modules"]
        return [name for name in names if name.endswith(".tmp") or (here == root and name == ".solvarin")]

    shutil.copytree(root, copy, symlinks=True, ignore=leftovers)
