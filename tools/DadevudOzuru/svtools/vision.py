"""Vision-model runs: a model steers the task's agent from one sensor camera of the task.

The episode settles for 60 ticks, then the model is asked at tick 60 and every 24 ticks after (at most 28
decisions, the last by tick 720). Each decision renders the camera through the spatial library, writes
the frame as frames/%06d.png, sends it as a base64 PNG data URL with the instruction, and applies the
answered impulse once. A reply without a valid action, or a request the endpoint did not answer, is
recorded without an action and the episode goes on.

The run folder holds run.json (one "vision" trial), task.spatial.json, the trajectory and episode files,
model-task.json (the decisions, their requests without the image bytes and the replies) and frames/.
Everything but the replies' timing is a function of the task, the library, the seed and the replies, so a
recording can be verified offline: the recorded actions are replayed and every frame and hash compared.
"""
import base64
import hashlib
import json
import math
import os
import struct
import time
import zlib

from . import documents, episodes
from .chat import ChatError
from .report import write_bytes, write_json

CONTROLLER = "vision"
FIRST_DECISION_TICK = 60
DECISION_INTERVAL = 24
LAST_DECISION_TICK = 720
MAX_DECISIONS = 28
MIN_STEPS = 61
MAX_STEPS = 720
RECORDING_FILE = "model-task.json"
TASK_FILE = "task.spatial.json"
MAX_RECORDING_BYTES = 4194304
MAX_FRAME_BYTES = 4000000
MAX_REPLY_CHARS = 4096
MAX_INSTRUCTION_BYTES = 4096
MAX_TASK_BYTES = 1048576
MAX_EPISODE_BYTES = 96000000

ACTION_SCHEMA = {
    "type": "object",
    "properties": {"action": {"type": "string", "enum": ["impulse", "wait"]},
                   "x": {"type": "number"}, "y": {"type": "number"}, "z": {"type": "number"}},
    "required": ["action"],
}

SYSTEM_PROMPT = ("You steer the agent body of a physics task from the camera image you are shown. Answer one "
                 "JSON object: {\"action\": \"impulse\", \"x\": number, \"y\": number, \"z\": number} to push "
                 "the agent (the impulse is at most 0.5 long), or {\"action\": \"wait\"} to do nothing.")


class VisionError(Exception):
    """A recording that cannot be made or verified; the message is the reason."""


class VerificationMismatch(VisionError):
    """A replayed frame or hash differs from the recording at `tick`."""

    def __init__(self, tick, what):
        super().__init__("%s at tick %d differs from the recording" % (what, tick))
        self.tick = tick


def decision_ticks(max_steps):
    """The ticks the model is asked at within an episode of `max_steps` ticks."""
    last = min(max_steps, LAST_DECISION_TICK)
    return list(range(FIRST_DECISION_TICK, last + 1, DECISION_INTERVAL))[:MAX_DECISIONS]


def frame_path(tick):
    return "frames/%06d.png" % tick


def encode_png(width, height, rows):
    """An 8-bit RGBA PNG of `rows` (bytes of width * 4 each), no filter, zlib level 6: the same pixels
    always give the same bytes."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + bytes(row) for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def camera_png(simulation, camera_id):
    """The camera's colour image now, as PNG bytes."""
    import ctypes
    view = simulation.read_camera(camera_id)
    if not view.color or view.width == 0 or view.height == 0:
        raise VisionError("camera %d has no colour image" % camera_id)
    pixel = view.row_bytes // view.width if view.width else 0
    if pixel not in (3, 4):
        raise VisionError("camera %d has an unexpected colour layout" % camera_id)
    data = ctypes.string_at(view.color, view.row_bytes * view.height)
    rows = []
    for y in range(view.height):
        line = data[y * view.row_bytes:y * view.row_bytes + view.width * pixel]
        if pixel == 3:
            line = b"".join(line[i:i + 3] + b"\xff" for i in range(0, len(line), 3))
        rows.append(line)
    return encode_png(view.width, view.height, rows)


