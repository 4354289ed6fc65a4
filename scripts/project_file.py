"""The project file as the engine reads it, shared by the scripts that read or write it: at most 16 MiB
(16,777,216 bytes) and 512 levels of nesting, no NUL byte, one UTF-8 byte-order mark allowed in front, strict
JSON (no NaN or Infinity, no number too large for a double, no lone surrogate) and an object at the top. A file
the engine refuses is refused here with the engine's reason, and a script writes no file the engine would
refuse."""
import json
import math
import os
import re
import stat

MAX_FILE_BYTES = 16 << 20
MAX_DEPTH = 512
NOT_PROJECT = "not a project file"
BOM = b"\xef\xbb\xbf"

# A string, or one bracket: what the depth scan must tell apart.
_TOKENS = re.compile(rb'"[^"\\]*(?:\\.[^"\\]*)*"?|[\[\]{}]', re.DOTALL)
_CLOSERS = {ord("["): b"]", ord("{"): b"}"}


class ProjectFileError(Exception):
    """Why a project file cannot be read or written, in one line that names the file."""


class _Refused(Exception):
    """A value the engine's parser refuses where Python's would take it."""


def _refuse_constant(name):
    raise _Refused(name)


def _finite_float(token):
    value = float(token)
    if not math.isfinite(value):
        raise _Refused(token)
    return value


def _integer(token):
    # The engine keeps what fits 64 bits as an integer and reads the rest as a double, which must be finite.
    if not math.isfinite(float(token)):
        raise _Refused(token)
    return int(token)


def _depth(document):
    deepest, stack = 0, [(document, 1)]
    while stack:
        value, depth = stack.pop()
        if isinstance(value, (dict, list)):
            deepest = max(deepest, depth)
            stack.extend((item, depth + 1) for item in (value.values() if isinstance(value, dict) else value))
    return deepest


def _has_lone_surrogate(document):
    stack = [document]
    while stack:
        value = stack.pop()
        if isinstance(value, str):
            if any("\ud800" <= c <= "\udfff" for c in value):
                return True
        elif isinstance(value, dict):
            stack.extend(value.keys())
            stack.extend(value.values())
        elif isinstance(value, list):
            stack.extend(value)
    return False


def _parse(data):
    """`data` (without its byte-order mark) as the engine's parser takes it; raises _Refused or ValueError."""
    document = json.loads(data.decode("utf-8"), parse_constant=_refuse_constant, parse_float=_finite_float,
                          parse_int=_integer)
    if _has_lone_surrogate(document):
        raise _Refused("a lone surrogate")
    return document


def _first_too_deep(data):
    """The offset of the first bracket past the depth limit and the brackets open before it, or None."""
    open_brackets = []
    for match in _TOKENS.finditer(data):
        token = match.group()
        if token in (b"[", b"{"):
            if len(open_brackets) == MAX_DEPTH:
                return match.start(), open_brackets
            open_brackets.append(token[0])
        elif token in (b"]", b"}") and open_brackets:
            open_brackets.pop()
    return None


def _too_deep(data):
    """Whether the engine's parser reaches a bracket past the depth limit: it stops there, so the text before it
    decides (that text, a value in the bracket's place and the closing brackets parse)."""
    found = _first_too_deep(data)
    if found is None:
        return False
    offset, open_brackets = found
    try:
        _parse(data[:offset] + b"0" + b"".join(_CLOSERS[b] for b in reversed(open_brackets)))
    except (_Refused, ValueError, RecursionError):
        return False
    return True


def _bytes(path):
    """The file's bytes, or the engine's reason for not reading them."""
    try:
        # Non-blocking, so a FIFO cannot hang the script; only a regular file is read.
        descriptor = os.open(path, os.O_RDONLY | os.O_CLOEXEC | os.O_NONBLOCK)
    except OSError:
        raise ProjectFileError(f"cannot read {path}: {NOT_PROJECT}") from None
    with os.fdopen(descriptor, "rb") as stream:
        try:
            info = os.fstat(stream.fileno())
        except OSError:
            raise ProjectFileError(f"cannot read {path}: the file cannot be read") from None
        if not stat.S_ISREG(info.st_mode) or info.st_size <= 0:
            raise ProjectFileError(f"cannot read {path}: {NOT_PROJECT}")
        if info.st_size > MAX_FILE_BYTES:
            raise ProjectFileError(
                f"cannot read {path}: the file is {info.st_size} bytes, above the limit of {MAX_FILE_BYTES} bytes")
        try:
            data = stream.read(MAX_FILE_BYTES + 1)
        except OSError:
            raise ProjectFileError(f"cannot read {path}: the file cannot be read") from None
    if len(data) > MAX_FILE_BYTES:
        raise ProjectFileError(
            f"cannot read {path}: the file is {len(data)} bytes, above the limit of {MAX_FILE_BYTES} bytes")
    return data


def read(path):
    """The project file at `path` as a dict, read as the engine reads it; else ProjectFileError with the
    engine's reason: "not a project file", "the file is <n> bytes, above the limit of 16777216 bytes", "the
    document nests deeper than 512 levels", "the document holds a NUL byte at byte <n>", "the file cannot be
    read" or "out of memory parsing the file"."""
    data = _bytes(path)
    nul = data.find(b"\0")
    if nul >= 0:
        raise ProjectFileError(f"cannot read {path}: the document holds a NUL byte at byte {nul}")
    if data.startswith(BOM):
        data = data[len(BOM):]
    try:
        try:
            document = _parse(data)
            deep = _depth(document) > MAX_DEPTH
        except RecursionError:
            # Python's parser gives up well past the limit, having read the text before it.
            deep = True
        except (_Refused, ValueError):
            # The engine's parser stops at the first bracket past the limit: refused for its depth only when
            # the text before that bracket is sound.
            if not _too_deep(data):
                raise ProjectFileError(f"cannot read {path}: {NOT_PROJECT}") from None
            deep = True
    except MemoryError:
        raise ProjectFileError(f"cannot read {path}: out of memory parsing the file") from None
    if deep:
        raise ProjectFileError(f"cannot read {path}: the document nests deeper than {MAX_DEPTH} levels")
    if not isinstance(document, dict):
        raise ProjectFileError(f"cannot read {path}: {NOT_PROJECT}")
    return document


def text(path, document):
    """`document` as the scripts write it (indented), refused when the engine's readers would refuse the file."""
    try:
        written = json.dumps(document, indent=2, sort_keys=True, allow_nan=False) + "\n"
    except RecursionError:
        raise ProjectFileError(f"cannot write {path}: the document nests deeper than {MAX_DEPTH} levels") from None
    except ValueError as error:
        raise ProjectFileError(f"cannot write {path}: {error}") from None
    size = len(written.encode("utf-8"))
    if size > MAX_FILE_BYTES:
        raise ProjectFileError(
            f"cannot write {path}: the file would be {size} bytes, above the limit of {MAX_FILE_BYTES} bytes")
    return written
