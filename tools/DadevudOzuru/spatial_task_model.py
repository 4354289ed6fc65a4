#!/usr/bin/env python3
"""The vision task tool: a vision-language model steers the task's agent from one of its sensor cameras,
through a chat-completions endpoint or a local llama-server with a vision projector, into a new run
folder; or, with --verify, replays a recorded vision run offline and compares every recorded camera frame
and physics hash without asking a model.

Run: --library L --renderer R --metallib M --project Project.sproj --scene Scenes/Main.sscene --task TASK
--instruction FILE --camera ID --seed S --task-name NAME --output RUN, then either --endpoint URL
--model-id ID [--endpoint-profile P] [--token-env VAR] or --server llama-server --model weights.gguf
--projector mmproj.gguf. Verify: the library arguments and --verify RUN.
"""
import datetime
import hashlib
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from svtools import contract, documents, episodes, llama, report, spatial, vision  # noqa: E402
from svtools.chat import ChatClient, ChatError  # noqa: E402

TOOL = "vision task"
MAX_INSTRUCTION_FILE_BYTES = 65536
U64_MAX = (1 << 64) - 1


def parse_arguments(argv):
    parser = contract.argument_parser(TOOL, description=__doc__.splitlines()[0])
    parser.add_argument("--verify", help="a recorded vision run folder to replay offline")
    parser.add_argument("--project", help="the project's Project.sproj")
    parser.add_argument("--scene", help="the World scene, relative to the project folder")
    parser.add_argument("--task", help="the task document")
    parser.add_argument("--instruction", help="a UTF-8 file holding the model's instruction")
    parser.add_argument("--camera", type=int, help="id of the task camera the model sees")
    parser.add_argument("--seed", help="episode seed, unsigned 64-bit decimal")
    parser.add_argument("--task-name")
    parser.add_argument("--output", help="the new run folder")
    parser.add_argument("--endpoint")
    parser.add_argument("--model-id")
    parser.add_argument("--endpoint-profile", choices=("openai", "gemini", "anthropic"))
    parser.add_argument("--token-env", default="")
    parser.add_argument("--server", help="llama-server executable")
    parser.add_argument("--model", help="GGUF weights of the vision model")
    parser.add_argument("--projector", help="the matching multimodal projector GGUF")
    parser.add_argument("--start-seconds", type=float, default=llama.DEFAULT_START_SECONDS)
    parser.add_argument("--request-seconds", type=float, default=60.0, help="time limit of one model request")
    return parser.parse_args(argv)


def read_small(path, limit, what):
    try:
        with open(path, "rb") as stream:
            data = stream.read(limit + 1)
    except OSError as error:
        raise contract.ToolFailure("cannot read %s %s: %s" % (what, path, error.strerror)) from None
    if len(data) > limit:
        raise contract.ToolFailure("%s %s is larger than %d bytes" % (what, path, limit))
    return data


def scene_file(project, scene):
    """The scene below the project folder: relative, no "..", no link on the way, an .sscene file."""
    folder = os.path.dirname(os.path.abspath(project))
    parts = scene.split("/") if scene else []
    if (not parts or os.path.isabs(scene) or any(p in ("", ".", "..") for p in parts)
            or not scene.endswith(".sscene")):
        raise contract.ToolFailure("the scene must be an .sscene path inside the project")
    walked = folder
    for part in parts:
        walked = os.path.join(walked, part)
        if os.path.islink(walked):
            raise contract.ToolFailure("the scene path must not pass through a link")
    if not os.path.isfile(walked):
        raise contract.ToolFailure("no scene at %s" % scene)
    return walked


def seed_of(text):
    if text is None or not text.isdigit() or not text.isascii() or int(text) > U64_MAX:
        raise contract.ToolFailure("--seed must be an unsigned 64-bit decimal integer")
    return int(text)


def connection_of(arguments):
    """("api", client, record) or ("local", None, record); the record holds no token."""
    api = arguments.endpoint is not None or arguments.model_id is not None
    local = arguments.server is not None or arguments.model is not None or arguments.projector is not None
    if api == local:
        raise contract.ToolFailure("choose either --endpoint with --model-id or --server, --model and --projector")
    if api:
        if not arguments.endpoint or not arguments.model_id:
            raise contract.ToolFailure("a model endpoint needs --endpoint and --model-id")
        client = contract.model_from_arguments(arguments, timeout=arguments.request_seconds)
        record = {"kind": "api", "endpoint": arguments.endpoint, "model_id": client.model_id}
        if arguments.endpoint_profile:
            record["endpoint_profile"] = arguments.endpoint_profile
        return "api", client, record
    if not arguments.server or not os.path.isfile(arguments.server) or not os.access(arguments.server, os.X_OK):
        raise contract.ToolFailure("--server must name an executable llama-server")
    for flag, path in (("--model", arguments.model), ("--projector", arguments.projector)):
        if not path or not os.path.isfile(path):
            raise contract.ToolFailure("%s must name a GGUF file" % flag)
    if os.path.realpath(arguments.model) == os.path.realpath(arguments.projector):
        raise contract.ToolFailure("the weights and the projector are the same file")
    record = {"kind": "local", "model": os.path.basename(arguments.model),
              "model_sha256": episodes.file_sha256(arguments.model),
              "projector": os.path.basename(arguments.projector),
              "projector_sha256": episodes.file_sha256(arguments.projector)}
    return "local", None, record


