"""JSON documents read from disk, within the depth every reader of a document on disk keeps: 512 levels of
arrays and objects. The depth is measured on the text before it is decoded as JSON, so a file of brackets is
refused by its depth in one pass (never by Python's recursion limit, which a deep document would reach in
the decoder and which a shallower call stack would reach sooner). Bytes are read as the JSON decoder reads
them, UTF-8, UTF-16 or UTF-32 by their first bytes, and measured in that encoding."""
import itertools
import json
import re

MAX_DEPTH = 512

# A string, escapes included; an unterminated one runs to the end of the text (the decoder refuses it).
_STRING = re.compile(rb'"[^"\\]*(?:\\.[^"\\]*)*"?', re.S)
_NOT_BRACKET = bytes(value for value in range(256) if value not in b"[]{}")
_STEP = {ord("["): 1, ord("{"): 1, ord("]"): -1, ord("}"): -1}


class TooDeep(ValueError):
    """A document that nests deeper than MAX_DEPTH; the message names it and says so."""


def text_of(data):
    """JSON bytes as text in the encoding the decoder finds by their first bytes (text passes unchanged); a
    UnicodeDecodeError, a ValueError, for bytes that are not in it."""
    if isinstance(data, (bytes, bytearray)):
        return bytes(data).decode(json.detect_encoding(data), "surrogatepass")
    return data


def depth(data):
    """The deepest nesting of arrays and objects in JSON bytes or text; brackets inside strings do not count."""
    data = text_of(data).encode("utf-8", "surrogatepass")
    brackets = _STRING.sub(b"", data).translate(None, _NOT_BRACKET)
    return max(itertools.accumulate(map(_STEP.__getitem__, brackets)), default=0)


def check_depth(data, what):
    """Raises TooDeep, "<what> nests deeper than <MAX_DEPTH> levels", for a document nested deeper."""
    if depth(data) > MAX_DEPTH:
        raise TooDeep("%s nests deeper than %d levels" % (what, MAX_DEPTH))


def loads(data, what):
    """`data` (bytes or text) decoded as JSON once its depth is checked: TooDeep naming `what` past MAX_DEPTH,
    else the decoder's own ValueError for what is not JSON."""
    text = text_of(data)
    check_depth(text, what)
    return json.loads(text)
