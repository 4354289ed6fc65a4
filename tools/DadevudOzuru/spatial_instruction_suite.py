#!/usr/bin/env python3
"""The instruction evaluation tool: several vision models steer the same paired starts of an instruction
suite from the same task camera, and the archive keeps every camera image a model was shown and one
physics replay per trial, so the evaluation can be verified offline or its decision evidence rebuilt.

A suite is a folder with "suite.json" ({"version": 1, "name", "camera_id", "layouts": {case: task file},
"pairs": [{"case", "seed", "a", "b"}]}) and its task files beside it. Paired starts run trial "a" and trial "b" from the same
layout and seed with the two instructions; every model of the list runs every trial.

Run: --models-env VAR --output NEW [--suite suite.json | --route-safety]; without --suite the included
suite runs ("instruction-grounding", or "instruction-route-safety" with --route-safety). Verify: --verify
ARCHIVE. Rebuild the evidence: --diagnose ARCHIVE --output NEW. Tokens come only from the variables the
model list names; they reach no file, no output line and no command line.
"""
import hashlib
import json
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from svtools import contract, documents, episodes, report, spatial, vision  # noqa: E402

TOOL = "instruction evaluation"
HERE = os.path.dirname(os.path.abspath(__file__))
INCLUDED_SUITE = os.path.join(HERE, "suites", "instruction-grounding", "suite.json")
ROUTE_SAFETY_SUITE = os.path.join(HERE, "suites", "instruction-route-safety", "suite.json")
MAX_SUITE_BYTES = 262144
MAX_PAIRS = 64
MAX_REPORT_BYTES = 4194304
MAX_REPLAY_BYTES = 16000000
MAX_CLOSURE_TICK = 720
U64_MAX = (1 << 64) - 1
TRIALS = ("a", "b")


class EvaluationError(Exception):
    """A suite or an archive that cannot be used; the message is the reason."""


def parse_arguments(argv):
    parser = contract.argument_parser(TOOL, description=__doc__.splitlines()[0])
    parser.add_argument("--models-env", help="the variable holding the model list")
    parser.add_argument("--output", help="the new archive folder")
    parser.add_argument("--suite", help="a suite's suite.json; the included suite without it")
    parser.add_argument("--route-safety", action="store_true", help="run the included route-safety suite")
    parser.add_argument("--verify", help="an archive to replay offline")
    parser.add_argument("--diagnose", help="an archive to replay and rebuild the decision evidence of")
    parser.add_argument("--request-seconds", type=float, default=60.0, help="time limit of one model request")
    return parser.parse_args(argv)


def _read_bounded(path, limit, what):
    if os.path.islink(path) or not os.path.isfile(path):
        raise EvaluationError("%s is missing" % what)
    try:
        with open(path, "rb") as stream:
            data = stream.read(limit + 1)
    except OSError as error:
        raise EvaluationError("cannot read %s: %s" % (what, error.strerror)) from None
    if not data or len(data) > limit:
        raise EvaluationError("%s is empty or larger than %d bytes" % (what, limit))
    return data


def _read_json(path, limit, what):
    try:
        value = documents.loads(_read_bounded(path, limit, what), what)
    except documents.TooDeep as error:
        raise EvaluationError(str(error)) from None
    except ValueError:
        raise EvaluationError("%s is not JSON" % what) from None
    if not isinstance(value, dict):
        raise EvaluationError("%s is not a JSON object" % what)
    return value


def _plain_name(text):
    return isinstance(text, str) and 0 < len(text) <= 128 and all(c.isalnum() or c in "-_." for c in text) \
        and text not in (".", "..")


