"""Custom task bundles and their run archives: the action contract of "task.json", trials run with the task
code in the sandbox, and the archive a run leaves (manifest.json, report.json, report.html, task/ and
trials/<controller>/<seed>/trial.json with trial.html and, for a task that renders them, one camera frame
per observation named "%03d.png" beside it).

Timings stay out of report.json and trial.json (they go to timings.json), so a well-behaved bundle run
twice leaves the same report and trial files byte for byte.
"""
import base64
import collections
import concurrent.futures
import hashlib
import html
import json
import math
import os
import re
import stat
import struct
import time

from . import chat, documents, report, sandbox
from .contract import ToolFailure

MAX_TASK_BYTES = 4 * 1024 * 1024
MAX_REPORT_BYTES = 4 * 1024 * 1024
MAX_TRIAL_BYTES = 4 * 1024 * 1024
MAX_STEPS = 256
U64_MAX = (1 << 64) - 1
CONTROLLER_PATTERN = re.compile(r"[a-z][a-z0-9_-]{0,47}\Z")
KINDS = ("integer", "number", "choice", "boolean")
MAX_IMAGE_SIDE = 1024
MAX_REASON_CHARS = 256
MAX_IMAGE_BYTES = 4 * 1024 * 1024
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"

# One finished trial: report.json's summary, trial.json's record, timings.json's entries and the PNG bytes
# of each observation's camera frame (None for a task without one).
Trial = collections.namedtuple("Trial", "summary record timings images")


def read_bounded(path, maximum, what):
    """The bytes of `path`, refused (ToolFailure) when missing, empty or larger than `maximum`."""
    try:
        # Not blocking and not followed: a pipe or a link in an archive is refused, never waited on.
        descriptor = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_NOFOLLOW)
        with os.fdopen(descriptor, "rb") as stream:
            if not stat.S_ISREG(os.fstat(stream.fileno()).st_mode):
                raise ToolFailure("%s is not a regular file" % what)
            data = stream.read(maximum + 1)
    except OSError as error:
        raise ToolFailure("%s cannot be read: %s" % (what, error.strerror or error)) from None
    if not data:
        raise ToolFailure("%s is empty" % what)
    if len(data) > maximum:
        raise ToolFailure("%s is larger than %d bytes" % (what, maximum))
    return data


def read_json(path, maximum, what):
    """The JSON document of `path` (see read_bounded); ToolFailure naming `what` when it nests deeper than
    512 levels or is not JSON."""
    try:
        return documents.loads(read_bounded(path, maximum, what).decode("utf-8"), what)
    except documents.TooDeep as error:
        raise ToolFailure(str(error)) from None
    except (UnicodeDecodeError, ValueError):
        raise ToolFailure("%s is not valid JSON" % what) from None


def is_seed_text(text):
    return isinstance(text, str) and text.isdigit() and text.isascii() and str(int(text)) == text and int(text) <= U64_MAX


def _initial_value(parameter):
    kind = parameter["type"]
    if kind == "boolean":
        return False
    if kind == "choice":
        return parameter["values"][0]
    low, high = parameter["min"], parameter["max"]
    value = min(0.0 if low <= 0 else float(low), float(high))
    return int(value) if kind == "integer" else value