def data_url(png):
    return "data:image/png;base64," + base64.b64encode(png).decode("ascii")


def messages_for(instruction, tick, png):
    return [{"role": "system", "content": SYSTEM_PROMPT},
            {"role": "user", "content": [
                {"type": "text", "text": "%s\nSimulation tick: %d." % (instruction, tick)},
                {"type": "image_url", "image_url": {"url": data_url(png)}}]}]


def recorded_request(messages, model_id):
    """The request as recorded: the image bytes replaced by the frame it came from."""
    recorded = json.loads(json.dumps(messages))
    for part in recorded[1]["content"]:
        if part.get("type") == "image_url":
            part["image_url"]["url"] = "frame"
    return {"model": model_id, "messages": recorded}


def _number(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool) and math.isfinite(value)


def parse_action(text):
    """The action of a reply: ("impulse", [x, y, z] clamped) or ("wait", [0, 0, 0]); None when the reply
    is no JSON object of the schema."""
    text = (text or "").strip()
    if text.startswith("```"):
        text = text.strip("`")
        if text.startswith("json"):
            text = text[4:]
    try:
        value = json.loads(text)
    except ValueError:
        return None
    if not isinstance(value, dict):
        return None
    kind = value.get("action")
    if kind == "wait":
        return "wait", [0.0, 0.0, 0.0]
    if kind != "impulse" or not all(_number(value.get(k)) for k in ("x", "y", "z")):
        return None
    try:
        return "impulse", episodes.impulse_of([value["x"], value["y"], value["z"]])
    except episodes.EpisodeError:
        return None


def action_text(kind, impulse):
    if kind == "wait":
        return "wait"
    return "impulse %.3f %.3f %.3f" % tuple(impulse)


def check_task(task, camera_id):
    """Refuses (VisionError) a task the vision run cannot use with that camera."""
    steps = task.get("max_episode_steps")
    if type(steps) is not int or not MIN_STEPS <= steps <= MAX_STEPS:
        raise VisionError("the task needs an integer max_episode_steps from %d to %d" % (MIN_STEPS, MAX_STEPS))
    if not isinstance(task.get("goal"), dict) or type(task["goal"].get("entity_id")) is not int:
        raise VisionError("the task has no goal body")
    cameras = task.get("cameras")
    if not isinstance(cameras, list) or not any(isinstance(c, dict) and type(c.get("id")) is int
                                                and c["id"] == camera_id for c in cameras):
        raise VisionError("the task has no camera %d" % camera_id)
    return steps


class Decider:
    """Asks one chat client for each decision. `endpoint_errors` counts requests without an answer."""

    def __init__(self, client):
        self.client = client
        self.endpoint_errors = 0
        self.decision_ms = []

    def ask(self, instruction, tick, png):
        """(recorded request, reply text or None, parsed action or None)."""
        messages = messages_for(instruction, tick, png)
        request = recorded_request(messages, self.client.model_id)
        started = time.monotonic()
        try:
            reply = self.client.complete(messages, schema=ACTION_SCHEMA, temperature=0)
        except ChatError as error:
            self.endpoint_errors += 1
            request["error"] = str(error)
            return request, None, None
        finally:
            self.decision_ms.append((time.monotonic() - started) * 1000.0)
        return request, reply, parse_action(reply)


