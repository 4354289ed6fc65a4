#!/usr/bin/env python3
"""The experiment tool: records episodes of a task with one or more controllers over consecutive seeds, or
replays one recorded episode and verifies every frame hash, and leaves a run folder of the run archive
(task.spatial.json, run.json, trajectory- and episode- files).

Recording: --library L --output RUN --seed S --count N --task-name NAME --task TASK --controller C...
[--policy policy.py] [--server llama-server --model weights.gguf]. Verifying: the same frame with
--episode FILE in place of --task and the controllers.
"""
import datetime
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from svtools import contract, documents, episodes, llama, report, spatial  # noqa: E402
from svtools.chat import ChatClient, ChatError  # noqa: E402

TOOL = "experiment"
MAX_SEEDS = 8
MAX_TASK_BYTES = 1048576
MAX_EPISODE_BYTES = 96000000
U64_MAX = (1 << 64) - 1
TASK_FILE = "task.spatial.json"


class ReplayFailed(Exception):
    """Exit 1 with the failure line: the recorded episode does not replay to the same hashes."""


def parse_arguments(argv):
    parser = contract.argument_parser(TOOL, description=__doc__.splitlines()[0], renderer=False)
    parser.add_argument("--output", required=True, help="the new run folder")
    parser.add_argument("--seed", required=True, help="first seed, unsigned 64-bit decimal")
    parser.add_argument("--count", required=True, type=int, help="number of consecutive seeds, 1 to 8")
    parser.add_argument("--task-name", required=True)
    parser.add_argument("--task", help="the task document to record")
    parser.add_argument("--controller", action="append", default=[], choices=episodes.CONTROLLERS)
    parser.add_argument("--policy", help="the project's Source/Agents/policy.py")
    parser.add_argument("--server", help="llama-server executable")
    parser.add_argument("--model", help="GGUF weights for llama-server")
    parser.add_argument("--episode", help="an episode file to replay and verify")
    parser.add_argument("--decision-seconds", type=float, default=episodes.DEFAULT_DECISION_SECONDS,
                        help="time limit of one policy decision")
    parser.add_argument("--start-seconds", type=float, default=llama.DEFAULT_START_SECONDS,
                        help="time llama-server has to become ready")
    return parser.parse_args(argv)


def seeds_of(text, count):
    if not text.isdigit() or not text.isascii():
        raise contract.ToolFailure("--seed %r is not an unsigned decimal integer" % text)
    first = int(text)
    if not 1 <= count <= MAX_SEEDS or first + count - 1 > U64_MAX:
        raise contract.ToolFailure("choose 1 to %d consecutive seeds within the unsigned 64-bit range" % MAX_SEEDS)
    return list(range(first, first + count))


def prepare_output(path, keep=TASK_FILE):
    """The run folder: created when missing; an existing one may hold only the task the editor wrote."""
    folder = os.path.abspath(path)
    if os.path.isdir(folder) and not os.path.islink(folder):
        strangers = [name for name in os.listdir(folder) if name != keep]
        if strangers:
            raise contract.ToolFailure("output folder %s is not empty" % folder)
        return folder
    return contract.create_output_folder(folder)


def read_limited(path, limit, what):
    try:
        with open(path, "rb") as stream:
            data = stream.read(limit + 1)
    except OSError as error:
        raise contract.ToolFailure("cannot read %s %s: %s" % (what, path, error.strerror)) from None
    if len(data) > limit:
        raise contract.ToolFailure("%s %s is larger than %d bytes" % (what, path, limit))
    return data