class Contract:
    """The action contract of a bundle's task.json; ToolFailure names what is wrong with it."""

    def __init__(self, bundle):
        path = os.path.join(bundle, "task.json")
        if not os.path.isfile(path):
            raise ToolFailure("%s has no task.json" % bundle)
        document = read_json(path, MAX_TASK_BYTES, "task.json")
        if not isinstance(document, dict):
            raise ToolFailure("task.json is not a JSON object")
        self.id = document.get("id")
        self.instruction = document.get("instruction", "")
        self.seeds = document.get("seeds")
        self.actions = document.get("actions")
        self.max_steps = document.get("max_steps")
        if not isinstance(self.id, str) or not self.id or not isinstance(self.instruction, str):
            raise ToolFailure("task.json needs a text \"id\"")
        if (not isinstance(self.seeds, list) or not self.seeds
                or not all(type(s) is int and 0 <= s <= U64_MAX for s in self.seeds)
                or len(set(self.seeds)) != len(self.seeds)):
            raise ToolFailure("task.json needs distinct unsigned 64-bit \"seeds\"")
        if type(self.max_steps) is not int or not 1 <= self.max_steps <= MAX_STEPS:
            raise ToolFailure("task.json needs \"max_steps\" from 1 to %d" % MAX_STEPS)
        if not isinstance(self.actions, dict) or not self.actions:
            raise ToolFailure("task.json needs at least one action")
        for name, action in self.actions.items():
            parameters = action.get("parameters") if isinstance(action, dict) else None
            if not isinstance(action.get("description") if isinstance(action, dict) else None, str) \
                    or not isinstance(parameters, dict):
                raise ToolFailure("action %s needs a \"description\" and \"parameters\"" % name)
            for key, parameter in parameters.items():
                if not self._parameter_ok(parameter):
                    raise ToolFailure("parameter %s of action %s is not a valid parameter" % (key, name))

    @staticmethod
    def _parameter_ok(parameter):
        if not isinstance(parameter, dict) or parameter.get("type") not in KINDS:
            return False
        kind = parameter["type"]
        if kind == "choice":
            values = parameter.get("values")
            return isinstance(values, list) and bool(values) and all(isinstance(v, str) for v in values)
        if kind in ("integer", "number"):
            low, high = parameter.get("min"), parameter.get("max")
            if not all(isinstance(v, (int, float)) and not isinstance(v, bool) and math.isfinite(v) for v in (low, high)):
                return False
            if low > high:
                return False
            return kind == "number" or float(min(0.0 if low <= 0 else float(low), float(high))).is_integer()
        return True

    def check_action(self, action):
        """The action as {"action", "args"} when it keeps to the contract; ValueError says why not."""
        if not isinstance(action, dict) or not isinstance(action.get("action"), str):
            raise ValueError("the answer is not an action object")
        name = action["action"]
        if name not in self.actions:
            raise ValueError("%s is not an action of this task" % name)
        args = action.get("args", {})
        if not isinstance(args, dict):
            raise ValueError("the action's args are not an object")
        parameters = self.actions[name]["parameters"]
        unknown = sorted(set(args) - set(parameters))
        if unknown:
            raise ValueError("%s takes no parameter %s" % (name, unknown[0]))
        checked = {}
        for key, parameter in parameters.items():
            if key not in args:
                raise ValueError("%s needs the parameter %s" % (name, key))
            checked[key] = self._check_value(key, parameter, args[key])
        return {"action": name, "args": checked}

    @staticmethod
    def _check_value(key, parameter, value):
        kind = parameter["type"]
        if kind == "boolean":
            if not isinstance(value, bool):
                raise ValueError("%s must be true or false" % key)
            return value
        if kind == "choice":
            if value not in parameter["values"]:
                raise ValueError("%s must be one of %s" % (key, ", ".join(parameter["values"])))
            return value
        if isinstance(value, bool) or not isinstance(value, (int, float)) or not math.isfinite(value) \
                or not parameter["min"] <= value <= parameter["max"]:
            raise ValueError("%s must be a number from %s to %s" % (key, parameter["min"], parameter["max"]))
        if kind == "integer":
            if not float(value).is_integer():
                raise ValueError("%s must be a whole number" % key)
            return int(value)
        return float(value)

    def first_action(self):
        """The first action of the contract with every parameter at its initial value."""
        name, action = next(iter(self.actions.items()))
        return {"action": name, "args": {k: _initial_value(p) for k, p in action["parameters"].items()}}

    def schema(self):
        """A JSON schema of one action object: anyOf one branch per action."""
        branches = []
        for name, action in self.actions.items():
            properties = {}
            for key, parameter in action["parameters"].items():
                kind = parameter["type"]
                if kind == "choice":
                    properties[key] = {"type": "string", "enum": parameter["values"]}
                elif kind == "boolean":
                    properties[key] = {"type": "boolean"}
                else:
                    properties[key] = {"type": kind, "minimum": parameter["min"], "maximum": parameter["max"]}
            branches.append({"type": "object", "additionalProperties": False, "required": ["action", "args"],
                             "properties": {"action": {"const": name},
                                            "args": {"type": "object", "additionalProperties": False,
                                                     "required": list(properties), "properties": properties}}})
        return {"anyOf": branches}

    def prompt(self):
        lines = [self.instruction, "", "Actions:"]
        for name, action in self.actions.items():
            lines.append("- %s: %s parameters %s" % (name, action["description"],
                                                     json.dumps(action["parameters"], sort_keys=True)))
        lines += ["", "Answer with exactly one JSON object {\"action\": <name>, \"args\": {<parameter>: <value>}}."]
        return "\n".join(lines)