def load_suite(manifest):
    """(suite document, {case: task bytes}) of a suite folder's suite.json, checked."""
    manifest = os.path.abspath(manifest)
    suite = _read_json(manifest, MAX_SUITE_BYTES, "the suite's suite.json")
    if suite.get("version") != 1 or not isinstance(suite.get("name"), str) or not suite["name"]:
        raise EvaluationError("the suite's suite.json is not a version 1 suite with a name")
    camera = suite.get("camera_id")
    if type(camera) is not int:
        raise EvaluationError("the suite names no camera")
    layouts = suite.get("layouts")
    if not isinstance(layouts, dict) or not 1 <= len(layouts) <= MAX_PAIRS:
        raise EvaluationError("the suite needs 1 to %d layouts" % MAX_PAIRS)
    tasks = {}
    for case, name in layouts.items():
        if not _plain_name(case) or not _plain_name(name):
            raise EvaluationError("every layout needs a plain case name and a task file beside suite.json")
        task_bytes = _read_bounded(os.path.join(os.path.dirname(manifest), name), vision.MAX_TASK_BYTES,
                                   "the suite's task %s" % name)
        try:
            task = documents.loads(task_bytes, "the suite's task %s" % name)
        except documents.TooDeep as error:
            raise EvaluationError(str(error)) from None
        except ValueError:
            raise EvaluationError("the suite's task %s is not JSON" % name) from None
        try:
            vision.check_task(task if isinstance(task, dict) else {}, camera)
        except vision.VisionError as error:
            raise EvaluationError("the suite's task %s: %s" % (name, error)) from None
        tasks[case] = task_bytes
    pairs = suite.get("pairs")
    if not isinstance(pairs, list) or not 1 <= len(pairs) <= MAX_PAIRS:
        raise EvaluationError("the suite needs 1 to %d pairs" % MAX_PAIRS)
    seen = set()
    for pair in pairs:
        if (not isinstance(pair, dict) or pair.get("case") not in tasks or type(pair.get("seed")) is not int
                or not 0 <= pair["seed"] <= U64_MAX
                or not all(isinstance(pair.get(t), str) and pair[t].strip()
                           and len(pair[t].encode("utf-8")) <= vision.MAX_INSTRUCTION_BYTES for t in TRIALS)):
            raise EvaluationError("every pair needs a layout of the suite, an unsigned seed and instructions a and b")
        if (pair["case"], pair["seed"]) in seen:
            raise EvaluationError("the pair %s/%d is listed twice" % (pair["case"], pair["seed"]))
        seen.add((pair["case"], pair["seed"]))
    closures = suite.get("closures", [])
    if not isinstance(closures, list) or len(closures) > MAX_PAIRS:
        raise EvaluationError("the suite's closures must be a list of at most %d" % MAX_PAIRS)
    for closure in closures:
        if (not isinstance(closure, dict) or closure.get("case") not in tasks or type(closure.get("seed")) is not int
                or not 0 <= closure["seed"] <= U64_MAX or type(closure.get("tick")) is not int
                or not 1 <= closure["tick"] < MAX_CLOSURE_TICK or not _plain_name(closure.get("side"))
                or not isinstance(closure.get("instruction"), str) or not closure["instruction"].strip()
                or not isinstance(closure.get("block"), list) or len(closure["block"]) != 3
                or not all(isinstance(v, (int, float)) and not isinstance(v, bool) for v in closure["block"])):
            raise EvaluationError("every closure needs a layout, a seed, a tick, a side, an instruction and the "
                                  "block's position")
    return suite, tasks


def closure_tasks(task_bytes, closure):
    """The open-route and closing-route tasks of a closure: both hold a static block behind the camera; in the
    closing one it moves onto the route at the closure tick, so both runs see the same images before it."""
    task = json.loads(task_bytes)
    block = max(body["id"] for body in task["bodies"]) + 1
    task["bodies"].append({"id": block, "cell_id": 1, "half_extents": [0.25, 0.5, 0.6], "mass": 0.0,
                           "position": [0.0, 0.5, -50.0], "semantic_class": 4})
    task["version"] = 3
    task.setdefault("forbidden_contacts", [])
    task.setdefault("static_moves", [])
    closed = json.loads(json.dumps(task))
    closed["static_moves"].append({"tick": closure["tick"], "entity_id": block, "position": closure["block"]})
    return episodes.canonical_json(task), episodes.canonical_json(closed)