def record(library, task_path, camera_id, instruction, seed, folder, decider, connection):
    """Runs one episode into `folder` (which exists and holds the task copy at `task_path`). Returns the
    run.json case. Library failures raise SpatialError."""
    with open(task_path, "rb") as stream:
        data = stream.read()
    task = documents.loads(data, task_path)
    task_sha256 = hashlib.sha256(data).hexdigest()
    steps = check_task(task, camera_id)
    ticks = set(decision_ticks(steps))
    agent = int(task["goal"]["entity_id"])
    os.makedirs(os.path.join(folder, "frames"), exist_ok=True)
    started = time.monotonic()
    frames, actions, entries = [], [], []
    with library.simulation(task_path) as simulation:
        simulation.reset(seed)
        states, state_hash = episodes._read(simulation)
        feedback = simulation.feedback()
        frames.append(episodes._frame(states, 0, state_hash, 0.0, False))
        while not feedback.done:
            tick = frames[-1]["tick"]
            impulse = [0.0, 0.0, 0.0]
            if tick in ticks:
                png = camera_png(simulation, camera_id)
                write_bytes(os.path.join(folder, frame_path(tick)), png)
                request, reply, parsed = decider.ask(instruction, tick, png)
                entry = {"tick": tick, "path": frame_path(tick), "request_recorded": reply is not None,
                         "request": request, "frame_sha256": hashlib.sha256(png).hexdigest()}
                if reply is not None:
                    entry["reply"] = reply[:MAX_REPLY_CHARS]
                if parsed is not None:
                    entry["action"] = action_text(*parsed)
                    impulse = parsed[1]
                entries.append(entry)
            actions.append({"tick": tick, "entity_id": agent, "impulse": impulse})
            simulation.apply_impulse(agent, *impulse)
            feedback = simulation.step(1)
            states, state_hash = episodes._read(simulation)
            frames.append(episodes._frame(states, feedback.tick, state_hash, feedback.reward, feedback.done))
        copied = int(simulation.telemetry().bytes_copied)
    runtime_sha256 = episodes.file_sha256(library.path)
    recording = episodes._publish(task, task_sha256, CONTROLLER, seed, folder, frames, actions, feedback, None,
                                  copied, (time.monotonic() - started) * 1000.0, decider.decision_ms,
                                  runtime_sha256)
    document = {"version": 1, "camera_id": camera_id, "instruction": instruction, "seed": str(seed),
                "task_sha256": task_sha256, "decision_interval": DECISION_INTERVAL, "connection": connection,
                "endpoint_errors": decider.endpoint_errors, "frames": entries}
    write_json(os.path.join(folder, RECORDING_FILE), document)
    case = dict(recording.trial, elapsed_ms=round(recording.elapsed_ms, 3), endpoint_errors=decider.endpoint_errors)
    return case


def _read_bounded(path, limit, what):
    try:
        if os.path.islink(path) or not os.path.isfile(path):
            raise VisionError("the recording has no %s" % what)
        with open(path, "rb") as stream:
            data = stream.read(limit + 1)
    except OSError:
        raise VisionError("the recording's %s cannot be read" % what) from None
    if not data or len(data) > limit:
        raise VisionError("the recording's %s is empty or too large" % what)
    return data


def _read_json(path, limit, what):
    try:
        value = documents.loads(_read_bounded(path, limit, what), "the recording's " + what)
    except documents.TooDeep as error:
        raise VisionError(str(error)) from None
    except ValueError:
        raise VisionError("the recording's %s is not JSON" % what) from None
    if not isinstance(value, dict):
        raise VisionError("the recording's %s is not a JSON object" % what)
    return value