def observation_text(observation):
    return json.dumps(observation, sort_keys=True, separators=(",", ":"))


class ControllerFailure(Exception):
    def __init__(self, code, message, http_status=None):
        super().__init__(message)
        self.code = code
        self.http_status = http_status


class PolicyController:
    """A scripted controller whose code comes as a file; it runs in the trial's sandbox."""

    def __init__(self, name, path):
        self.id = name
        self.path = path
        self.provider = None

    def files(self):
        return {"policies/%s.py" % self.id: self.path}

    def decide(self, box, contract, observation):
        try:
            return box.call({"op": "policy", "name": self.id, "observation": observation})["action"]
        except sandbox.SandboxError as error:
            raise ControllerFailure("policy_failed", str(error)) from None


class ModelController:
    """A model endpoint; the request is made here, by the tool, never inside the sandbox."""

    def __init__(self, model_id, client):
        self.id = model_id
        self.client = client
        self.provider = {"model_id": client.model_id}

    def files(self):
        return {}

    def decide(self, box, contract, observation):
        messages = [{"role": "system", "content": contract.prompt()},
                    {"role": "user", "content": observation_text(observation)}]
        try:
            return self.client.complete_json(messages, contract.schema())
        except chat.ChatError as error:
            code = "http_error" if error.status is not None else (
                "invalid_answer" if "JSON" in str(error) or "message" in str(error) else "endpoint_unreachable")
            raise ControllerFailure(code, str(error), error.status) from None


def controller_from_policy_argument(text):
    name, separator, path = text.partition("=")
    if not separator or not CONTROLLER_PATTERN.match(name) or not os.path.isfile(path):
        raise ToolFailure("--policy needs <name>=<policy file>, got %s" % text)
    return PolicyController(name, os.path.abspath(path))


def controllers_from_arguments(arguments):
    """The scripted policies of "--policy", or the models of "--models-env"; distinct, path-safe names."""
    from . import contract
    if arguments.policy:
        chosen = [controller_from_policy_argument(text) for text in arguments.policy]
    else:
        chosen = [ModelController(model_id, client) for model_id, client in contract.models_from_arguments(arguments)]
        if not chosen:
            raise ToolFailure("the model list is empty")
    names = [c.id for c in chosen]
    if len(set(names)) != len(names) or not all(CONTROLLER_PATTERN.match(n) for n in names):
        raise ToolFailure("controller names must be distinct and match [a-z][a-z0-9_-]{0,47}")
    return chosen


class ReplayMismatch(Exception):
    pass


