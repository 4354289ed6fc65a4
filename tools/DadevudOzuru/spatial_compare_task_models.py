#!/usr/bin/env python3
"""The vision comparison tool: verifies two recorded vision runs of the same task, camera, instruction and
seed offline (scene, camera frames and physics), then writes a comparison folder: report.json and the two
runs' camera images at the first decision where they part (baseline.png, candidate.png).

--library L --renderer R --metallib M --baseline RUN --candidate RUN --output FOLDER
"""
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from svtools import contract, report, spatial, vision  # noqa: E402

TOOL = "task comparison"
SETTINGS = ("kind", "endpoint", "model_id", "endpoint_profile", "model_sha256", "projector_sha256")


def parse_arguments(argv):
    parser = contract.argument_parser(TOOL, description=__doc__.splitlines()[0])
    parser.add_argument("--baseline", required=True, help="the baseline vision run folder")
    parser.add_argument("--candidate", required=True, help="the candidate vision run folder")
    parser.add_argument("--output", required=True, help="the new comparison folder")
    return parser.parse_args(argv)


def run_outcome(run, case):
    outcome = {"model_name": str(run.get("model_name") or "Vision Model"), "success": bool(case.get("success")),
               "ticks": int(case.get("ticks", 0)), "reward": float(case.get("reward", 0.0))}
    if isinstance(case.get("termination"), dict):
        outcome["termination"] = case["termination"]
    if isinstance(case.get("error"), str):
        outcome["error"] = case["error"]
    return outcome


def side(entry, frame):
    value = {"frame": frame, "request_recorded": bool(entry and entry.get("request_recorded"))}
    if entry and isinstance(entry.get("action"), str):
        value["action"] = entry["action"]
    return value


def first_difference(baseline, candidate):
    """(matched actions, the first differing (tick, kind, baseline entry, candidate entry) or None)."""
    matched = 0
    a, b = baseline["frames"], candidate["frames"]
    for index in range(max(len(a), len(b))):
        left = a[index] if index < len(a) else None
        right = b[index] if index < len(b) else None
        if left is not None and right is not None and left["tick"] == right["tick"] \
                and left.get("action") == right.get("action"):
            if left.get("action") is not None:
                matched += 1
            continue
        tick = (left or right)["tick"]
        both = left is not None and right is not None and left.get("action") is not None \
            and right.get("action") is not None
        return matched, (tick, "action_changed" if both else "incomplete", left, right)
    return matched, None


def compare(arguments, library):
    loaded = {}
    for role in ("baseline", "candidate"):
        folder = os.path.abspath(getattr(arguments, role))
        try:
            vision.verify(library, folder)
            loaded[role] = (folder,) + vision.load_run(folder)
        except vision.VisionError as error:
            raise contract.ToolFailure("the %s recording does not verify: %s" % (role, error)) from None
    (_, base_run, base_case, base, _, _), (_, cand_run, cand_case, cand, _, _) = loaded["baseline"], loaded["candidate"]
    for key in ("task_sha256", "camera_id", "instruction", "seed"):
        if base.get(key) != cand.get(key):
            raise contract.ToolFailure("the runs used different tasks, cameras, instructions or seeds (%s)" % key)
    base_connection = base.get("connection") if isinstance(base.get("connection"), dict) else {}
    cand_connection = cand.get("connection") if isinstance(cand.get("connection"), dict) else {}
    matched, difference = first_difference(base, cand)
    document = {"version": 1, "seed": str(base["seed"]), "camera_id": base["camera_id"],
                "instruction": base["instruction"], "matched_actions": matched,
                "execution_error": "error" in base_case or "error" in cand_case,
                "model_settings_differ": [k for k in SETTINGS if base_connection.get(k) != cand_connection.get(k)],
                "baseline": run_outcome(base_run, base_case), "candidate": run_outcome(cand_run, cand_case)}
    output = contract.create_output_folder(arguments.output)
    try:
        if difference is not None:
            tick, kind, left, right = difference
            for role, entry, name in (("baseline", left, "baseline.png"), ("candidate", right, "candidate.png")):
                if entry is not None:
                    shutil.copyfile(os.path.join(loaded[role][0], entry["path"]), os.path.join(output, name))
            document["decision"] = {"kind": kind, "tick": tick, "baseline": side(left, "baseline.png"),
                                    "candidate": side(right, "candidate.png")}
        report.write_json(os.path.join(output, "report.json"), document)
    except BaseException:
        shutil.rmtree(output, ignore_errors=True)
        raise
    if difference is None:
        print("first difference none · %d matching actions" % matched, flush=True)
    else:
        print("first difference tick %d %s" % (difference[0], difference[1]), flush=True)


def main(argv):
    arguments = parse_arguments(argv)
    contract.check_inputs(arguments)
    try:
        library = spatial.SpatialLibrary(arguments.library)
    except (OSError, spatial.SpatialError) as error:
        raise contract.ToolFailure("cannot load %s: %s" % (arguments.library, error)) from None
    try:
        compare(arguments, library)
    except spatial.SpatialError as error:
        raise contract.ToolFailure(str(error)) from None
    return contract.EXIT_COMPLETE


if __name__ == "__main__":
    sys.exit(contract.run(TOOL, main))
