"""The sandboxed side of the task channel: loads the bundle's task code and answers one JSON line per
request. It runs only inside the sandbox that svtools.sandbox builds; it imports nothing of svtools.

Task code ("task.py" in the bundle, or the file task.json names under "entry") defines
  reset(seed) -> state             observation(state) -> JSON value
  step(state, action) -> state     reward(state) -> number
  outcome(state) -> None | "success" | "task_failure"
and raises ValueError for an action it refuses. It may also define image(state) -> (width, height, RGB bytes),
the camera frame of the observation, which the runner sends as a PNG, and reason(state) -> text, the reason
the step ended as it did. Scripted policies ("policies/<name>.py") define
act(observation) -> action object.
"""
import base64
import importlib.util
import json
import math
import os
import struct
import sys
import zlib

MAX_REQUEST_BYTES = 8 * 1024 * 1024
MAX_IMAGE_SIDE = 1024
MAX_REASON_CHARS = 256


def _channel():
    # The replies get a descriptor of their own; what task code prints goes to standard error instead.
    channel = os.fdopen(os.dup(1), "wb", buffering=0)
    os.dup2(2, 1)
    sys.stdout = sys.stderr
    return channel


def _load(path, name):
    spec = importlib.util.spec_from_file_location(name, path)
    if spec is None or spec.loader is None:
        raise ValueError("%s is not a Python file" % os.path.basename(path))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def _entry(bundle):
    with open(os.path.join(bundle, "task.json"), encoding="utf-8") as stream:
        document = json.load(stream)
    entry = document.get("entry", "task.py") if isinstance(document, dict) else "task.py"
    if not isinstance(entry, str) or not entry.endswith(".py") or entry.startswith("/") or ".." in entry.split("/"):
        raise ValueError("task.json names no task code inside the bundle")
    return os.path.join(bundle, entry)


def _png(width, height, pixels):
    """RGB pixels as an opaque 8-bit RGBA PNG, no filter, zlib level 6: the same pixels always give the same
    bytes."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    rgba = bytearray(width * height * 4)
    for channel in range(3):
        rgba[channel::4] = pixels[channel::3]
    rgba[3::4] = b"\xff" * (width * height)
    row = width * 4
    raw = b"".join(b"\x00" + rgba[y * row:(y + 1) * row] for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def _image(task, state):
    width, height, pixels = task.image(state)
    if not all(type(v) is int and 1 <= v <= MAX_IMAGE_SIDE for v in (width, height)):
        raise ValueError("the task's camera image is not 1 to %d pixels a side" % MAX_IMAGE_SIDE)
    pixels = bytes(pixels)
    if len(pixels) != width * height * 3:
        raise ValueError("the task's camera image does not hold width * height RGB pixels")
    return base64.b64encode(_png(width, height, pixels)).decode("ascii")


class Runner:
    def __init__(self, bundle, library):
        self.bundle = bundle
        self.library = library
        self.task = None
        self.state = None
        self.policies = {}

    def _task(self):
        if self.task is None:
            sys.path.insert(0, self.bundle)
            self.task = _load(_entry(self.bundle), "task")
            if self.library and hasattr(self.task, "library"):
                self.task.library = self.library
        return self.task

    def _frame(self):
        task = self._task()
        reward = float(task.reward(self.state))
        if not math.isfinite(reward):
            raise ValueError("the task's reward is not a finite number")
        outcome = task.outcome(self.state)
        if outcome not in (None, "success", "task_failure"):
            raise ValueError("the task's outcome %r is none of success and task_failure" % (outcome,))
        frame = {"ok": True, "observation": task.observation(self.state), "reward": reward, "outcome": outcome}
        if hasattr(task, "reason"):
            reason = task.reason(self.state)
            if not isinstance(reason, str) or len(reason) > MAX_REASON_CHARS:
                raise ValueError("the task's reason is not a text of at most %d characters" % MAX_REASON_CHARS)
            frame["reason"] = reason
        if hasattr(task, "image"):
            frame["image"] = _image(task, self.state)
        return frame

    def handle(self, request):
        op = request.get("op")
        if op == "reset":
            seed = request.get("seed")
            if not isinstance(seed, int) or seed < 0:
                raise ValueError("the seed is not an unsigned integer")
            self.state = self._task().reset(seed)
            return self._frame()
        if op == "step":
            if self.task is None:
                raise ValueError("step before reset")
            try:
                self.state = self.task.step(self.state, request.get("action"))
            except ValueError as refusal:
                return {"ok": True, "refused": str(refusal) or "the action was refused"}
            return self._frame()
        if op == "policy":
            name = request.get("name")
            if not isinstance(name, str) or not name.isidentifier():
                raise ValueError("no policy of that name")
            if name not in self.policies:
                self.policies[name] = _load(os.path.join(self.bundle, "policies", name + ".py"), "policy_" + name)
            return {"ok": True, "action": self.policies[name].act(request.get("observation"))}
        raise ValueError("unknown request %r" % (op,))


# The sandbox passes the last four only behind a sanitizer runtime, which a process of the task code needs too.
ENVIRONMENT = ("PATH", "HOME", "PYTHONDONTWRITEBYTECODE", "LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")


def main(argv):
    channel = _channel()
    # Python adds LC_CTYPE on its own under the C locale; task code sees only what the sandbox gave.
    for name in [n for n in os.environ if n not in ENVIRONMENT]:
        del os.environ[name]
    runner = Runner(argv[1], argv[2] if len(argv) > 2 else None)
    channel.write(b'{"ready": true}\n')
    while True:
        line = sys.stdin.buffer.readline(MAX_REQUEST_BYTES + 1)
        if not line:
            return 0
        try:
            request = json.loads(line.decode("utf-8"))
            if not isinstance(request, dict):
                raise ValueError("the request is not an object")
            reply = runner.handle(request)
            text = json.dumps(reply, sort_keys=True, allow_nan=False, separators=(",", ":"))
        except BaseException as error:  # noqa: BLE001 - task code may raise anything, SystemExit included
            if isinstance(error, KeyboardInterrupt):
                raise
            text = json.dumps({"ok": False, "error": "%s: %s" % (type(error).__name__, error)})
        channel.write(text.encode("utf-8") + b"\n")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
