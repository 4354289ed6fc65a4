"""Folders the project scripts make on the way to what they write, and take back when a step fails."""

import errno
import os


def make_parents(folder):
    """Creates the missing folders down to `folder` and returns them, innermost last. On failure it takes
    back what it made and raises the OSError with the folder that refused as its filename (ENOTDIR where
    a file stands in the way)."""
    missing = []
    probe = folder
    while not os.path.lexists(probe):
        missing.append(probe)
        probe = os.path.dirname(probe)
    if not os.path.isdir(probe):
        raise NotADirectoryError(errno.ENOTDIR, os.strerror(errno.ENOTDIR), probe)
    made = []
    try:
        for path in reversed(missing):
            try:
                os.mkdir(path)
            except OSError as error:
                # The folder that refused the new one is the one to name.
                error.filename = os.path.dirname(path)
                raise
            made.append(path)
    except OSError:
        remove_folders(made)
        raise
    return made


def remove_folders(folders):
    """Removes the folders made, innermost first, while they are empty."""
    for path in reversed(folders):
        try:
            os.rmdir(path)
        except OSError:
            return