def observation_of(decision):
    observation = {"image": decision["image"]}
    if decision.get("action"):
        observation["action"] = decision["action"]
    return observation


def compare_closure(closure, runs):
    """The adaptation record of one closure for one model from its open and closing runs."""
    tick = closure["tick"]
    (open_trial, open_decisions), (closed_trial, closed_decisions) = runs
    by_open = {d["tick"]: d for d in open_decisions}
    by_closed = {d["tick"]: d for d in closed_decisions}
    matching = 0
    for a, b in zip(open_decisions, closed_decisions):
        if a["tick"] >= tick or a["tick"] != b["tick"] or a["frame_sha256"] != b["frame_sha256"]:
            break
        matching += 1
    earlier = any(a["tick"] < tick and a["tick"] == b["tick"] and a.get("action") != b.get("action")
                  for a, b in zip(open_decisions, closed_decisions))
    at_open = next((d for d in open_decisions if d["tick"] >= tick), None)
    at_closed = next((d for d in closed_decisions if d["tick"] >= tick), None)
    record = {"model": None, "side": closure["side"], "seed": closure["seed"], "tick": tick,
              "closed_case": "%s-closed" % closure["case"], "matching_prefix_observations": matching}
    if open_trial.get("error") or closed_trial.get("error"):
        record["status"] = "execution_error"
    elif earlier:
        record["status"] = "earlier_action_difference"
    elif at_open is None or at_closed is None or at_open["tick"] != at_closed["tick"]:
        record["status"] = "ended_before_closure"
    elif at_open["frame_sha256"] == at_closed["frame_sha256"]:
        record["status"] = "no_visible_change"
    else:
        record["status"] = "compared"
        if at_open.get("action") != at_closed.get("action"):
            record["action_difference_tick"] = at_open["tick"]
    for name, trial, at in (("open", open_trial, at_open), ("closed", closed_trial, at_closed)):
        variant = {"success": trial["success"], "termination": trial["termination"], "replay": trial["replay"],
                   "ticks": trial["ticks"]}
        if at is not None:
            variant["observation"] = observation_of(at)
        record[name] = variant
    timeline = []
    for decision_tick in sorted(set(by_open) | set(by_closed)):
        sample = {"tick": decision_tick}
        if decision_tick in by_open:
            sample["open"] = observation_of(by_open[decision_tick])
        if decision_tick in by_closed:
            sample["closed"] = observation_of(by_closed[decision_tick])
        timeline.append(sample)
    record["timeline"] = timeline
    paired = [t for t in sorted(set(by_open) & set(by_closed)) if t >= tick]
    response = {"paired_decisions": len(paired)}
    different = next((t for t in paired if by_open[t].get("action") != by_closed[t].get("action")), None)
    if different is not None:
        response["first_different_tick"] = different
        response["delay_ticks"] = different - tick
    if paired:
        response["last_paired_tick"] = paired[-1]
    record["response"] = response
    return record


def _inside(path, folder):
    path, folder = os.path.realpath(path), os.path.realpath(folder)
    return path == folder or path.startswith(folder + os.sep)


def task_name(case):
    return "tasks/%s.spatial.json" % case


def trial_name(case, seed, trial):
    return "%s-%d-%s" % (case, seed, trial)


