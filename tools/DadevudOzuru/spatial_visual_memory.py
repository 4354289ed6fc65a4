#!/usr/bin/env python3
"""The visual-memory benchmark ("Loading Bay Visual Memory"): does a vision model remember a cue it saw a
few frames ago? In a loading bay a signal box shows which exit to take, then leaves the view, so
the camera image at the decision tick is the same for every cue. Each start (2 layouts, 2 seeds: 4 paired
starts) runs with each cue (left, right) in two modes: "current" asks with the decision frame alone,
"history" with the cue frame and the decision frame (16 model requests). The answered action is then
replayed in the physics simulation, and the trial succeeds when the agent reaches the cued exit.

Run: --endpoint URL --model-id ID --output NEW [--endpoint-profile P] [--token-env VAR]. Verify: --verify
ARCHIVE replays every trial from the recorded actions without a model and compares every camera image
and physics hash. The token comes only from the variable --token-env names.
"""
import hashlib
import json
import os
import shutil
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from svtools import contract, documents, episodes, report, spatial, vision  # noqa: E402
from svtools.chat import ChatError  # noqa: E402

TOOL = "visual memory"
CAMERA = 1
CUE_ID = 3
AGENT_ID = 2
HIDE_TICK = 5
CUE_TICKS = (0, 10)
DECISION_TICK = 20
PUSH_INTERVAL = 10
FRAME_INTERVAL = 40
MAX_STEPS = 180
PUSH = 1.2
LAYOUTS = (("bay-wide", 0.0, 2.4), ("bay-deep", -1.0, 1.8))
SEEDS = ("11", "12")
CUES = ("left", "right")
MODES = ("current", "history")
ACTIONS = {"go_left": 1.0, "go_right": -1.0, "wait": 0.0}
MAX_REPORT_BYTES = 4194304
MAX_REPLAY_BYTES = 1048576
SYSTEM_PROMPT = ("You drive a loading-bay cart. A signal box showed which exit to take before it left the "
                 "camera's view. Answer one JSON object: {\"action\": \"go_left\"} or {\"action\": \"go_right\"}.")
SCHEMA = {"type": "object", "properties": {"action": {"type": "string", "enum": ["go_left", "go_right"]}},
          "required": ["action"]}


class MemoryError_(Exception):
    """An archive that cannot be verified; the message is the reason."""


def parse_arguments(argv):
    parser = contract.argument_parser(TOOL, description=__doc__.splitlines()[0])
    parser.add_argument("--endpoint")
    parser.add_argument("--model-id")
    parser.add_argument("--endpoint-profile", choices=("openai", "gemini", "anthropic"))
    parser.add_argument("--token-env", default="")
    parser.add_argument("--output", help="the new archive folder")
    parser.add_argument("--verify", help="an archive to replay offline")
    parser.add_argument("--request-seconds", type=float, default=60.0)
    return parser.parse_args(argv)


def layout_task(layout, cue):
    """The task of a layout with the cue on one side: the cued exit is the agent's goal."""
    _name, agent_z, exit_x = layout
    side = 1.0 if cue == "left" else -1.0
    return {"version": 3, "gravity": [0, -9.81, 0], "max_episode_steps": MAX_STEPS,
            "bodies": [
                {"id": 1, "cell_id": 1, "half_extents": [5.0, 0.5, 5.0], "mass": 0.0, "position": [0.0, -0.5, 0.0],
                 "semantic_class": 1},
                {"id": AGENT_ID, "cell_id": 1, "half_extents": [0.25, 0.25, 0.25], "mass": 1.0,
                 "position": [0.0, 0.25, agent_z], "semantic_class": 2, "spawn_jitter": 0.05},
                {"id": CUE_ID, "cell_id": 1, "half_extents": [0.3, 0.3, 0.3], "mass": 0.0,
                 "position": [1.5 * side, 0.3, 2.5], "semantic_class": 3}],
            # The signal leaves to the same place behind the camera for every cue.
            "static_moves": [{"tick": HIDE_TICK, "entity_id": CUE_ID, "position": [0.0, 0.3, -50.0]}],
            "forbidden_contacts": [],
            "goal": {"entity_id": AGENT_ID, "position": [exit_x * side, 0.25, agent_z], "radius": 0.6},
            "cameras": [{"id": CAMERA, "width": 48, "height": 32, "position": [0.0, 6.0, -6.0],
                         "forward": [0.0, -0.8, 1.0]}]}


