"""Recording one episode: a fresh simulation instance, a controller deciding an impulse for the task's agent
before every tick, and the trajectory and episode files of the recording.

Both files depend only on the task, the library, the controller and the seed: no times, hosts or paths go
into them, so a recording made here, in a batch shard or on another machine is byte for byte the same.
Timing is returned beside the trial, never inside it.

A policy is the project's policy.py, run in a child process with a time limit per decision. It defines
`act(observation)` returning the impulse [x, y, z] for the agent; the observation is a dict with "tick",
"agent" (the agent's id), "goal" (position and radius) and "entities" (id, position, velocity of each body).
"""
import hashlib
import json
import math
import os
import select
import struct
import subprocess
import sys
import tempfile
import time

from . import documents
from .report import write_bytes

CONTROLLERS = ("reference", "policy", "llama")
DEFAULT_DECISION_SECONDS = 5.0
MAX_IMPULSE = 0.5

# Reference PD gains, per unit mass and tick.
_KP = 0.2
_KD = 0.1


class EpisodeError(Exception):
    """The controller could not decide; the trial records the message as its "error"."""


def f32(value):
    """`value` rounded to the library's single precision, so what is recorded is exactly what was applied."""
    return struct.unpack("<f", struct.pack("<f", value))[0]


def hash_text(value):
    return "%016x" % value


def file_sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as stream:
        for block in iter(lambda: stream.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def canonical_json(value):
    """The bytes every recording file is written as: sorted keys, compact, final newline."""
    return (json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False, allow_nan=False)
            + "\n").encode("utf-8")


def trajectory_name(controller, seed):
    return "trajectory-%s-%d.json" % (controller, seed)


def episode_name(controller, seed):
    return "episode-%s-%d.json" % (controller, seed)


def _body(state):
    return {"id": int(state.id), "position": [float(v) for v in state.position],
            "rotation": [float(v) for v in state.rotation], "velocity": [float(v) for v in state.linear_velocity]}


def _frame(states, tick, state_hash, reward, done):
    return {"tick": int(tick), "hash": hash_text(state_hash), "reward": float(reward), "done": bool(done),
            "entities": [_body(s) for s in states]}


def _read(simulation):
    """States and the hash of the current tick."""
    states = simulation.entities()
    return states, simulation.telemetry().state_hash


def observation(task, tick, bodies):
    goal = task["goal"]
    return {"tick": tick, "agent": goal["entity_id"],
            "goal": {"position": list(goal["position"]), "radius": goal["radius"]},
            "entities": [{"id": b["id"], "position": b["position"], "velocity": b["velocity"]} for b in bodies]}


def _clamp(impulse):
    x, y, z = (float(v) for v in impulse)
    for v in (x, y, z):
        if not math.isfinite(v):
            raise EpisodeError("the controller answered a non-finite impulse")
    length = math.sqrt(x * x + y * y + z * z)
    if length > MAX_IMPULSE:
        scale = MAX_IMPULSE / length
        x, y, z = x * scale, y * scale, z * scale
    return [f32(x), f32(y), f32(z)]


def impulse_of(answer):
    """The impulse in a controller's answer: a list of three numbers, an object with "impulse", or an
    object with "x", "y" and "z"."""
    if isinstance(answer, dict):
        answer = answer.get("impulse") if "impulse" in answer else [answer.get(k) for k in ("x", "y", "z")]
    if (not isinstance(answer, (list, tuple)) or len(answer) != 3
            or not all(isinstance(v, (int, float)) and not isinstance(v, bool) for v in answer)):
        raise EpisodeError("the controller's answer is not an impulse of three numbers")
    return _clamp(answer)


class ReferenceController:
    """PD toward the goal in the ground plane."""

    name = "reference"

    def __init__(self, task):
        self._mass = 1.0
        for body in task.get("bodies", []):
            if body.get("id") == task["goal"]["entity_id"]:
                self._mass = float(body.get("mass", 1.0)) or 1.0

    def decide(self, observed):
        goal = observed["goal"]["position"]
        agent = next(b for b in observed["entities"] if b["id"] == observed["agent"])
        p, v = agent["position"], agent["velocity"]
        return _clamp([self._mass * (_KP * (goal[0] - p[0]) - _KD * v[0]), 0.0,
                       self._mass * (_KP * (goal[2] - p[2]) - _KD * v[2])])

    def close(self):
        pass