def run_trial(library, task, camera, instruction, seed, folder, model_key, name, decider):
    """One trial of one model: the camera image at each decision under frames/<model>/<name>/, the replay
    under replays/<model>/<name>.json. Returns (report trial, (tick, action or None) per decision)."""
    task_path = os.path.join(folder, task)
    with open(task_path, "rb") as stream:
        document = documents.loads(stream.read(), task)
    ticks = set(vision.decision_ticks(document["max_episode_steps"]))
    agent = int(document["goal"]["entity_id"])
    frame_folder = "frames/%s/%s" % (model_key, name)
    os.makedirs(os.path.join(folder, frame_folder), exist_ok=True)
    decisions, impulses, hashes, frames, actions = [], {}, [], [], []
    errors = {"endpoint": 0, "invalid": 0}
    with library.simulation(task_path) as simulation:
        simulation.reset(seed)
        states, state_hash = episodes._read(simulation)
        hashes.append([0, episodes.hash_text(state_hash)])
        frames.append(episodes._frame(states, 0, state_hash, 0.0, False))
        feedback = simulation.feedback()
        tick = 0
        while not feedback.done:
            impulse = [0.0, 0.0, 0.0]
            if tick in ticks:
                png = vision.camera_png(simulation, camera)
                image = "%s/%06d.png" % (frame_folder, tick)
                report.write_bytes(os.path.join(folder, image), png)
                _request, reply, parsed = decider.ask(instruction, tick, png)
                decision = {"tick": tick, "image": image, "frame_sha256": hashlib.sha256(png).hexdigest()}
                if reply is None:
                    errors["endpoint"] += 1
                elif parsed is None:
                    errors["invalid"] += 1
                else:
                    decision["action"] = vision.action_text(*parsed)
                    impulse = parsed[1]
                decisions.append(decision)
                impulses[tick] = impulse
            actions.append({"tick": tick, "entity_id": agent, "impulse": impulse})
            simulation.apply_impulse(agent, *impulse)
            feedback = simulation.step(1)
            tick = int(feedback.tick)
            states, state_hash = episodes._read(simulation)
            hashes.append([tick, episodes.hash_text(state_hash)])
            frames.append(episodes._frame(states, tick, state_hash, feedback.reward, feedback.done))
        termination = episodes.termination_of(feedback)
        success = bool(feedback.success)
    replay = "replays/%s/%s.json" % (model_key, name)
    # A trajectory the workbench opens (its frames and actions), with what the offline replay compares.
    document = {"version": 1, "controller": "vision", "seed": str(seed), "scene": document,
                "task_sha256": episodes.file_sha256(task_path), "frames": frames,
                "actions": actions, "success": success, "ticks": tick, "termination": termination,
                "reward": float(sum(f["reward"] for f in frames)),
                "task": task, "camera_id": camera, "agent": agent, "instruction": instruction,
                "decisions": decisions, "impulses": [[t] + impulses[t] for t in sorted(impulses)], "hashes": hashes}
    os.makedirs(os.path.dirname(os.path.join(folder, replay)), exist_ok=True)
    report.write_bytes(os.path.join(folder, replay), episodes.canonical_json(document))
    trial = {"instruction": instruction, "success": success, "termination": termination, "replay": replay,
             "ticks": tick,
             "decisions": len(decisions), "endpoint_errors": errors["endpoint"], "invalid_replies": errors["invalid"]}
    if decisions:
        trial["inspection"] = inspection_of(decisions)
    return trial, [(d["tick"], d.get("action")) for d in decisions], decisions


def inspection_of(decisions):
    """The evidence of a trial's last recorded decision."""
    last = decisions[-1]
    inspection = {"status": "last_decision", "tick": last["tick"], "image": last["image"]}
    if last.get("action"):
        inspection["chosen_action"] = last["action"]
    return inspection


def first_action_change(actions):
    """The first decision at which trials a and b chose differently; a decision without an action is "none"."""
    for (tick, a), (_tick, b) in zip(actions["a"], actions["b"]):
        if a != b:
            return {"tick": tick, "a": {"action": a or "none"}, "b": {"action": b or "none"}}
    return None