def write_run(folder, task_name, task_sha256, runtime_sha256, cases, policy_sha256=None, model=None):
    document = {"version": 1, "task_name": task_name, "task_sha256": task_sha256,
                "runtime_sha256": runtime_sha256, "cases": cases,
                "created_at": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")}
    if policy_sha256:
        document["policy_sha256"] = policy_sha256
    if model:
        document["model_sha256"] = episodes.file_sha256(model)
    report.write_json(os.path.join(folder, "run.json"), document)


def record(arguments, library):
    seeds = seeds_of(arguments.seed, arguments.count)
    if not arguments.task:
        raise contract.ToolFailure("--task is required when recording")
    if not arguments.controller:
        raise contract.ToolFailure("choose at least one --controller")
    controllers = list(dict.fromkeys(arguments.controller))
    if "policy" in controllers and (not arguments.policy or not os.path.isfile(arguments.policy)):
        raise contract.ToolFailure("the policy controller needs --policy naming the project's policy.py")
    if "llama" in controllers:
        if not arguments.server or not os.path.isfile(arguments.server) or not os.access(arguments.server, os.X_OK):
            raise contract.ToolFailure("the llama controller needs --server naming an executable llama-server")
        if not arguments.model or not os.path.isfile(arguments.model):
            raise contract.ToolFailure("the llama controller needs --model naming the GGUF weights")
    data = read_limited(arguments.task, MAX_TASK_BYTES, "task")
    try:
        task = documents.loads(data, "the task")
    except documents.TooDeep as error:
        raise contract.ToolFailure(str(error)) from None
    except ValueError as error:
        raise contract.ToolFailure("the task is not JSON: %s" % error) from None
    if not isinstance(task, dict):
        raise contract.ToolFailure("the task is not a JSON object")
    folder = prepare_output(arguments.output)
    task_path = os.path.join(folder, TASK_FILE)
    if not os.path.exists(task_path) or os.path.realpath(task_path) != os.path.realpath(arguments.task):
        report.write_bytes(task_path, data)
    task_sha256 = episodes.file_sha256(task_path)
    runtime_sha256 = episodes.file_sha256(arguments.library)
    cases = []
    server = None
    try:
        for controller_name in controllers:
            chat = None
            if controller_name == "llama":
                try:
                    server = llama.LlamaServer(arguments.server, arguments.model,
                                               start_seconds=arguments.start_seconds)
                    chat = ChatClient(server.endpoint, os.path.basename(arguments.model), timeout=60.0)
                except (llama.LlamaServerError, ChatError, OSError) as error:
                    raise contract.ToolFailure(str(error)) from None
            for seed in seeds:
                controller = None
                if chat is not None:
                    controller = episodes.LlamaController(chat)
                recording = episodes.record_episode(library, task_path, controller_name, seed, folder,
                                                    controller=controller, policy_path=arguments.policy,
                                                    decision_seconds=arguments.decision_seconds,
                                                    runtime_sha256=runtime_sha256)
                case = dict(recording.trial, elapsed_ms=round(recording.elapsed_ms, 3))
                cases.append(case)
                print("%s seed %d: %s" % (controller_name, seed, outcome_text(case)), flush=True)
            if server is not None:
                server.stop()
                server = None
    finally:
        if server is not None:
            server.stop()
    policy_sha256 = episodes.file_sha256(arguments.policy) if "policy" in controllers else None
    write_run(folder, arguments.task_name, task_sha256, runtime_sha256, cases, policy_sha256,
              arguments.model if "llama" in controllers else None)
    print("recorded %d trial%s into %s" % (len(cases), "" if len(cases) == 1 else "s", folder), flush=True)


def outcome_text(case):
    if "error" in case:
        return "error: " + case["error"]
    return "%s after %d ticks" % (case.get("termination", {}).get("reason", "stopped"), case["ticks"])


def verify(arguments, library):
    data = read_limited(arguments.episode, MAX_EPISODE_BYTES, "episode")
    try:
        episode = documents.loads(data, "the episode")
    except documents.TooDeep as error:
        raise contract.ToolFailure(str(error)) from None
    except ValueError as error:
        raise contract.ToolFailure("the episode is not JSON: %s" % error) from None
    try:
        episode = episodes.check_episode(episode)
    except episodes.EpisodeError as error:
        raise contract.ToolFailure(str(error)) from None
    folder = prepare_output(arguments.output)
    task_path = os.path.join(folder, TASK_FILE)
    report.write_bytes(task_path, episodes.canonical_json(episode["task"]))
    runtime_sha256 = episodes.file_sha256(arguments.library)
    try:
        recording = episodes.verify_episode(library, episode, task_path, folder, runtime_sha256=runtime_sha256)
    except episodes.ReplayMismatch as mismatch:
        raise ReplayFailed(str(mismatch)) from None
    except episodes.EpisodeError as error:
        raise contract.ToolFailure(str(error)) from None
    case = dict(recording.trial, elapsed_ms=round(recording.elapsed_ms, 3))
    write_run(folder, arguments.task_name, episodes.file_sha256(task_path), runtime_sha256, [case])
    print("replay verified: %d frames match" % (case["ticks"] + 1), flush=True)


def main(argv):
    arguments = parse_arguments(argv)
    contract.check_inputs(arguments)
    try:
        library = spatial.SpatialLibrary(arguments.library)
    except (OSError, spatial.SpatialError) as error:
        raise contract.ToolFailure("cannot load %s: %s" % (arguments.library, error)) from None
    try:
        if arguments.episode:
            verify(arguments, library)
        else:
            record(arguments, library)
    except spatial.SpatialError as error:
        raise contract.ToolFailure(str(error)) from None
    except ReplayFailed as failure:
        sys.stderr.write(contract.failure_line(TOOL, str(failure)) + "\n")
        return contract.EXIT_COMPLETED_WITH_ERRORS
    return contract.EXIT_COMPLETE


if __name__ == "__main__":
    sys.exit(contract.run(TOOL, main))