_POLICY_HOST = r"""
import importlib.util, json, os, sys
protocol = os.fdopen(os.dup(1), "w")
os.dup2(2, 1)
sys.path.insert(0, os.path.dirname(os.path.abspath(sys.argv[1])))
spec = importlib.util.spec_from_file_location("project_policy", sys.argv[1])
try:
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    act = module.act
except BaseException as error:
    protocol.write(json.dumps({"error": "policy.py did not load: %s: %s" % (type(error).__name__, error)}) + "\n")
    protocol.flush()
    sys.exit(0)
for line in sys.stdin:
    try:
        answer = {"impulse": list(act(json.loads(line)))}
    except BaseException as error:
        answer = {"error": "policy.py raised %s: %s" % (type(error).__name__, error)}
    protocol.write(json.dumps(answer) + "\n")
    protocol.flush()
"""


class PolicyController:
    """The project's policy.py in a child Python; each decision must arrive within `decision_seconds`."""

    name = "policy"

    def __init__(self, policy_path, decision_seconds=DEFAULT_DECISION_SECONDS):
        if not os.path.isfile(policy_path):
            raise EpisodeError("no policy file at %s" % policy_path)
        self._seconds = decision_seconds
        self._process = subprocess.Popen([sys.executable, "-I", "-c", _POLICY_HOST, policy_path],
                                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                         cwd=os.path.dirname(os.path.abspath(policy_path)))
        self._buffer = b""

    def _line(self, tick):
        deadline = time.monotonic() + self._seconds
        while b"\n" not in self._buffer:
            left = deadline - time.monotonic()
            ready = select.select([self._process.stdout], [], [], max(left, 0.0))[0] if left > 0 else []
            if not ready:
                raise EpisodeError("policy.py took longer than %g s to decide at tick %d" % (self._seconds, tick))
            chunk = os.read(self._process.stdout.fileno(), 65536)
            if not chunk:
                raise EpisodeError("policy.py exited before deciding at tick %d" % tick)
            self._buffer += chunk
        line, self._buffer = self._buffer.split(b"\n", 1)
        return line

    def decide(self, observed):
        try:
            self._process.stdin.write((json.dumps(observed) + "\n").encode("utf-8"))
            self._process.stdin.flush()
        except OSError:
            pass  # a child that already ended answers below
        line = self._line(observed["tick"])
        try:
            answer = json.loads(line)
        except ValueError:
            raise EpisodeError("policy.py answered no JSON at tick %d" % observed["tick"]) from None
        if isinstance(answer, dict) and "error" in answer:
            raise EpisodeError(str(answer["error"]))
        return impulse_of(answer)

    def close(self):
        if self._process.poll() is None:
            self._process.kill()
        self._process.wait()
        for stream in (self._process.stdin, self._process.stdout):
            try:
                stream.close()
            except OSError:
                pass


def make_controller(name, task, policy_path=None, decision_seconds=DEFAULT_DECISION_SECONDS, chat=None):
    """The controller called `name`; `llama` takes a ready `chat` decider (see LlamaController)."""
    if name == "reference":
        return ReferenceController(task)
    if name == "policy":
        if policy_path is None:
            raise EpisodeError("the policy controller needs --policy")
        return PolicyController(policy_path, decision_seconds)
    if name == "llama":
        if chat is None:
            raise EpisodeError("the llama controller needs a running llama-server")
        return LlamaController(chat)
    raise EpisodeError("unknown controller %s" % name)


class LlamaController:
    """Asks a chat model for each impulse; `chat` is an svtools ChatClient."""

    name = "llama"
    SCHEMA = {"type": "object", "properties": {"impulse": {"type": "array", "items": {"type": "number"},
                                                           "minItems": 3, "maxItems": 3}},
              "required": ["impulse"]}

    def __init__(self, chat):
        self._chat = chat
        self.decision_ms = []

    def decide(self, observed):
        messages = [{"role": "system", "content": "You steer the agent body toward the goal. Answer JSON "
                                                  "{\"impulse\": [x, y, z]} with a length of at most 0.5."},
                    {"role": "user", "content": json.dumps(observed, sort_keys=True)}]
        started = time.monotonic()
        try:
            answer = self._chat.complete_json(messages, schema=self.SCHEMA, temperature=0)
        except Exception as error:  # noqa: BLE001 - any client fault ends the trial with its text
            raise EpisodeError("llama-server: %s" % error) from None
        self.decision_ms.append((time.monotonic() - started) * 1000.0)
        return impulse_of(answer)

    def close(self):
        pass