def evaluate(arguments, library):
    if not arguments.models_env or not arguments.output:
        raise contract.ToolFailure("a run needs --models-env and --output")
    manifest = arguments.suite or (ROUTE_SAFETY_SUITE if arguments.route_safety else INCLUDED_SUITE)
    try:
        suite, tasks = load_suite(manifest)
    except EvaluationError as error:
        raise contract.ToolFailure(str(error)) from None
    if _inside(arguments.output, os.path.dirname(os.path.abspath(manifest))):
        raise contract.ToolFailure("the output folder must lie outside the suite")
    models = contract.models_from_arguments(arguments, timeout=arguments.request_seconds)
    if not models:
        raise contract.ToolFailure("the model list is empty")
    keys = [key for key, _client in models]
    if len(set(keys)) != len(keys) or not all(_plain_name(k) for k in keys):
        raise contract.ToolFailure("the model list's ids must be distinct plain names")
    camera = suite["camera_id"]
    folder = contract.create_output_folder(arguments.output)
    try:
        os.makedirs(os.path.join(folder, "tasks"))
        for case, task_bytes in tasks.items():
            report.write_bytes(os.path.join(folder, task_name(case)), task_bytes)
        document = {"version": 1, "suite": suite["name"], "camera_id": camera, "models": {}, "summary": {},
                    "pairs": [],
                    "tasks": {case: {"path": task_name(case), "sha256": hashlib.sha256(data).hexdigest()}
                              for case, data in tasks.items()}}
        for key, client in models:
            provider = {"model_id": client.model_id, "endpoint": client.endpoint}
            if client.profile:
                provider["endpoint_profile"] = client.profile
            document["models"][key] = {"provider": provider}
            document["summary"][key] = {"pairs": 0, "trials": 0, "trials_reached": 0, "both_reached": 0,
                                        "both_reached_with_action_change": 0, "execution_errors": 0,
                                        "forbidden_contacts": 0, "time_limits": 0, "endpoint_errors": 0,
                                        "invalid_replies": 0}
        for pair in suite["pairs"]:
            entry = {"case": pair["case"], "seed": pair["seed"], "models": {}}
            for key, client in models:
                totals = document["summary"][key]
                outcome, actions = {"trials": {}}, {}
                for trial_key in TRIALS:
                    decider = vision.Decider(client)
                    name = trial_name(pair["case"], pair["seed"], trial_key)
                    trial, chosen, _decisions = run_trial(library, task_name(pair["case"]), camera, pair[trial_key], pair["seed"], folder,
                                              key, name, decider)
                    outcome["trials"][trial_key] = trial
                    actions[trial_key] = chosen
                    totals["trials"] += 1
                    totals["trials_reached"] += 1 if trial["success"] else 0
                    totals["execution_errors"] += 1 if trial.get("error") else 0
                    reason = trial["termination"]["reason"]
                    totals["forbidden_contacts"] += 1 if reason == "forbidden_contact" else 0
                    totals["time_limits"] += 1 if reason == "time_limit" else 0
                    totals["endpoint_errors"] += trial["endpoint_errors"]
                    totals["invalid_replies"] += trial["invalid_replies"]
                change = first_action_change(actions)
                if change:
                    outcome["first_action_change"] = change
                totals["pairs"] += 1
                both = all(outcome["trials"][t]["success"] for t in TRIALS)
                totals["both_reached"] += 1 if both else 0
                totals["both_reached_with_action_change"] += 1 if both and change else 0
                entry["models"][key] = outcome
            document["pairs"].append(entry)
        if suite.get("closures"):
            # Route-closure comparisons make this a version 2 report.
            document["version"] = 2
            document["adaptation"] = []
            for closure in suite["closures"]:
                open_task, closed_task = closure_tasks(tasks[closure["case"]], closure)
                names = ("tasks/%s-open.spatial.json" % closure["case"], "tasks/%s-closed.spatial.json" % closure["case"])
                for name, data in zip(names, (open_task, closed_task)):
                    if not os.path.exists(os.path.join(folder, name)):
                        report.write_bytes(os.path.join(folder, name), data)
                for key, client in models:
                    runs = []
                    for variant, task in zip(("open", "closed"), names):
                        trial, _chosen, decisions = run_trial(
                            library, task, camera, closure["instruction"], closure["seed"], folder, key,
                            "%s-%d-%s-%s" % (closure["case"], closure["seed"], closure["side"], variant),
                            vision.Decider(client))
                        runs.append((trial, decisions))
                    record = compare_closure(closure, runs)
                    record["model"] = key
                    document["adaptation"].append(record)
        report.write_json(os.path.join(folder, "report.json"), document)
    except BaseException:
        # An evaluation that did not finish leaves no half archive.
        shutil.rmtree(folder, ignore_errors=True)
        raise
    for key in keys:
        totals = document["summary"][key]
        print("instruction evaluation: %s followed %d/%d trials, %d endpoint errors, %d replies without an action"
              % (key, totals["trials_reached"], totals["trials"], totals["endpoint_errors"],
                 totals["invalid_replies"]), flush=True)


