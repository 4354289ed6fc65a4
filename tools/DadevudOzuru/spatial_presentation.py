#!/usr/bin/env python3
"""The HD replay tool: turns the recorded camera frames of one or two controllers' trials of one seed of a
verified Custom Tasks run archive into a presentation folder (presentation.json, 0/%05d.png and 1/%05d.png,
shared-observation.png) that the editor encodes into an MP4.

Run: --archive RUN --seed S --output FOLDER --controller ID [--controller ID]

Each recorded observation is held for one second of 30 fps video. With two trials, the first decision at
which both acted and their actions differ becomes the video's pause, with the observation they shared
when its camera frame is the same file in both trials. The tool replays what the archive recorded and runs
no task code. Progress lines contain " HD frames"; a failure ends with one line "HD replay failed: <reason>".
"""
import json
import os
import shutil
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from svtools import contract, customtask, report  # noqa: E402
from svtools.contract import ToolFailure  # noqa: E402

TOOL = "HD replay"
FAILURE_PREFIX = "HD replay failed: "
FPS = 30
# Output frames per recorded observation: one second each.
HOLD = FPS
MAX_STEPS = customtask.MAX_STEPS + 1
MAX_CAMERA_SIDE = 1024
MIN_FRAME_SIDE = 16
MAX_PNG_BYTES = 64 * 1024 * 1024
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def failure_line(reason):
    return FAILURE_PREFIX + (" ".join(str(reason).split()) or "no reason given")


def parse_arguments(argv):
    parser = contract.argument_parser(TOOL, description=__doc__.splitlines()[0])

    def refuse(message):
        parser.print_usage(sys.stderr)
        sys.stderr.write(failure_line(message) + "\n")
        sys.exit(contract.EXIT_FAILED)

    parser.error = refuse
    parser.add_argument("--archive", required=True, help="the verified run archive")
    parser.add_argument("--seed", required=True, help="the seed of the trials, unsigned 64-bit decimal")
    parser.add_argument("--output", required=True, help="the new presentation folder")
    parser.add_argument("--controller", action="append", required=True, help="Run A, then optionally Run B")
    arguments = parser.parse_args(argv)
    if not customtask.is_seed_text(arguments.seed):
        parser.error("--seed must be an unsigned 64-bit decimal")
    if not 1 <= len(arguments.controller) <= 2:
        parser.error("give one or two --controller")
    if len(set(arguments.controller)) != len(arguments.controller):
        parser.error("the two controllers must differ")
    for controller in arguments.controller:
        if not customtask.CONTROLLER_PATTERN.match(controller):
            parser.error("--controller %s is not a controller identifier" % controller)
    return arguments


def png_size(path, what):
    """The width and height of a complete PNG file: every chunk present with its checksum, IEND last."""
    data = customtask.read_bounded(path, MAX_PNG_BYTES, what)
    if not data.startswith(PNG_SIGNATURE) or len(data) < 33 or data[12:16] != b"IHDR":
        raise ToolFailure("%s is not a PNG image" % what)
    width, height = struct.unpack(">II", data[16:24])
    offset = len(PNG_SIGNATURE)
    while True:
        if offset + 12 > len(data):
            raise ToolFailure("%s is not a complete PNG image" % what)
        length = struct.unpack(">I", data[offset:offset + 4])[0]
        end = offset + 12 + length
        if end > len(data):
            raise ToolFailure("%s is not a complete PNG image" % what)
        kind = data[offset + 4:offset + 8]
        if zlib.crc32(data[offset + 4:end - 4]) & 0xFFFFFFFF != struct.unpack(">I", data[end - 4:end])[0]:
            raise ToolFailure("%s is not a complete PNG image" % what)
        offset = end
        if kind == b"IEND":
            return width, height


def action_label(action):
    """The action's name, then each argument as "name value" in name order, joined by " · "."""
    pieces = [action["action"]]
    for name in sorted(action["args"]):
        value = action["args"][name]
        if isinstance(value, bool):
            text = "true" if value else "false"
        elif isinstance(value, (int, float)):
            text = str(int(value)) if float(value).is_integer() else repr(float(value))
        else:
            text = str(value)
        pieces.append("%s %s" % (name, text))
    return " · ".join(pieces)


def read_recording(archive, controller, seed):
    """The trial's actions, frame paths, outcome and terminal reason, as the editor's recording reader
    accepts them: one more step than actions, each step's frame %03d.png a plain file of the trial folder."""
    what = "trial %s/%s" % (controller, seed)
    folder = os.path.join(archive, "trials", controller, seed)
    if os.path.islink(folder) or not os.path.isdir(folder):
        raise ToolFailure("the run has no recorded trial %s" % what)
    record = customtask.read_json(os.path.join(folder, "trial.json"), customtask.MAX_TRIAL_BYTES, what)
    steps = record.get("steps") if isinstance(record, dict) else None
    actions = record.get("actions") if isinstance(record, dict) else None
    if not isinstance(steps, list) or not isinstance(actions, list) or not isinstance(record.get("outcome"), str):
        raise ToolFailure("%s holds no camera recording" % what)
    if len(steps) != len(actions) + 1 or len(steps) > MAX_STEPS:
        raise ToolFailure("%s does not hold one more observation than decisions" % what)
    for action in actions:
        if not isinstance(action, dict) or not isinstance(action.get("action"), str) \
                or not isinstance(action.get("args"), dict):
            raise ToolFailure("%s holds an action without a name and arguments" % what)
    frames = []
    for index, step in enumerate(steps):
        name = "%03d.png" % index
        image = step.get("image") if isinstance(step, dict) else None
        pieces = [p for p in image.split("/") if p] if isinstance(image, str) else []
        if not pieces or pieces[-1] != name:
            raise ToolFailure("%s has no camera frame for observation %d" % (what, index))
        path = os.path.join(folder, name)
        if os.path.islink(path) or not os.path.isfile(path):
            raise ToolFailure("%s has no camera frame %s" % (what, name))
        frames.append(path)
    last = steps[-1].get("feedback") if isinstance(steps[-1], dict) else None
    reason = last.get("reason") if isinstance(last, dict) else None
    return {"controller": controller, "actions": actions, "frames": frames, "outcome": record["outcome"],
            "reason": reason if isinstance(reason, str) else ""}