def task_file(layout, cue):
    return "tasks/%s-%s.spatial.json" % (layout[0], cue)


def messages_for(images):
    text = ("Earlier frame first, then the current frame. " if len(images) > 1 else "The current frame. ") + \
        "Which exit did the signal select?"
    content = [{"type": "text", "text": text}]
    content += [{"type": "image_url", "image_url": {"url": vision.data_url(png)}} for png in images]
    return [{"role": "system", "content": SYSTEM_PROMPT}, {"role": "user", "content": content}]


def parse_action(text):
    text = (text or "").strip().strip("`")
    if text.startswith("json"):
        text = text[4:]
    try:
        value = json.loads(text)
    except ValueError:
        return None
    action = value.get("action") if isinstance(value, dict) else None
    return action if action in ("go_left", "go_right") else None


def play(library, task_path, seed, decide, capture):
    """One trial: the scripted approach (the cue leaves the view at HIDE_TICK), the decision at
    DECISION_TICK by `decide(cue png, decision png)` → action, then that action's push every
    PUSH_INTERVAL ticks. `capture(tick, png)` gets the cue frames, the decision frame and every
    FRAME_INTERVAL ticks after it and the last. Returns (action, success, hashes)."""
    action, hashes, cue_png = None, [], None
    with library.simulation(task_path) as simulation:
        simulation.reset(seed)
        hashes.append([0, episodes.hash_text(simulation.telemetry().state_hash)])
        feedback = simulation.feedback()
        tick = 0
        while not feedback.done:
            if tick in CUE_TICKS or tick == DECISION_TICK or (tick > DECISION_TICK
                                                              and (tick - DECISION_TICK) % FRAME_INTERVAL == 0):
                png = vision.camera_png(simulation, CAMERA)
                capture(tick, png)
                if tick == CUE_TICKS[0]:
                    cue_png = png
                if tick == DECISION_TICK:
                    action = decide(cue_png, png)
            if action is not None and tick >= DECISION_TICK and (tick - DECISION_TICK) % PUSH_INTERVAL == 0:
                simulation.apply_impulse(AGENT_ID, episodes.f32(PUSH * ACTIONS[action]), 0.0, 0.0)
            feedback = simulation.step(1)
            tick = int(feedback.tick)
            hashes.append([tick, episodes.hash_text(simulation.telemetry().state_hash)])
        capture(tick, vision.camera_png(simulation, CAMERA))
        return action, bool(feedback.success), hashes