def run_model(arguments, library):
    for name in ("project", "scene", "task", "instruction", "camera", "seed", "task_name", "output"):
        if getattr(arguments, name) is None:
            raise contract.ToolFailure("--%s is required" % name.replace("_", "-"))
    seed = seed_of(arguments.seed)
    data = read_small(arguments.task, vision.MAX_TASK_BYTES, "task")
    try:
        task = documents.loads(data, "the task")
    except documents.TooDeep as error:
        raise contract.ToolFailure(str(error)) from None
    except ValueError as error:
        raise contract.ToolFailure("the task is not JSON: %s" % error) from None
    if not isinstance(task, dict):
        raise contract.ToolFailure("the task is not a JSON object")
    try:
        vision.check_task(task, arguments.camera)
    except vision.VisionError as error:
        raise contract.ToolFailure(str(error)) from None
    try:
        instruction = read_small(arguments.instruction, MAX_INSTRUCTION_FILE_BYTES, "instruction").decode("utf-8")
    except UnicodeDecodeError:
        raise contract.ToolFailure("the instruction is not UTF-8") from None
    if not instruction.strip():
        raise contract.ToolFailure("the instruction is empty")
    scene = scene_file(arguments.project, arguments.scene)
    with open(scene, "rb") as stream:
        scene_sha256 = hashlib.sha256(stream.read()).hexdigest()
    source = task.get("source")
    bound = source.get("scene_sha256") if isinstance(source, dict) else None
    if bound is not None and bound != scene_sha256:
        raise contract.ToolFailure("the saved World changed since the task was captured")
    kind, client, connection = connection_of(arguments)

    folder = contract.create_output_folder(arguments.output)
    server = None
    try:
        task_path = os.path.join(folder, vision.TASK_FILE)
        report.write_bytes(task_path, data)
        if kind == "local":
            try:
                server = llama.LlamaServer(arguments.server, arguments.model, mmproj=arguments.projector,
                                           start_seconds=arguments.start_seconds)
                client = ChatClient(server.endpoint, os.path.basename(arguments.model),
                                    timeout=arguments.request_seconds)
            except (llama.LlamaServerError, ChatError, OSError) as error:
                raise contract.ToolFailure(str(error)) from None
        decider = vision.Decider(client)
        case = vision.record(library, task_path, arguments.camera, instruction, seed, folder, decider, connection)
        model_name = connection.get("model_id") or connection.get("model")
        document = {"version": 1, "task_name": arguments.task_name, "task_sha256": episodes.file_sha256(task_path),
                    "runtime_sha256": episodes.file_sha256(arguments.library), "model_name": model_name,
                    "scene": arguments.scene, "scene_sha256": scene_sha256, "cases": [case],
                    "created_at": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")}
        if kind == "local":
            document["model_sha256"] = connection["model_sha256"]
        report.write_json(os.path.join(folder, "run.json"), document)
    except BaseException:
        # A run that did not finish leaves no half folder in the archive.
        shutil.rmtree(folder, ignore_errors=True)
        raise
    finally:
        if server is not None:
            server.stop()
    decisions = len(vision_frames(folder))
    print("vision run: %d decisions, %d endpoint errors, %s after %d ticks"
          % (decisions, case["endpoint_errors"], case.get("termination", {}).get("reason", "stopped"), case["ticks"]),
          flush=True)


def vision_frames(folder):
    with open(os.path.join(folder, vision.RECORDING_FILE), "rb") as stream:
        return documents.loads(stream.read(), vision.RECORDING_FILE)["frames"]


def verify_run(arguments, library):
    try:
        frames, ticks = vision.verify(library, arguments.verify)
    except vision.VisionError as error:
        raise contract.ToolFailure(str(error)) from None
    print("recording verified: %d camera frames and %d physics ticks match" % (frames, ticks), flush=True)


def main(argv):
    arguments = parse_arguments(argv)
    contract.check_inputs(arguments)
    try:
        library = spatial.SpatialLibrary(arguments.library)
    except (OSError, spatial.SpatialError) as error:
        raise contract.ToolFailure("cannot load %s: %s" % (arguments.library, error)) from None
    try:
        if arguments.verify:
            verify_run(arguments, library)
        else:
            run_model(arguments, library)
    except spatial.SpatialError as error:
        raise contract.ToolFailure(str(error)) from None
    return contract.EXIT_COMPLETE


if __name__ == "__main__":
    sys.exit(contract.run(TOOL, main))
