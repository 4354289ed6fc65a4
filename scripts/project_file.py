"""The project file's one limit, shared by the scripts that read or write it: the engine's readers take at most
16 MiB (16,777,216 bytes) and 512 levels of nesting, so a script neither reads past them nor writes a file they
would refuse."""
import json
import os

MAX_FILE_BYTES = 16 << 20
MAX_DEPTH = 512


class ProjectFileError(Exception):
    """Why a project file cannot be read or written, in one line that names the file."""


def _depth(document):
    deepest, stack = 0, [(document, 1)]
    while stack:
        value, depth = stack.pop()
        if isinstance(value, (dict, list)):
            deepest = max(deepest, depth)
            stack.extend((item, depth + 1) for item in (value.values() if isinstance(value, dict) else value))
    return deepest


def read(path):
    """The project file at `path` as a dict, read within the engine's limits."""
    try:
        with open(path, "rb") as stream:
            data = stream.read(MAX_FILE_BYTES + 1)
            if len(data) > MAX_FILE_BYTES:
                size = os.fstat(stream.fileno()).st_size
                raise ProjectFileError(
                    f"cannot read {path}: the file is {size} bytes, above the limit of {MAX_FILE_BYTES} bytes")
        document = json.loads(data.decode("utf-8"))
    except RecursionError:
        raise ProjectFileError(f"cannot read {path}: the document nests deeper than {MAX_DEPTH} levels") from None
    except (OSError, ValueError) as error:
        raise ProjectFileError(f"cannot read {path}: {error}") from None
    if _depth(document) > MAX_DEPTH:
        raise ProjectFileError(f"cannot read {path}: the document nests deeper than {MAX_DEPTH} levels")
    if not isinstance(document, dict):
        raise ProjectFileError(f"{path} is not a project file")
    return document


def text(path, document):
    """`document` as the scripts write it (indented), refused when the engine's readers would refuse the file."""
    try:
        written = json.dumps(document, indent=2, sort_keys=True) + "\n"
    except RecursionError:
        raise ProjectFileError(f"cannot write {path}: the document nests deeper than {MAX_DEPTH} levels") from None
    size = len(written.encode("utf-8"))
    if size > MAX_FILE_BYTES:
        raise ProjectFileError(
            f"cannot write {path}: the file would be {size} bytes, above the limit of {MAX_FILE_BYTES} bytes")
    return written