def run_trial(bundle, contract, controller, seed, library=None, wall_seconds=sandbox.DEFAULT_WALL_SECONDS,
              recorded=None):
    """One episode in a fresh sandbox. With `recorded` (a trial.json record), its accepted actions are
    replayed first and every frame checked against it; the controller decides from there on. Returns a
    Trial; its record's "steps" hold one entry per frame, its camera frame's name and the step's reason."""
    summary = {"controller": controller.id, "seed": str(seed), "decisions": 0, "outcome": "task_failure", "reward": 0.0}
    record = {"version": 1, "task": contract.id, "controller": controller.id, "seed": str(seed),
              "frames": [], "actions": []}
    timings, images, reasons = [], [], []
    replay = list(recorded["actions"][:recorded.get("decisions", len(recorded["actions"]))]) if recorded else []

    def keep(reply):
        image, reason = frame_image(reply), reply.get("reason")
        if reason is not None and (not isinstance(reason, str) or len(reason) > MAX_REASON_CHARS):
            raise sandbox.SandboxError("task code in the sandbox sent a reason that is not a text of at most %d "
                                       "characters" % MAX_REASON_CHARS)
        record["frames"].append(_frame(reply))
        images.append(image)
        reasons.append((reply["outcome"] or "") if reason is None else reason)
        _check_replayed(recorded, record)
    try:
        with sandbox.Sandbox(bundle, controller.files(), library, wall_seconds) as box:
            frame = box.call({"op": "reset", "seed": seed})
            keep(frame)
            total = 0.0
            for step in range(1, contract.max_steps + 1):
                if frame["outcome"] is not None:
                    break
                if step <= len(replay):
                    action = replay[step - 1]
                else:
                    started = time.monotonic()
                    try:
                        action = contract.check_action(controller.decide(box, contract, frame["observation"]))
                    except ValueError as refusal:
                        raise ControllerFailure("invalid_action", str(refusal)) from None
                    finally:
                        timings.append({"step": step, "milliseconds": round((time.monotonic() - started) * 1000, 3)})
                answer = box.call({"op": "step", "action": action})
                if "refused" in answer:
                    raise ControllerFailure("refused_action", answer["refused"])
                frame = answer
                keep(frame)
                record["actions"].append(action)
                total += frame["reward"]
                summary["decisions"] = step
            summary["reward"] = round(total, 6)
            summary["outcome"] = frame["outcome"] or "task_failure"
    except ControllerFailure as failure:
        step = summary["decisions"] + 1
        elapsed = next((t["milliseconds"] for t in timings if t["step"] == step), 0.0)
        summary["outcome"] = "policy_error"
        summary["controller_failure"] = {"step": step, "code": failure.code, "elapsed_ms": elapsed}
        if failure.http_status is not None:
            summary["controller_failure"]["http_status"] = failure.http_status
        summary["error"] = str(failure)
    except sandbox.SandboxError as error:
        summary["outcome"] = "task_error"
        summary["error"] = str(error)
    if reasons and "error" in summary:
        reasons[-1] = summary["error"]
    record["steps"] = [{"image": None if image is None else frame_name(index), "feedback": {"reason": reason}}
                       for index, (image, reason) in enumerate(zip(images, reasons))]
    record["decisions"] = summary["decisions"]
    record["outcome"] = summary["outcome"]
    for key in ("controller_failure", "error"):
        if key in summary:
            record[key] = summary[key]
    return Trial(summary, record, timings, images)


def frame_name(index):
    """The camera frame of observation `index` beside trial.json."""
    return "%03d.png" % index


def _frame(reply):
    return {"observation": reply["observation"], "reward": reply["reward"], "outcome": reply["outcome"]}


def frame_image(reply):
    """The PNG bytes of a reply's camera frame, None without one; SandboxError for anything but a PNG of 1 to
    1024 pixels a side (the task code shares the sandbox with the runner that encodes it)."""
    text = reply.get("image")
    if text is None:
        return None
    try:
        if not isinstance(text, str) or len(text) > MAX_IMAGE_BYTES * 4 // 3 + 4:
            raise ValueError
        data = base64.b64decode(text.encode("ascii"), validate=True)
        width, height = struct.unpack(">II", data[16:24])
        if data[:8] != PNG_SIGNATURE or data[12:16] != b"IHDR" or not (1 <= width <= MAX_IMAGE_SIDE
                                                                       and 1 <= height <= MAX_IMAGE_SIDE):
            raise ValueError
    except (ValueError, UnicodeEncodeError, struct.error):
        raise sandbox.SandboxError("task code in the sandbox sent a camera frame that is not a PNG of 1 to %d "
                                   "pixels a side" % MAX_IMAGE_SIDE) from None
    return data


def _check_replayed(recorded, record):
    if recorded is None:
        return
    index = len(record["frames"]) - 1
    frames = recorded.get("frames", [])
    if index < len(frames) and index <= recorded.get("decisions", 0) and frames[index] != record["frames"][index]:
        raise ReplayMismatch("trial %s/%s differs from its replay at step %d" % (record["controller"], record["seed"], index))


def run_trials(jobs, work):
    """Runs the callables in `work` on up to `jobs` threads; results in the order of `work`."""
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
        return [future.result() for future in [pool.submit(item) for item in work]]


def check_output_outside(output, inputs):
    """Refuses an output folder that exists or lies in (or is) one of the input folders."""
    real = os.path.realpath(output)
    if os.path.lexists(output):
        raise ToolFailure("output folder %s already exists" % output)
    for folder in inputs:
        inside = os.path.realpath(folder)
        if real == inside or real.startswith(inside.rstrip("/") + "/"):
            raise ToolFailure("the output folder lies inside an input bundle or archive")