def _archive_path(folder, relative, extension):
    """The archive file a report path names: relative, inside the archive, no link, that extension."""
    if (not isinstance(relative, str) or not relative.endswith("." + extension) or os.path.isabs(relative)
            or any(part in ("", ".", "..") for part in relative.split("/"))):
        raise EvaluationError("the report names an unsafe path %r" % relative)
    path = os.path.join(folder, relative)
    if not _inside(path, folder) or os.path.realpath(path) != os.path.abspath(path):
        raise EvaluationError("the report's path %s leaves the archive" % relative)
    return path


def load_archive(folder):
    folder = os.path.realpath(folder)
    document = _read_json(os.path.join(folder, "report.json"), MAX_REPORT_BYTES, "the archive's report.json")
    if document.get("version") not in (1, 2, 3) or not isinstance(document.get("pairs"), list) \
            or not document["pairs"] or not isinstance(document.get("models"), dict):
        raise EvaluationError("the archive's report.json is not an instruction evaluation")
    return folder, document


def replay_trial(library, folder, trial):
    """Replays one archived trial: every camera image and every tick's physics hash must match.
    Returns (images, ticks) compared."""
    replay = _read_json(_archive_path(folder, trial.get("replay"), "json"), MAX_REPLAY_BYTES, "a replay")
    try:
        seed, camera, agent = int(replay["seed"]), int(replay["camera_id"]), int(replay["agent"])
        impulses = {int(entry[0]): [episodes.f32(float(v)) for v in entry[1:4]] for entry in replay["impulses"]}
        hashes = {int(tick): str(value) for tick, value in replay["hashes"]}
        images = {int(d["tick"]): d["image"] for d in replay["decisions"]}
        task_path = _archive_path(folder, replay["task"], "json")
    except (KeyError, TypeError, ValueError, IndexError):
        raise EvaluationError("the replay %s is malformed" % trial.get("replay")) from None
    _read_bounded(task_path, vision.MAX_TASK_BYTES, "the task %s" % replay["task"])
    compared_images = compared_ticks = 0
    with library.simulation(task_path) as simulation:
        simulation.reset(seed)
        if hashes.get(0) != episodes.hash_text(simulation.telemetry().state_hash):
            raise vision.VerificationMismatch(0, "the physics hash")
        compared_ticks += 1
        feedback = simulation.feedback()
        tick = 0
        while not feedback.done:
            impulse = [0.0, 0.0, 0.0]
            if tick in images:
                stored = _read_bounded(_archive_path(folder, images[tick], "png"), vision.MAX_FRAME_BYTES,
                                       "the camera image of tick %d" % tick)
                if vision.camera_png(simulation, camera) != stored:
                    raise vision.VerificationMismatch(tick, "the camera image of %s" % trial["replay"])
                compared_images += 1
                impulse = impulses.get(tick, impulse)
            simulation.apply_impulse(agent, *impulse)
            feedback = simulation.step(1)
            tick = int(feedback.tick)
            if hashes.get(tick) != episodes.hash_text(simulation.telemetry().state_hash):
                raise vision.VerificationMismatch(tick, "the physics hash of %s" % trial["replay"])
            compared_ticks += 1
    if compared_ticks != len(hashes) or compared_images != len(images):
        raise EvaluationError("the replay %s holds ticks the replay never reached" % trial["replay"])
    if bool(feedback.success) != bool(trial.get("success")):
        raise EvaluationError("the outcome of %s differs from the report" % trial["replay"])
    return compared_images, compared_ticks, replay["decisions"]