def run(arguments, library):
    if not arguments.endpoint or not arguments.model_id or not arguments.output:
        raise contract.ToolFailure("a run needs --endpoint, --model-id and --output")
    client = contract.model_from_arguments(arguments, timeout=arguments.request_seconds)
    folder = contract.create_output_folder(arguments.output)
    counts = {"endpoint_errors": 0, "invalid_replies": 0}
    try:
        for layout in LAYOUTS:
            for cue in CUES:
                path = os.path.join(folder, task_file(layout, cue))
                os.makedirs(os.path.dirname(path), exist_ok=True)
                report.write_bytes(path, episodes.canonical_json(layout_task(layout, cue)))
        pairs, timings = [], {mode: [] for mode in MODES}
        summary = {mode: {"trials": 0, "reached": 0, "pairs_completed": 0} for mode in MODES}
        for layout in LAYOUTS:
            for seed in SEEDS:
                pair = {"layout": layout[0], "seed": seed, "prefixes": {}, "trials": []}
                for mode in MODES:
                    answered = 0
                    for cue in CUES:
                        start = "%s-%s" % (layout[0], seed)
                        frames = []

                        def capture(tick, png, start=start, cue=cue, mode=mode, frames=frames, pair=pair):
                            if tick in CUE_TICKS:
                                image = "frames/%s-%s/cue-%06d.png" % (start, cue, tick)
                                if mode == MODES[0]:
                                    report.write_bytes(os.path.join(folder, image), png)
                                    pair["prefixes"].setdefault(cue, []).append({"tick": tick, "image": image})
                                return
                            image = "frames/%s-%s-%s/%06d.png" % (start, mode, cue, tick)
                            report.write_bytes(os.path.join(folder, image), png)
                            frames.append({"tick": tick, "image": image,
                                           "sha256": hashlib.sha256(png).hexdigest()})

                        def decide(cue_png, png, mode=mode):
                            images = [cue_png, png] if mode == "history" else [png]
                            started = time.monotonic()
                            try:
                                reply = client.complete(messages_for(images), schema=SCHEMA, temperature=0)
                            except ChatError:
                                counts["endpoint_errors"] += 1
                                return "wait"
                            finally:
                                timings[mode].append((time.monotonic() - started) * 1000.0)
                            parsed = parse_action(reply)
                            if parsed is None:
                                counts["invalid_replies"] += 1
                                return "wait"
                            return parsed

                        os.makedirs(os.path.join(folder, "frames", "%s-%s" % (start, cue)), exist_ok=True)
                        os.makedirs(os.path.join(folder, "frames", "%s-%s-%s" % (start, mode, cue)), exist_ok=True)
                        action, success, hashes = play(library, os.path.join(folder, task_file(layout, cue)),
                                                       int(seed), decide, capture)
                        replay = "replays/%s-%s-%s.json" % (start, mode, cue)
                        os.makedirs(os.path.join(folder, "replays"), exist_ok=True)
                        report.write_bytes(os.path.join(folder, replay), episodes.canonical_json(
                            {"version": 1, "task": task_file(layout, cue), "seed": seed, "action": action,
                             "hashes": hashes, "frames": frames}))
                        answered += 1 if action != "wait" else 0
                        pair["trials"].append({"mode": mode, "direction": cue, "action": action, "success": success,
                                               "frames": [{"tick": f["tick"], "image": f["image"]} for f in frames],
                                               "replay": replay})
                        summary[mode]["trials"] += 1
                        summary[mode]["reached"] += 1 if success else 0
                    summary[mode]["pairs_completed"] += 1 if answered == len(CUES) else 0
                pairs.append(pair)
        for mode in MODES:
            summary[mode]["median_inference_ms"] = round(statistics.median(timings[mode]), 3) if timings[mode] else 0.0
        provider = {"model_id": client.model_id, "endpoint": client.endpoint}
        if client.profile:
            provider["endpoint_profile"] = client.profile
        document = {"version": 1, "benchmark": "Loading Bay Visual Memory", "provider": provider,
                    "decision_tick": DECISION_TICK, "summary": summary, "pairs": pairs,
                    "endpoint_errors": counts["endpoint_errors"], "invalid_replies": counts["invalid_replies"]}
        report.write_json(os.path.join(folder, "report.json"), document)
        report.write_text(os.path.join(folder, "report.html"), html_of(document))
    except BaseException:
        shutil.rmtree(folder, ignore_errors=True)
        raise
    print("visual memory: current %d/%d reached, history %d/%d reached, %d endpoint errors, %d replies without "
          "an action" % (summary["current"]["reached"], summary["current"]["trials"], summary["history"]["reached"],
                         summary["history"]["trials"], counts["endpoint_errors"], counts["invalid_replies"]),
          flush=True)