def copy_task(bundle, target):
    """The bundle's folders and regular files, as the sandbox copies them; ToolFailure for one too large."""
    os.makedirs(os.path.dirname(target), exist_ok=True)
    try:
        sandbox.copy_bundle(bundle, target)
    except sandbox.SandboxError as error:
        raise ToolFailure(str(error)) from None


def write_archive(output, contract, controllers, results, extra=None):
    """The report, trial and manifest files of a finished run in `output` (which holds task/ already)."""
    trials = []
    for summary, record, timings, images in results:
        folder = os.path.join(output, "trials", summary["controller"], summary["seed"])
        os.makedirs(folder, exist_ok=True)
        for index, image in enumerate(images):
            if image is not None:
                report.write_bytes(os.path.join(folder, frame_name(index)), image)
        report.write_json(os.path.join(folder, "trial.json"), record)
        report.write_json(os.path.join(folder, "timings.json"), {"decisions": timings})
        report.write_text(os.path.join(folder, "trial.html"), _trial_page(contract, summary))
        trials.append({k: v for k, v in summary.items()})
    document = {"version": 1, "task": contract.id, "controllers": [controller_entry(c) for c in controllers],
                "trials": trials}
    document.update(extra or {})
    report.write_json(os.path.join(output, "report.json"), document)
    report.write_text(os.path.join(output, "report.html"), report_page(document))
    write_manifest(output)
    return document


def controller_entry(controller):
    entry = {"id": controller.id}
    if controller.provider:
        entry["provider"] = dict(controller.provider)
    return entry