def first_difference(first, second):
    """The 0-based decision at which both trials acted and acted differently; None when they never did."""
    for index, (a, b) in enumerate(zip(first["actions"], second["actions"])):
        if json.dumps(a, sort_keys=True) != json.dumps(b, sort_keys=True):
            return index
    return None


def frame_size(trials):
    size = None
    for trial in trials:
        for path in trial["frames"]:
            what = "trial %s frame %s" % (trial["controller"], os.path.basename(path))
            width, height = png_size(path, what)
            if not MIN_FRAME_SIDE <= width <= MAX_CAMERA_SIDE or not MIN_FRAME_SIDE <= height <= MAX_CAMERA_SIDE:
                raise ToolFailure("%s is %d × %d; camera frames must be %d to %d pixels on a side"
                                  % (what, width, height, MIN_FRAME_SIDE, MAX_CAMERA_SIDE))
            if size is not None and (width, height) != size:
                raise ToolFailure("the camera frames differ in size (%d × %d and %d × %d)" % (size + (width, height)))
            size = (width, height)
    return size


def write_frames(trial, folder, position, count):
    """Each observation copied once and linked for the rest of its second; a progress line per observation."""
    os.mkdir(folder)
    total = len(trial["frames"]) * HOLD
    written = 0
    for source in trial["frames"]:
        first = os.path.join(folder, "%05d.png" % written)
        shutil.copyfile(source, first, follow_symlinks=False)
        for offset in range(1, HOLD):
            target = os.path.join(folder, "%05d.png" % (written + offset))
            try:
                os.link(first, target)
            except OSError:
                shutil.copyfile(first, target)
        written += HOLD
        print("Run %d/%d %s: %d/%d HD frames" % (position + 1, count, trial["controller"], written, total), flush=True)
    return total


def render(arguments):
    archive = os.path.abspath(arguments.archive)
    customtask.check_manifest(archive)
    document = customtask.read_json(os.path.join(archive, "report.json"), customtask.MAX_REPORT_BYTES, "report.json")
    listed = document.get("trials") if isinstance(document, dict) else None
    if not isinstance(listed, list) or not isinstance(document.get("task"), str):
        raise ToolFailure("report.json lists no trials")
    for controller in arguments.controller:
        if not any(isinstance(t, dict) and t.get("controller") == controller and t.get("seed") == arguments.seed
                   for t in listed):
            raise ToolFailure("the run lists no trial %s/%s" % (controller, arguments.seed))
    trials = [read_recording(archive, c, arguments.seed) for c in arguments.controller]
    width, height = frame_size(trials)
    customtask.check_output_outside(arguments.output, [archive])
    output = contract.create_output_folder(arguments.output)
    entries = []
    for position, trial in enumerate(trials):
        frames = write_frames(trial, os.path.join(output, str(position)), position, len(trials))
        entries.append({"controller": trial["controller"], "outcome": trial["outcome"], "reason": trial["reason"],
                        "frames": frames})
    presentation = {"version": 1, "task": document["task"], "seed": arguments.seed, "width": width,
                    "height": height, "fps": FPS, "trials": entries}
    decision = first_difference(*trials) if len(trials) == 2 else None
    if decision is not None:
        shared = trials[0]["frames"][decision]
        with open(shared, "rb") as a, open(trials[1]["frames"][decision], "rb") as b:
            same = a.read() == b.read()
        if same:
            shutil.copyfile(shared, os.path.join(output, "shared-observation.png"), follow_symlinks=False)
        for entry in entries:
            entry["decision_frame"] = decision * HOLD
        presentation["difference"] = {"decision": decision + 1, "has_image": same,
                                      "actions": [action_label(t["actions"][decision]) for t in trials]}
        print("Decision %d is the first different action" % (decision + 1), flush=True)
    # Written last: a folder without it is not a presentation.
    report.write_json(os.path.join(output, "presentation.json"), presentation)
    print("Presentation ready: %d HD frames per run at most" % max(e["frames"] for e in entries), flush=True)


def main(argv):
    arguments = parse_arguments(argv)
    contract.check_inputs(arguments)
    render(arguments)


def run(argv=None):
    try:
        main(sys.argv[1:] if argv is None else argv)
        return contract.EXIT_COMPLETE
    except KeyboardInterrupt:
        sys.stderr.write(failure_line("interrupted") + "\n")
        return contract.EXIT_INTERRUPTED
    except SystemExit as ending:
        return ending.code if isinstance(ending.code, int) else contract.EXIT_FAILED
    except ToolFailure as failure:
        sys.stderr.write(failure_line(failure) + "\n")
        return contract.EXIT_FAILED
    except Exception as error:  # noqa: BLE001 - any fault still ends with the failure line
        sys.stderr.write(failure_line("%s: %s" % (type(error).__name__, error)) + "\n")
        return contract.EXIT_FAILED


if __name__ == "__main__":
    sys.exit(run())