def load_run(folder):
    """The parts of a recorded vision run: (run report, its vision case, model-task document, task path,
    episode). VisionError names what is missing or malformed."""
    folder = os.path.abspath(folder)
    run = _read_json(os.path.join(folder, "run.json"), 256000, "run.json")
    cases = run.get("cases")
    if not isinstance(cases, list) or len(cases) != 1 or not isinstance(cases[0], dict) \
            or cases[0].get("controller") != CONTROLLER:
        raise VisionError("%s is not a vision run" % folder)
    case = cases[0]
    recording = _read_json(os.path.join(folder, RECORDING_FILE), MAX_RECORDING_BYTES, RECORDING_FILE)
    entries = recording.get("frames")
    if not isinstance(entries, list) or len(entries) > MAX_DECISIONS:
        raise VisionError("the recording's decisions are malformed")
    for entry in entries:
        if (not isinstance(entry, dict) or type(entry.get("tick")) is not int
                or not FIRST_DECISION_TICK <= entry["tick"] <= LAST_DECISION_TICK
                or entry.get("path") != frame_path(entry["tick"])
                or not isinstance(entry.get("request_recorded"), bool)
                or not (entry.get("action") is None or isinstance(entry.get("action"), str))):
            raise VisionError("the recording's decisions are malformed")
    episode_name = case.get("episode")
    if (not isinstance(episode_name, str) or not episode_name.startswith("episode-")
            or not episode_name.endswith(".json") or "/" in episode_name or "\\" in episode_name):
        raise VisionError("the recording names no episode file")
    try:
        episode = episodes.check_episode(documents.loads(_read_bounded(os.path.join(folder, episode_name),
                                                                       MAX_EPISODE_BYTES, "episode"),
                                                         "the recording's episode"))
    except documents.TooDeep as error:
        raise VisionError(str(error)) from None
    except (ValueError, episodes.EpisodeError):
        raise VisionError("the recording's episode is malformed") from None
    task_path = os.path.join(folder, TASK_FILE)
    _read_bounded(task_path, MAX_TASK_BYTES, TASK_FILE)
    return run, case, recording, task_path, episode


def verify(library, folder):
    """Replays a recorded vision run: every recorded frame must render to the same PNG and every tick to
    the same physics hash. Returns (frames compared, ticks compared); raises VerificationMismatch naming
    the first tick that differs, or VisionError for a recording that cannot be read."""
    folder = os.path.abspath(folder)
    _run, _case, recording, task_path, episode = load_run(folder)
    camera_id = recording.get("camera_id")
    if type(camera_id) is not int:
        raise VisionError("the recording names no camera")
    recorded = {}
    for entry in episode["hashes"]:
        if not isinstance(entry, list) or len(entry) != 2 or type(entry[0]) is not int or not isinstance(entry[1], str):
            raise VisionError("the episode's hashes are malformed")
        recorded[entry[0]] = entry[1]
    by_tick = {}
    for action in episode["actions"]:
        try:
            by_tick[action["tick"]] = [episodes.f32(float(v)) for v in action["impulse"]]
            agent = int(action["entity_id"])
        except (KeyError, TypeError, ValueError):
            raise VisionError("the episode's actions are malformed") from None
    frame_ticks = {entry["tick"]: entry["path"] for entry in recording["frames"]}
    compared_frames = compared_ticks = 0
    with library.simulation(task_path) as simulation:
        simulation.reset(int(episode["seed"]))
        if recorded.get(0) != episodes.hash_text(episodes._read(simulation)[1]):
            raise VerificationMismatch(0, "the physics hash")
        compared_ticks += 1
        feedback = simulation.feedback()
        tick = 0
        while not feedback.done and tick in by_tick:
            if tick in frame_ticks:
                path = os.path.join(folder, frame_ticks[tick])
                try:
                    stored = _read_bounded(path, MAX_FRAME_BYTES, "frame of tick %d" % tick)
                except VisionError:
                    raise VisionError("the recording has no readable frame at tick %d" % tick) from None
                if camera_png(simulation, camera_id) != stored:
                    raise VerificationMismatch(tick, "the camera frame")
                compared_frames += 1
            simulation.apply_impulse(agent, *by_tick[tick])
            feedback = simulation.step(1)
            tick = int(feedback.tick)
            if recorded.get(tick) != episodes.hash_text(episodes._read(simulation)[1]):
                raise VerificationMismatch(tick, "the physics hash")
            compared_ticks += 1
    if compared_ticks != len(recorded):
        raise VerificationMismatch(tick + 1, "the physics hash")
    if compared_frames != len(frame_ticks):
        raise VisionError("the recording has frames the replay never reached")
    return compared_frames, compared_ticks