def _hash(path):
    digest = hashlib.sha256()
    with open(path, "rb") as stream:
        for block in iter(lambda: stream.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def _archive_files(folder):
    files = []
    for base, folders, names in os.walk(folder):
        folders.sort()
        for name in sorted(names):
            path = os.path.join(base, name)
            relative = os.path.relpath(path, folder)
            if relative != "manifest.json" and not name.endswith(".tmp") and name != "timings.json":
                files.append(relative)
    return files


def write_manifest(folder):
    report.write_json(os.path.join(folder, "manifest.json"),
                      {"version": 1, "files": {name: _hash(os.path.join(folder, name)) for name in _archive_files(folder)}})


def check_manifest(folder):
    manifest = read_json(os.path.join(folder, "manifest.json"), MAX_REPORT_BYTES, "manifest.json")
    files = manifest.get("files") if isinstance(manifest, dict) else None
    if not isinstance(files, dict):
        raise ToolFailure("manifest.json lists no files")
    unlisted = sorted(set(_archive_files(folder)) - set(files))
    if unlisted:
        raise ToolFailure("manifest.json does not list %s" % unlisted[0])
    for name, digest in sorted(files.items()):
        path = os.path.join(folder, name)
        if os.path.isabs(name) or ".." in name.split("/") or os.path.islink(path):
            raise ToolFailure("manifest.json names %s, which is not a file of the archive" % name)
        if not os.path.isfile(path):
            raise ToolFailure("the archive is missing %s" % name)
        if _hash(path) != digest:
            raise ToolFailure("%s of the archive does not match its manifest" % name)


def read_trial(folder, summary):
    controller, seed = summary.get("controller"), summary.get("seed")
    if not isinstance(controller, str) or not CONTROLLER_PATTERN.match(controller) or not is_seed_text(seed):
        raise ToolFailure("report.json lists a trial that is not a controller and a seed")
    path = os.path.join(folder, "trials", controller, seed, "trial.json")
    if not os.path.isfile(path):
        raise ToolFailure("the archive's trial %s/%s has no trial.json" % (controller, seed))
    record = read_json(path, MAX_TRIAL_BYTES, "trial %s/%s" % (controller, seed))
    if not isinstance(record, dict) or not isinstance(record.get("frames"), list) \
            or not isinstance(record.get("actions"), list) or type(record.get("decisions")) is not int \
            or not 0 <= record["decisions"] <= len(record["actions"]) or len(record["frames"]) < record["decisions"] + 1:
        raise ToolFailure("the archive's trial %s/%s is missing frames" % (controller, seed))
    return record


class ReplayController:
    """Stands in for the recorded controller while its actions are replayed."""

    def __init__(self, controller_id):
        self.id = controller_id
        self.provider = None

    def files(self):
        return {}

    def decide(self, box, contract, observation):
        raise ControllerFailure("replay_ended", "the recorded actions ended")


def verify_archive(folder, jobs, library=None, wall_seconds=sandbox.DEFAULT_WALL_SECONDS, allow_empty=False):
    """Replays every archived trial with the archive's own task copy in the sandbox; ToolFailure on the
    first difference. Writes nothing. Returns the report's trials. `allow_empty` admits a case of a suite
    run that has no seeds in the run's partition (a lighting suite's evaluation cases in a development run)."""
    check_manifest(folder)
    document = read_json(os.path.join(folder, "report.json"), MAX_REPORT_BYTES, "report.json")
    trials = document.get("trials") if isinstance(document, dict) else None
    if not isinstance(trials, list) or (not trials and not allow_empty):
        raise ToolFailure("report.json lists no trials")
    if not trials:
        return trials
    task = os.path.join(folder, "task")
    contract = Contract(task)
    records = [(summary, read_trial(folder, summary)) for summary in trials]

    def verify(summary, record):
        def work():
            trial = run_trial(task, contract, ReplayController(summary["controller"]), int(summary["seed"]),
                              library, wall_seconds, record)
            replayed = trial.summary
            _check_replayed_images(folder, record, trial.images)
            if replayed["outcome"] == "task_error":
                raise ToolFailure("trial %s/%s: %s" % (summary["controller"], summary["seed"], replayed["error"]))
            ended = record.get("outcome") in ("success", "task_failure")
            if replayed["decisions"] != record["decisions"] or (ended and replayed["outcome"] != record["outcome"]):
                raise ReplayMismatch("trial %s/%s does not end as recorded" % (summary["controller"], summary["seed"]))
            return replayed
        return work
    try:
        run_trials(jobs, [verify(s, r) for s, r in records])
    except ReplayMismatch as mismatch:
        raise ToolFailure(str(mismatch)) from None
    return trials


def _check_replayed_images(folder, record, images):
    """Every camera frame trial.json names is the replay's frame of that observation, byte for byte."""
    steps = record.get("steps")
    if steps is None:
        return
    trial = os.path.join(folder, "trials", record["controller"], record["seed"])
    where = "trial %s/%s" % (record["controller"], record["seed"])
    if not isinstance(steps, list) or len(steps) != len(record["frames"]):
        raise ToolFailure("the archive's %s is missing frames" % where)
    for index, step in enumerate(steps[:len(images)]):
        name = step.get("image") if isinstance(step, dict) else None
        if name is None and images[index] is None:
            continue
        if name != frame_name(index) or images[index] is None \
                or read_bounded(os.path.join(trial, name), MAX_IMAGE_BYTES, "camera frame") != images[index]:
            raise ReplayMismatch("%s camera frame %s differs from its replay" % (where, frame_name(index)))


def report_page(document):
    rows = "".join("<tr><td>%s</td><td>%s</td><td>%s</td><td>%d</td><td>%s</td></tr>\n" % (
        html.escape(t["controller"]), html.escape(t["seed"]), html.escape(t["outcome"]), t["decisions"],
        html.escape(t.get("error", ""))) for t in document["trials"])
    return ("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%s</title></head><body>\n"
            "<h1>Custom task %s</h1>\n<table>\n<tr><th>Controller</th><th>Seed</th><th>Outcome</th>"
            "<th>Decisions</th><th>Error</th></tr>\n%s</table>\n</body></html>\n"
            % (html.escape(document["task"]), html.escape(document["task"]), rows))


def _trial_page(contract, summary):
    failure = summary.get("error", "")
    return ("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%s %s/%s</title></head><body>\n"
            "<h1>%s · Seed %s</h1>\n<p>Outcome: %s after %d decisions.</p>\n<p>%s</p>\n</body></html>\n"
            % (html.escape(contract.id), html.escape(summary["controller"]), html.escape(summary["seed"]),
               html.escape(summary["controller"]), html.escape(summary["seed"]), html.escape(summary["outcome"]),
               summary["decisions"], html.escape(failure)))
