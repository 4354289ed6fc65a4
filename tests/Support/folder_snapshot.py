"""A folder's whole content, for checks that a program left a folder as it was."""
import os


def snapshot(folder):
    """Every path under `folder` with its bytes (None for a folder)."""
    found = {}
    for root, folders, files in os.walk(folder):
        for name in folders:
            found[os.path.relpath(os.path.join(root, name), folder)] = None
        for name in files:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, folder)] = f.read()
    return found