def html_of(document):
    import html
    rows = "".join("<tr><td>%s</td><td>%s</td><td>%s</td><td>%s</td><td>%s</td><td>%s</td></tr>" % (
        html.escape(p["layout"]), html.escape(p["seed"]), html.escape(t["mode"]), html.escape(t["direction"]),
        html.escape(t["action"]), "reached" if t["success"] else "missed") for p in document["pairs"]
        for t in p["trials"])
    return ("<!doctype html><meta charset=\"utf-8\"><title>Loading Bay Visual Memory</title><h1>%s</h1>"
            "<table><tr><th>Layout</th><th>Seed</th><th>Mode</th><th>Cue</th><th>Action</th><th>Exit</th></tr>"
            "%s</table>\n" % (html.escape(document["provider"]["model_id"]), rows))


def _read(path, limit, what):
    if os.path.islink(path) or not os.path.isfile(path):
        raise MemoryError_("the archive has no %s" % what)
    with open(path, "rb") as stream:
        data = stream.read(limit + 1)
    if not data or len(data) > limit:
        raise MemoryError_("the archive's %s is empty or too large" % what)
    return data


def _safe(folder, relative, prefix, extension):
    if (not isinstance(relative, str) or not relative.startswith(prefix) or not relative.endswith(extension)
            or any(part in ("", ".", "..") for part in relative.split("/"))):
        raise MemoryError_("the report names an unsafe path %r" % relative)
    path = os.path.join(folder, relative)
    if os.path.realpath(path) != os.path.join(os.path.realpath(folder), relative):
        raise MemoryError_("the report's path %s leaves the archive" % relative)
    return path


def verify(arguments, library):
    folder = os.path.realpath(arguments.verify)
    try:
        document = documents.loads(_read(os.path.join(folder, "report.json"), MAX_REPORT_BYTES, "report.json"),
                                   "report.json")
        if not isinstance(document, dict) or document.get("version") != 1 or not document.get("pairs"):
            raise MemoryError_("report.json is not a version 1 visual-memory report")
        images = trials = 0
        for pair in document["pairs"]:
            for trial in pair["trials"]:
                replay = documents.loads(_read(_safe(folder, trial["replay"], "replays/", ".json"), MAX_REPLAY_BYTES,
                                               "replay %s" % trial["replay"]), "replay %s" % trial["replay"])
                task_path = _safe(folder, replay["task"], "tasks/", ".spatial.json")
                expected = {f["tick"]: f["image"] for f in trial["frames"]}
                if trial["mode"] == MODES[0]:
                    expected.update({f["tick"]: f["image"] for f in pair["prefixes"][trial["direction"]]})
                if replay["action"] != trial["action"] or trial["action"] not in ACTIONS:
                    raise MemoryError_("the recorded action of %s differs from the report" % trial["replay"])
                seen = []

                def capture(tick, png, expected=expected, seen=seen):
                    if tick not in expected:
                        return
                    stored = _read(_safe(folder, expected[tick], "frames/", ".png"), vision.MAX_FRAME_BYTES,
                                   "camera image of tick %d" % tick)
                    if stored != png:
                        raise vision.VerificationMismatch(tick, "the camera image %s" % expected[tick])
                    seen.append(tick)

                action, success, hashes = play(library, task_path, int(pair["seed"]),
                                               lambda _cue, _png, a=trial["action"]: a, capture)
                if hashes != replay["hashes"]:
                    first = next((h[0] for h, r in zip(hashes, replay["hashes"]) if h != r), len(hashes))
                    raise vision.VerificationMismatch(first, "the physics hash of %s" % trial["replay"])
                if success != trial["success"] or sorted(seen) != sorted(expected):
                    raise MemoryError_("the outcome of %s differs from the report" % trial["replay"])
                images += len(seen)
                trials += 1
    except (KeyError, TypeError, ValueError, AttributeError):
        raise contract.ToolFailure("the archive's report or a replay is malformed") from None
    except (MemoryError_, vision.VisionError) as error:
        raise contract.ToolFailure(str(error)) from None
    print("visual memory verified: %d trials, %d camera images and their physics hashes match" % (trials, images),
          flush=True)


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
        else:
            run(arguments, library)
    except spatial.SpatialError as error:
        raise contract.ToolFailure(str(error)) from None
    return contract.EXIT_COMPLETE


if __name__ == "__main__":
    sys.exit(contract.run(TOOL, main))