class Recording:
    """What one episode left: `trial` (the run.json case without "elapsed_ms"; deterministic except a
    llama trial's "decision_median_ms"), the file bytes already written, and `elapsed_ms` measured beside
    them."""

    def __init__(self, trial, trajectory_bytes, episode_bytes, elapsed_ms, decision_ms=None):
        self.trial = trial
        self.trajectory_bytes = trajectory_bytes
        self.episode_bytes = episode_bytes
        self.elapsed_ms = elapsed_ms
        self.decision_ms = decision_ms or []


def termination_of(feedback):
    if feedback.contact_entity:
        return {"reason": "forbidden_contact", "entity_id": int(feedback.contact_entity)}
    if feedback.success:
        return {"reason": "reached_target"}
    return {"reason": "time_limit"}


def load_task(task_path):
    with open(task_path, "rb") as stream:
        data = stream.read()
    task = documents.loads(data, task_path)
    if not isinstance(task, dict) or not isinstance(task.get("goal"), dict):
        raise EpisodeError("the task has no goal")
    return task, hashlib.sha256(data).hexdigest()


def _median(values):
    ordered = sorted(values)
    if not ordered:
        return None
    middle = len(ordered) // 2
    return ordered[middle] if len(ordered) % 2 else (ordered[middle - 1] + ordered[middle]) / 2.0


def record_episode(library, task_path, controller_name, seed, folder, controller=None, policy_path=None,
                   decision_seconds=DEFAULT_DECISION_SECONDS, runtime_sha256=None, sync=True):
    """Records one episode into `folder` (which must exist) and returns its Recording. A controller that
    fails ends the episode as a trial with "error" (its files are still written, up to the last frame);
    library failures raise SpatialError. `controller`, when given, is used instead of a new one and left open.
    `sync` False leaves flushing the two files to disk to the caller (see report.write_bytes)."""
    task, task_sha256 = load_task(task_path)
    started = time.monotonic()
    owned = controller is None
    error = None
    frames, actions = [], []
    feedback = None
    try:
        if owned:
            controller = make_controller(controller_name, task, policy_path, decision_seconds)
        with library.simulation(task_path) as simulation:
            simulation.reset(seed)
            states, state_hash = _read(simulation)
            feedback = simulation.feedback()
            frames.append(_frame(states, 0, state_hash, 0.0, False))
            agent = int(task["goal"]["entity_id"])
            while not feedback.done:
                tick = frames[-1]["tick"]
                try:
                    impulse = controller.decide(observation(task, tick, frames[-1]["entities"]))
                except EpisodeError as failure:
                    error = str(failure)
                    break
                actions.append({"tick": tick, "entity_id": agent, "impulse": impulse})
                simulation.apply_impulse(agent, *impulse)
                feedback = simulation.step(1)
                states, state_hash = _read(simulation)
                frames.append(_frame(states, feedback.tick, state_hash, feedback.reward, feedback.done))
            copied = int(simulation.telemetry().bytes_copied)
    except EpisodeError as failure:
        error = str(failure)
        copied = None
    finally:
        decision_ms = list(getattr(controller, "decision_ms", []) or [])
        if owned and controller is not None:
            controller.close()
    return _publish(task, task_sha256, controller_name, seed, folder, frames, actions, feedback, error, copied,
                    (time.monotonic() - started) * 1000.0, decision_ms, runtime_sha256, sync)


def _publish(task, task_sha256, controller_name, seed, folder, frames, actions, feedback, error, copied,
             elapsed_ms, decision_ms, runtime_sha256, sync=True):
    success = bool(feedback is not None and feedback.success and error is None)
    reward = float(sum(f["reward"] for f in frames))
    ticks = frames[-1]["tick"] if frames else 0
    trial = {"controller": controller_name, "seed": str(seed), "ticks": ticks, "reward": reward,
             "success": success}
    if error is not None:
        trial["error"] = error
    elif feedback is not None:
        trial["termination"] = termination_of(feedback)
    if copied is not None:
        trial["entity_bytes_copied"] = copied
    median = _median(decision_ms)
    if median is not None:
        trial["decision_median_ms"] = median
    summary = {key: trial[key] for key in ("success", "ticks", "reward", "termination", "error") if key in trial}
    trajectory_bytes = episode_bytes = None
    if frames:
        trial["trajectory"] = trajectory_name(controller_name, seed)
        trial["episode"] = episode_name(controller_name, seed)
        trajectory = dict(summary, version=1, controller=controller_name, seed=str(seed), scene=task,
                          task_sha256=task_sha256, frames=frames, actions=actions)
        episode = dict(summary, version=1, controller=controller_name, seed=str(seed), task=task,
                       task_sha256=task_sha256, actions=actions, hashes=[[f["tick"], f["hash"]] for f in frames])
        if runtime_sha256:
            trajectory["runtime_sha256"] = episode["runtime_sha256"] = runtime_sha256
        trajectory_bytes, episode_bytes = canonical_json(trajectory), canonical_json(episode)
        write_bytes(os.path.join(folder, trial["trajectory"]), trajectory_bytes, sync)
        write_bytes(os.path.join(folder, trial["episode"]), episode_bytes, sync)
    return Recording(trial, trajectory_bytes, episode_bytes, elapsed_ms, decision_ms)


