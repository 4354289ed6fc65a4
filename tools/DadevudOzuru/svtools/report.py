"""Report files, published atomically: a reader (the editor) sees the old file or the whole new one."""
import json
import os
import tempfile


def write_bytes(path, data, sync=True):
    """Writes `data` to a temporary file beside `path`, flushes it to disk and renames it over `path`.
    On failure the temporary file is removed and `path` is left as it was. `sync` False leaves the flush to
    disk to the caller (a writer that publishes a whole folder of files and flushes them together)."""
    folder = os.path.dirname(os.path.abspath(path))
    descriptor, temporary = tempfile.mkstemp(prefix="." + os.path.basename(path) + ".", suffix=".tmp", dir=folder)
    try:
        with os.fdopen(descriptor, "wb") as stream:
            stream.write(data)
            stream.flush()
            if sync:
                os.fsync(stream.fileno())
        os.chmod(temporary, 0o644)
        os.replace(temporary, path)
    except BaseException:
        try:
            os.unlink(temporary)
        except FileNotFoundError:
            pass
        raise


def write_text(path, text):
    write_bytes(path, text.encode("utf-8"))


def write_json(path, value):
    """Sorted-key, indented JSON with a final newline; NaN and infinities are refused (ValueError)."""
    write_text(path, json.dumps(value, indent=2, sort_keys=True, ensure_ascii=False, allow_nan=False) + "\n")
