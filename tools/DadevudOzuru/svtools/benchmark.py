"""Matched benchmarks: the suite an export leaves, its episodes played by a controller, the physics
reference that searches for goal-reaching actions, and the offline replay of a recorded episode.

A suite folder holds "suite.json", the two scenes ("scenes/open.spatial.json" without the obstacle and
"scenes/barrier.spatial.json" with it), "instruction.txt" and one file per partition under "partitions".
Every pair of a partition is one scenario and seed played twice: once in the open scene, once in the
barrier scene. An episode is one settling tick that takes the first camera picture, then up to
`max_decisions` decisions, each an optional impulse on the agent followed by `decision_ticks` ticks.

Everything a run records depends only on the suite, the library and the decisions: no times, hosts or
paths go into the reports, so two reference runs of one suite are byte for byte the same.
"""
import hashlib
import math
import os
import struct
import zlib

from . import documents, spatial
from .episodes import canonical_json, f32, hash_text

SUITE_VERSION = 1
REPORT_VERSION = 1
SUITE_LIMIT_BYTES = 4 * 1024 * 1024
PARTITIONS = ("development", "evaluation")
VARIANTS = ("open", "barrier")
REFERENCE_POLICY = "physics_reference"
VISION_POLICY = "vision"
CAMERA_ID = 1
# A decision's ticks run as one step call, within the library's substep limit.
MAX_DECISION_TICKS = 64
FIXED_DT = 1.0 / 60.0
# The reference's search: eight directions in the ground plane at full and at a third of the suite's
# largest impulse, then no impulse; each candidate is judged by where the agent is after the decision
# and `LOOKAHEAD_DECISIONS` idle ones.
_DIRECTIONS = 8
_STRENGTHS = (1.0, 1.0 / 3.0)
LOOKAHEAD_DECISIONS = 3


class BenchmarkError(Exception):
    """A suite, partition or recording that cannot be used; the message says why."""


def read_bounded(path, limit=SUITE_LIMIT_BYTES):
    """The bytes of a regular file (not a link) of 1 byte to `limit`."""
    if os.path.islink(path) or not os.path.isfile(path):
        raise BenchmarkError("%s is not a regular file" % path)
    size = os.path.getsize(path)
    if size < 1 or size > limit:
        raise BenchmarkError("%s must hold 1 to %d bytes" % (path, limit))
    with open(path, "rb") as stream:
        data = stream.read(limit + 1)
    if len(data) > limit:
        raise BenchmarkError("%s grew past %d bytes" % (path, limit))
    return data


def read_json(path, limit=SUITE_LIMIT_BYTES):
    try:
        return documents.loads(read_bounded(path, limit).decode("utf-8"), path)
    except documents.TooDeep as error:
        raise BenchmarkError(str(error)) from None
    except (UnicodeDecodeError, ValueError):
        raise BenchmarkError("%s is not valid JSON" % path) from None


def _inside(folder, relative):
    """`folder`/`relative` when the relative name stays inside the folder, through no link."""
    if not isinstance(relative, str) or not relative or os.path.isabs(relative):
        raise BenchmarkError("the suite names a file outside its folder")
    parts = relative.split("/")
    if any(part in ("", ".", "..") for part in parts):
        raise BenchmarkError("the suite names a file outside its folder")
    path = folder
    for part in parts:
        path = os.path.join(path, part)
        if os.path.islink(path):
            raise BenchmarkError("the suite names a file through a link")
    return path