class ReplayMismatch(Exception):
    """A replayed frame's hash differs from the recorded one; `tick` is that frame's tick."""

    def __init__(self, tick):
        super().__init__("replay hash mismatch at tick %d" % tick)
        self.tick = tick


def check_episode(episode):
    """`episode` (decoded JSON) when it has the members a replay needs; EpisodeError otherwise."""
    if (not isinstance(episode, dict) or not isinstance(episode.get("task"), dict)
            or not isinstance(episode.get("actions"), list) or not isinstance(episode.get("hashes"), list)
            or not isinstance(episode.get("seed"), str) or not episode["seed"].isdigit()
            or not episode["seed"].isascii() or int(episode["seed"]) >= 1 << 64):
        raise EpisodeError("the file is not an episode recording")
    return episode


def replay_episode(library, episode, task_path):
    """Replays the recorded actions on a fresh instance of the task at `task_path` (the episode's own task,
    written out by the caller) and checks every frame hash. Returns (frames, actions, feedback, bytes
    copied); raises ReplayMismatch at the first frame that differs, or EpisodeError for a malformed episode."""
    recorded = {}
    for entry in episode["hashes"]:
        if (not isinstance(entry, list) or len(entry) != 2 or type(entry[0]) is not int
                or not isinstance(entry[1], str)):
            raise EpisodeError("the episode's hashes are malformed")
        recorded[entry[0]] = entry[1]
    by_tick = {}
    for action in episode["actions"]:
        try:
            tick, entity = action["tick"], action["entity_id"]
            impulse = action["impulse"]
            if type(tick) is not int or type(entity) is not int or len(impulse) != 3:
                raise TypeError
            by_tick[tick] = {"tick": tick, "entity_id": entity, "impulse": [f32(float(v)) for v in impulse]}
        except (KeyError, TypeError, ValueError, OverflowError):
            raise EpisodeError("the episode's actions are malformed") from None
    frames, actions = [], []
    with library.simulation(task_path) as simulation:
        simulation.reset(int(episode["seed"]))
        states, state_hash = _read(simulation)
        frames.append(_frame(states, 0, state_hash, 0.0, False))
        if recorded.get(0) != frames[0]["hash"]:
            raise ReplayMismatch(0)
        feedback = simulation.feedback()
        while not feedback.done and frames[-1]["tick"] in by_tick:
            action = by_tick[frames[-1]["tick"]]
            actions.append(action)
            simulation.apply_impulse(action["entity_id"], *action["impulse"])
            feedback = simulation.step(1)
            states, state_hash = _read(simulation)
            frames.append(_frame(states, feedback.tick, state_hash, feedback.reward, feedback.done))
            if recorded.get(feedback.tick) != frames[-1]["hash"]:
                raise ReplayMismatch(feedback.tick)
        copied = int(simulation.telemetry().bytes_copied)
    if len(frames) != len(recorded):
        # The recording goes on past the replay (or stops short of it): the next tick does not match.
        raise ReplayMismatch(frames[-1]["tick"] + (1 if len(frames) < len(recorded) else 0))
    return frames, actions, feedback, copied


def verify_episode(library, episode, task_path, folder, runtime_sha256=None):
    """Replays `episode` and, when every hash matches, writes the replay's own trajectory and episode files
    into `folder` as controller "replay"; the Recording's trial carries "replay_verified" true."""
    started = time.monotonic()
    frames, actions, feedback, copied = replay_episode(library, episode, task_path)
    with open(task_path, "rb") as stream:
        task_sha256 = hashlib.sha256(stream.read()).hexdigest()
    recording = _publish(episode["task"], task_sha256, "replay", int(episode["seed"]), folder, frames, actions,
                         feedback, None, copied, (time.monotonic() - started) * 1000.0, [], runtime_sha256)
    recording.trial["replay_verified"] = True
    return recording


def write_task_copy(task, folder):
    """The episode's task as a file in `folder`, for the library to load."""
    descriptor, path = tempfile.mkstemp(prefix=".task-", suffix=".json", dir=folder)
    with os.fdopen(descriptor, "wb") as stream:
        stream.write(canonical_json(task))
    return path