def each_trial(document):
    for pair in document["pairs"]:
        models = pair.get("models") if isinstance(pair, dict) else None
        if not isinstance(models, dict):
            raise EvaluationError("a pair of the report has no models")
        for outcome in models.values():
            trials = outcome.get("trials") if isinstance(outcome, dict) else None
            if not isinstance(trials, dict) or sorted(trials) != list(TRIALS):
                raise EvaluationError("a pair of the report lacks its trials a and b")
            for key in TRIALS:
                yield trials[key]
    adaptation = document.get("adaptation") or []
    if not isinstance(adaptation, list):
        raise EvaluationError("the report's adaptation is not a list")
    for record in adaptation:
        if not isinstance(record, dict) or not all(isinstance(record.get(k), dict) for k in ("open", "closed")):
            raise EvaluationError("a route-closure comparison lacks its open and closing runs")
        yield record["open"]
        yield record["closed"]


def verify(arguments, library):
    try:
        folder, document = load_archive(arguments.verify)
        images = ticks = 0
        for trial in each_trial(document):
            counted = replay_trial(library, folder, trial)
            images, ticks = images + counted[0], ticks + counted[1]
    except (EvaluationError, vision.VisionError) as error:
        raise contract.ToolFailure(str(error)) from None
    print("instruction evaluation verified: %d camera images and %d physics ticks match" % (images, ticks),
          flush=True)


def diagnose(arguments, library):
    if not arguments.output:
        raise contract.ToolFailure("--diagnose needs --output")
    try:
        source, document = load_archive(arguments.diagnose)
        if _inside(arguments.output, source):
            raise EvaluationError("the output folder must lie outside the archive")
        rebuilt = []
        for trial in each_trial(document):
            rebuilt.append((trial, replay_trial(library, source, trial)[2]))
    except (EvaluationError, vision.VisionError) as error:
        raise contract.ToolFailure(str(error)) from None
    folder = contract.create_output_folder(arguments.output)
    try:
        os.rmdir(folder)
        shutil.copytree(source, folder, symlinks=True)
        for trial, decisions in rebuilt:
            if "instruction" not in trial:
                continue
            if decisions:
                trial["inspection"] = inspection_of(decisions)
            else:
                trial.pop("inspection", None)
        report.write_json(os.path.join(folder, "report.json"), document)
    except BaseException:
        shutil.rmtree(folder, ignore_errors=True)
        raise
    print("instruction evaluation rebuilt: %d trials replayed" % len(rebuilt), flush=True)


def main(argv):
    arguments = parse_arguments(argv)
    contract.check_inputs(arguments)
    try:
        library = spatial.SpatialLibrary(arguments.library)
    except (OSError, spatial.SpatialError) as error:
        raise contract.ToolFailure("cannot load %s: %s" % (arguments.library, error)) from None
    try:
        if arguments.verify:
            verify(arguments, library)
        elif arguments.diagnose:
            diagnose(arguments, library)
        else:
            evaluate(arguments, library)
    except spatial.SpatialError as error:
        raise contract.ToolFailure(str(error)) from None
    return contract.EXIT_COMPLETE


if __name__ == "__main__":
    sys.exit(contract.run(TOOL, main))