class Suite:
    """A loaded suite.json; `folder` is the benchmark folder, every file it names lies inside it."""

    def __init__(self, path):
        self.path = os.path.abspath(path)
        self.folder = os.path.dirname(self.path)
        document = read_json(self.path)
        if not isinstance(document, dict) or document.get("version") != SUITE_VERSION:
            raise BenchmarkError("the suite is not a version %d matched benchmark suite" % SUITE_VERSION)
        try:
            self.id = _text(document, "id")
            self.agent_id = _integer(document, "agent_id")
            self.camera_id = _integer(document, "camera_id")
            budget = document["budget"]
            self.decision_ticks = _integer(budget, "decision_ticks", 1, MAX_DECISION_TICKS)
            self.max_decisions = _integer(budget, "max_decisions", 1, 10000)
            self.max_impulse = budget["max_impulse"]
            if (not isinstance(self.max_impulse, (int, float)) or isinstance(self.max_impulse, bool)
                    or not 0 < self.max_impulse <= 10000):
                raise BenchmarkError("the suite's largest impulse is not a number from 0 to 10000")
            self.scenes = {variant: _inside(self.folder, document["scenes"][variant]) for variant in VARIANTS}
            self.instruction_path = _inside(self.folder, document["instruction"])
            self.partitions = {name: _inside(self.folder, document["partitions"][name]) for name in PARTITIONS}
        except (KeyError, TypeError):
            raise BenchmarkError("the suite lacks its scenes, partitions, budget or instruction") from None
        self.sha256 = hashlib.sha256(read_bounded(self.path)).hexdigest()

    def instruction(self):
        try:
            return read_bounded(self.instruction_path, 4096).decode("utf-8")
        except UnicodeDecodeError:
            raise BenchmarkError("the instruction is not UTF-8 text") from None

    def pairs(self, partition):
        """(scenario, seed text) of a partition, in file order."""
        if partition not in self.partitions:
            raise BenchmarkError("unknown partition %r (development, evaluation)" % partition)
        document = read_json(self.partitions[partition])
        pairs = document.get("pairs") if isinstance(document, dict) else None
        if not isinstance(pairs, list) or not pairs:
            raise BenchmarkError("the %s partition has no pairs" % partition)
        result = []
        for entry in pairs:
            if not isinstance(entry, dict):
                raise BenchmarkError("a pair of the %s partition is not an object" % partition)
            seed = entry.get("seed")
            if not isinstance(seed, str) or not seed.isdigit() or not seed.isascii() or int(seed) >= 1 << 64:
                raise BenchmarkError("a pair of the %s partition has no decimal seed text" % partition)
            result.append((_text(entry, "pair"), seed))
        return result


def _text(document, key):
    value = document[key]
    if not isinstance(value, str) or not value:
        raise BenchmarkError("%r is not a text" % key)
    return value


def _integer(document, key, low=1, high=(1 << 32) - 1):
    value = document[key]
    if type(value) is not int or not low <= value <= high:
        raise BenchmarkError("%r is not an integer from %d to %d" % (key, low, high))
    return value


def candidate_impulses(max_impulse):
    """The reference's fixed candidate list, in search order; ties go to the earlier one."""
    candidates = []
    for strength in _STRENGTHS:
        for index in range(_DIRECTIONS):
            angle = 2.0 * math.pi * index / _DIRECTIONS
            size = max_impulse * strength
            candidates.append([f32(size * math.cos(angle)), 0.0, f32(size * math.sin(angle))])
    candidates.append([0.0, 0.0, 0.0])
    return candidates


def clamp_impulse(impulse, max_impulse):
    """A model's impulse as three finite numbers no longer than the suite allows; None when it is not one."""
    if isinstance(impulse, dict):
        impulse = impulse.get("impulse") if "impulse" in impulse else [impulse.get(k) for k in ("x", "y", "z")]
    if (not isinstance(impulse, (list, tuple)) or len(impulse) != 3
            or not all(isinstance(v, (int, float)) and not isinstance(v, bool) for v in impulse)):
        return None
    x, y, z = (float(v) for v in impulse)
    if not all(math.isfinite(v) for v in (x, y, z)):
        return None
    length = math.sqrt(x * x + y * y + z * z)
    if length > max_impulse:
        x, y, z = (v * max_impulse / length for v in (x, y, z))
    return [f32(x), f32(y), f32(z)]


def png_bytes(width, height, rgba):
    """An 8-bit RGBA PNG of `rgba` (rows top to bottom, four bytes a pixel); deterministic bytes."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    stride = width * 4
    raw = b"".join(b"\x00" + rgba[y * stride:(y + 1) * stride] for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def camera_png(simulation, camera_id):
    """The camera's last colour picture as PNG bytes."""
    view = simulation.read_camera(camera_id)
    if not view.color:
        raise BenchmarkError("the suite's camera renders no colour")
    rgba = b"".join(bytes(view.color[y * view.row_bytes + x] for x in range(view.width * 4))
                    for y in range(view.height)) if view.row_bytes != view.width * 4 else \
        bytes(view.color[:view.width * view.height * 4])
    return png_bytes(view.width, view.height, rgba)


def open_simulation(library, suite, scene_path):
    return library.simulation(scene_path, fixed_dt=FIXED_DT, max_substeps=suite.decision_ticks)


def termination_of(feedback):
    if feedback.contact_entity:
        return {"reason": "forbidden_contact", "entity_id": int(feedback.contact_entity)}
    if feedback.success:
        return {"reason": "reached_target"}
    return {"reason": "time_limit"}


class Episode:
    """One variant of one pair as played: the outcome the report holds and the recording a replay checks."""

    def __init__(self, variant, seed):
        self.variant = variant
        self.seed = seed
        self.decisions = []
        self.hashes = []
        self.feedback = None

    @property
    def actions(self):
        return sum(1 for d in self.decisions if d.get("impulse") is not None)

    def outcome(self, status="complete"):
        feedback = self.feedback
        outcome = {"success": bool(feedback is not None and feedback.success), "status": status,
                   "ticks": int(feedback.tick) if feedback is not None else 0, "actions": self.actions}
        if feedback is not None and feedback.done:
            outcome["termination"] = termination_of(feedback)
        return outcome

    def recording(self):
        return {"variant": self.variant, "seed": self.seed, "decisions": self.decisions, "hashes": self.hashes}


def _state(simulation):
    return simulation.telemetry().state_hash


def _agent_position(simulation, agent_id):
    for state in simulation.entities():
        if state.id == agent_id:
            return [float(v) for v in state.position]
    raise BenchmarkError("the scene has no agent %d" % agent_id)


def _goal(scene_path):
    with open(scene_path, "rb") as stream:
        goal = documents.loads(stream.read(), scene_path)["goal"]
    return [float(v) for v in goal["position"]], float(goal["radius"])


def play(library, suite, variant, seed, decide, render=True):
    """Plays one episode; `decide(index, simulation, picture)` returns an impulse [x, y, z] or None and may
    add members to the decision record it is given as `decide.record` (see `Decider`)."""
    episode = Episode(variant, seed)
    with open_simulation(library, suite, suite.scenes[variant]) as simulation:
        simulation.reset(int(seed))
        feedback = simulation.step(1, render_sensors=render)
        episode.hashes.append([int(feedback.tick), hash_text(_state(simulation))])
        index = 0
        while not feedback.done and index < suite.max_decisions:
            picture = camera_png(simulation, suite.camera_id) if render else None
            record = {"index": index, "tick": int(feedback.tick)}
            if picture is not None:
                record["camera_sha256"] = hashlib.sha256(picture).hexdigest()
            impulse = decide(index, simulation, picture, record)
            if impulse is not None:
                impulse = [f32(float(v)) for v in impulse]
                simulation.apply_impulse(suite.agent_id, *impulse)
            record["impulse"] = impulse
            episode.decisions.append(record)
            feedback = simulation.step(suite.decision_ticks, render_sensors=render)
            episode.hashes.append([int(feedback.tick), hash_text(_state(simulation))])
            index += 1
    episode.feedback = feedback
    return episode


class ReferenceSearch:
    """The physics reference: at every decision, each candidate impulse is tried in a fresh instance that
    replays the chosen prefix, followed by a few idle decisions; the candidate that reaches the goal, or
    else ends nearest to it, is chosen."""

    def __init__(self, library, suite, variant, seed):
        self._library = library
        self._suite = suite
        self._scene = suite.scenes[variant]
        self._seed = int(seed)
        self._goal, _ = _goal(self._scene)
        self._chosen = []
        self._candidates = candidate_impulses(suite.max_impulse)

    def _score(self, candidate):
        suite = self._suite
        with open_simulation(self._library, suite, self._scene) as simulation:
            simulation.reset(self._seed)
            feedback = simulation.step(1)
            for impulse in self._chosen + [candidate]:
                if feedback.done:
                    break
                if impulse is not None:
                    simulation.apply_impulse(suite.agent_id, *impulse)
                feedback = simulation.step(suite.decision_ticks)
            for _ in range(LOOKAHEAD_DECISIONS):
                if feedback.done:
                    break
                feedback = simulation.step(suite.decision_ticks)
            if feedback.success:
                return -1.0
            if feedback.contact_entity:
                return math.inf
            position = _agent_position(simulation, suite.agent_id)
        return math.dist(position, self._goal)

    def __call__(self, index, simulation, picture, record):
        best, best_score = None, math.inf
        for candidate in self._candidates:
            score = self._score(candidate)
            if score < best_score:
                best, best_score = candidate, score
        chosen = None if best is None or not any(best) else best
        self._chosen.append(chosen)
        return chosen


def play_reference(library, suite, variant, seed, render=False):
    return play(library, suite, variant, seed, ReferenceSearch(library, suite, variant, seed), render)


def reference_pair(library, suite, scenario, seed):
    """The report pair and the two recordings of the physics reference."""
    open_episode = play_reference(library, suite, "open", seed)
    barrier_episode = play_reference(library, suite, "barrier", seed)
    pair = {"policy": REFERENCE_POLICY, "pair": scenario, "seed": seed, "open": open_episode.outcome(),
            "barrier": barrier_episode.outcome()}
    return pair, [open_episode.recording(), barrier_episode.recording()]


class ReplayMismatch(BenchmarkError):
    pass


def replay(library, suite, recording, render=False):
    """Plays a recording's impulses again and checks every state hash (and, with `render`, every camera
    picture's digest); ReplayMismatch at the first difference."""
    try:
        variant, seed = recording["variant"], recording["seed"]
        decisions, hashes = recording["decisions"], recording["hashes"]
        if variant not in VARIANTS or not isinstance(seed, str) or not seed.isdigit():
            raise TypeError
        impulses = []
        for decision in decisions:
            impulse = decision["impulse"]
            if impulse is not None and (len(impulse) != 3 or not all(isinstance(v, (int, float)) for v in impulse)):
                raise TypeError
            impulses.append(impulse)
    except (KeyError, TypeError):
        raise BenchmarkError("the recording is malformed") from None

    def decide(index, simulation, picture, record):
        # Checked at every decision, so the first state that differs is the one named.
        if index >= len(hashes) or hashes[index] != [record["tick"], hash_text(_state(simulation))]:
            raise ReplayMismatch("state hash differs at tick %d" % record["tick"])
        if index >= len(impulses):
            raise ReplayMismatch("the replay goes on past the recorded decisions")
        expected = decisions[index].get("camera_sha256")
        if render and expected is not None and record.get("camera_sha256") != expected:
            raise ReplayMismatch("camera picture of decision %d differs" % index)
        return impulses[index]

    episode = play(library, suite, variant, seed, decide, render)
    if episode.hashes != hashes:
        for tick, (mine, theirs) in enumerate(zip(episode.hashes, hashes)):
            if mine != theirs:
                raise ReplayMismatch("state hash differs at tick %d" % mine[0])
        raise ReplayMismatch("the replay has %d frames, the recording %d" % (len(episode.hashes), len(hashes)))
    return episode


def report(suite, partition, pairs):
    return {"version": REPORT_VERSION, "suite": suite.id, "partition": partition, "pairs": pairs}


def write_canonical(path, value):
    from .report import write_bytes
    write_bytes(path, canonical_json(value))
