#!/usr/bin/env python3
"""The matched-benchmark model tool: plays one partition of an exported suite with a vision model that
sees the suite camera's picture at every decision, replays what it recorded, or verifies a recorded run.

Model API: --suite S --library L --renderer R --metallib M --output RUN --endpoint URL --model-id ID
--partition P [--physics-reference] [--endpoint-profile openai|gemini|anthropic] [--token-env NAME].
Local weights: the same with --model W.gguf --projector MMPROJ.gguf --server llama-server in place of the
endpoint options; llama-server is started on 127.0.0.1. Verifying: --suite S and the libraries with
--verify RUN; the model is not asked and nothing is written.

A run leaves RUN/results/report.json (pairs of the policy "vision", and "physics_reference" pairs with
--physics-reference), RUN/results/episodes.json (each decision's camera digest, the model's answer and the
impulse applied) and RUN/model-run.json (the model, its artifacts and the metrics, never the token). An
answer that is not a JSON impulse is recorded without an action; endpoint failures are counted by kind
in "endpoint_errors" and the run goes on.
"""
import base64
import hashlib
import json
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from svtools import benchmark, chat, contract, llama, spatial  # noqa: E402

TOOL = "model benchmark"
EPISODES_FILE = "episodes.json"
MODEL_RUN_FILE = "model-run.json"
DEFAULT_REQUEST_SECONDS = 60.0
SCHEMA = {"type": "object", "properties": {"x": {"type": "number"}, "y": {"type": "number"}, "z": {"type": "number"}},
          "required": ["x", "y", "z"]}
SYSTEM = ("You steer the agent box of a physics scene seen through its camera. At each decision answer only a "
          "JSON object {\"x\": number, \"y\": number, \"z\": number}: the impulse in newton-seconds applied to "
          "the agent, at most %g long. The ground plane is x and z.")


def parse_arguments(argv):
    parser = contract.argument_parser(TOOL, description=__doc__.splitlines()[0], suite=True)
    parser.add_argument("--output", help="the new run folder")
    parser.add_argument("--partition", choices=benchmark.PARTITIONS)
    parser.add_argument("--physics-reference", action="store_true", help="record the physics reference too")
    parser.add_argument("--endpoint")
    parser.add_argument("--model-id")
    parser.add_argument("--endpoint-profile", choices=chat.PROFILES)
    parser.add_argument("--token-env", default="")
    parser.add_argument("--model", help="GGUF weights of a local vision model")
    parser.add_argument("--projector", help="the weights' GGUF image projector")
    parser.add_argument("--server", help="the llama-server executable")
    parser.add_argument("--start-seconds", type=float, default=llama.DEFAULT_START_SECONDS,
                        help="time llama-server has to become ready")
    parser.add_argument("--request-seconds", type=float, default=DEFAULT_REQUEST_SECONDS,
                        help="time limit of one model request")
    parser.add_argument("--verify", help="a recorded model run folder to replay")
    arguments = parser.parse_args(argv)
    api = arguments.endpoint is not None or arguments.model_id is not None
    local = any(v is not None for v in (arguments.model, arguments.projector, arguments.server))
    if arguments.verify is not None:
        if api or local or arguments.output:
            parser.error("--verify takes no model or output options")
    elif api == local or not arguments.output or not arguments.partition:
        parser.error("give --output and --partition with either --endpoint and --model-id or --model, "
                     "--projector and --server")
    elif api and not (arguments.endpoint and arguments.model_id):
        parser.error("a model API run needs --endpoint and --model-id")
    elif local and not (arguments.model and arguments.projector and arguments.server):
        parser.error("a local run needs --model, --projector and --server")
    return arguments


_TRANSPORT_FAULTS = ("could not be reached", "did not answer within", "closed the connection")


def error_kind(error):
    """The endpoint error category of a failed request: the HTTP status, a network fault, or an answer
    that is no chat completion."""
    if error.status is not None:
        return "http_%d" % error.status
    text = str(error)
    if any(fault in text for fault in _TRANSPORT_FAULTS):
        return "transport"
    return "invalid_response"


class VisionDecider:
    """Asks the model for each decision's impulse with the instruction and the camera picture."""

    def __init__(self, client, instruction, suite):
        self._client = client
        self._instruction = instruction
        self._suite = suite
        self.errors = {}
        self.inference_ms = []

    def __call__(self, index, simulation, picture, record):
        url = "data:image/png;base64," + base64.b64encode(picture).decode("ascii")
        messages = [{"role": "system", "content": SYSTEM % self._suite.max_impulse},
                    {"role": "user", "content": [
                        {"type": "text", "text": "%s\nDecision %d of at most %d." % (self._instruction, index + 1,
                                                                                      self._suite.max_decisions)},
                        {"type": "image_url", "image_url": {"url": url}}]}]
        started = time.monotonic()
        try:
            answer = self._client.complete(messages, schema=SCHEMA, temperature=0)
        except chat.ChatError as error:
            kind = error_kind(error)
            self.errors[kind] = self.errors.get(kind, 0) + 1
            record["error"] = kind
            return None
        self.inference_ms.append((time.monotonic() - started) * 1000.0)
        # Kept whole (the client bounds answers to 4 MiB), so a verification derives the same action from it.
        record["answer"] = answer
        impulse = impulse_of_answer(answer, self._suite.max_impulse)
        if impulse is None:
            self.errors["invalid_response"] = self.errors.get("invalid_response", 0) + 1
            record["error"] = "invalid_response"
        return impulse


def impulse_of_answer(answer, max_impulse):
    """The impulse of a model's answer text (a JSON object, a fenced block unwrapped); None for prose."""
    text = answer.strip()
    if text.startswith("```"):
        text = text.strip("`")
        if text.startswith("json"):
            text = text[4:]
    try:
        value = json.loads(text)
    except ValueError:
        return None
    return benchmark.clamp_impulse(value, max_impulse) if isinstance(value, dict) else None


def client_of(arguments):
    return contract.model_from_arguments(arguments, timeout=arguments.request_seconds)


def run(arguments, suite, library, client, server=None):
    instruction = suite.instruction()
    pairs_in = suite.pairs(arguments.partition)
    folder = os.path.abspath(arguments.output)
    if folder == suite.folder or folder.startswith(suite.folder + os.sep):
        raise contract.ToolFailure("the output folder lies inside the suite's folder")
    decider = VisionDecider(client, instruction, suite)
    pairs, recordings = [], []
    for scenario, seed in pairs_in:
        played = [benchmark.play(library, suite, variant, seed, decider) for variant in benchmark.VARIANTS]
        pairs.append({"policy": benchmark.VISION_POLICY, "pair": scenario, "seed": seed,
                      "open": played[0].outcome(), "barrier": played[1].outcome()})
        recordings.append({"pair": scenario, "seed": seed, "episodes": [e.recording() for e in played]})
    if arguments.physics_reference:
        for scenario, seed in pairs_in:
            pair, _ = benchmark.reference_pair(library, suite, scenario, seed)
            pairs.append(pair)
    # Every recorded episode replays to the same states and pictures before anything is published.
    for entry in recordings:
        for episode in entry["episodes"]:
            benchmark.replay(library, suite, episode, render=True)
    accepted = sum(1 for entry in recordings for e in entry["episodes"] for d in e["decisions"] if d["impulse"])
    metrics = {"accepted_actions": accepted, "endpoint_errors": dict(sorted(decider.errors.items())),
               "decisions": sum(len(e["decisions"]) for entry in recordings for e in entry["episodes"])}
    if decider.inference_ms:
        metrics["median_inference_ms"] = statistics.median(decider.inference_ms)
    artifacts = {"suite": {"filename": os.path.basename(suite.path), "sha256": suite.sha256}}
    record = {"version": 1, "partition": arguments.partition, "artifacts": artifacts, "metrics": metrics}
    if server is None:
        record["provider"] = {"kind": "chat_completions", "model_id": client.model_id, "endpoint": client.endpoint}
        if arguments.endpoint_profile:
            record["provider"]["endpoint_profile"] = arguments.endpoint_profile
    else:
        for name, path in (("model", arguments.model), ("projector", arguments.projector)):
            artifacts[name] = {"filename": os.path.basename(path), "bytes": os.path.getsize(path)}
    folder = contract.create_output_folder(folder)
    os.mkdir(os.path.join(folder, "results"))
    benchmark.write_canonical(os.path.join(folder, "results", EPISODES_FILE),
                              {"version": 1, "suite_sha256": suite.sha256, "suite_path": suite.path, "partition": arguments.partition,
                               "max_impulse": suite.max_impulse, "recordings": recordings})
    benchmark.write_canonical(os.path.join(folder, "results", "report.json"),
                              benchmark.report(suite, arguments.partition, pairs))
    benchmark.write_canonical(os.path.join(folder, MODEL_RUN_FILE), record)
    episodes = 2 * len(recordings)
    print("Model run archived: episodes %d endpoint_errors %d" % (episodes, sum(decider.errors.values())), flush=True)


def verify(arguments, suite, library):
    folder = os.path.abspath(arguments.verify)
    record = benchmark.read_json(os.path.join(folder, MODEL_RUN_FILE))
    report = benchmark.read_json(os.path.join(folder, "results", "report.json"))
    recorded = benchmark.read_json(os.path.join(folder, "results", EPISODES_FILE), limit=96000000)
    if not isinstance(record, dict) or record.get("version") != 1:
        raise contract.ToolFailure("the model-run record is not version 1")
    if not isinstance(report, dict) or report.get("version") != benchmark.REPORT_VERSION:
        raise contract.ToolFailure("the report is not a version 1 benchmark report")
    if not isinstance(recorded, dict) or recorded.get("suite_sha256") != suite.sha256:
        raise contract.ToolFailure("the run was recorded with another suite")
    pairs = [p for p in report.get("pairs", []) if isinstance(p, dict) and p.get("policy") == benchmark.VISION_POLICY]
    recordings = recorded.get("recordings")
    if not isinstance(recordings, list) or len(recordings) != len(pairs) or not pairs:
        raise contract.ToolFailure("the report's vision pairs and its recordings differ")
    max_impulse = recorded.get("max_impulse", suite.max_impulse)
    episodes = 0
    for pair, entry in zip(pairs, recordings):
        try:
            played = entry["episodes"]
            if (entry["pair"], entry["seed"]) != (pair["pair"], pair["seed"]) or len(played) != 2:
                raise TypeError
            for episode in played:
                for decision in episode["decisions"]:
                    answer = decision.get("answer")
                    derived = impulse_of_answer(answer, max_impulse) if isinstance(answer, str) else None
                    if derived != decision["impulse"]:
                        raise contract.ToolFailure("the action of decision %d of seed %s does not follow from the "
                                                   "recorded answer" % (decision.get("index", -1), pair["seed"]))
        except (KeyError, TypeError, AttributeError):
            raise contract.ToolFailure("the recording of pair %s does not match the report" % pair.get("pair")) from None
        for variant, episode in zip(benchmark.VARIANTS, played):
            replayed = benchmark.replay(library, suite, episode, render=True)
            if replayed.outcome() != pair[variant]:
                raise contract.ToolFailure("the %s outcome of seed %s differs from the report" % (variant, pair["seed"]))
            episodes += 1
    print("Replay verified without running the model: %d episodes" % episodes, flush=True)


def main(argv):
    arguments = parse_arguments(argv)
    contract.check_inputs(arguments)
    try:
        suite = benchmark.Suite(arguments.suite)
        library = spatial.SpatialLibrary(arguments.library)
    except (benchmark.BenchmarkError, OSError, spatial.SpatialError) as error:
        raise contract.ToolFailure(str(error)) from None
    try:
        if arguments.verify is not None:
            verify(arguments, suite, library)
        elif arguments.endpoint is not None:
            # The endpoint rule is checked when the client is made, before any connection.
            run(arguments, suite, library, client_of(arguments))
        else:
            if os.path.lexists(arguments.output):
                raise contract.ToolFailure("output folder %s already exists" % os.path.abspath(arguments.output))
            try:
                with llama.LlamaServer(arguments.server, arguments.model, mmproj=arguments.projector,
                                       start_seconds=arguments.start_seconds) as server:
                    client = chat.ChatClient(server.endpoint, os.path.basename(arguments.model),
                                             timeout=arguments.request_seconds)
                    run(arguments, suite, library, client, server)
            except llama.LlamaServerError as error:
                raise contract.ToolFailure(str(error)) from None
    except benchmark.BenchmarkError as error:
        raise contract.ToolFailure(str(error)) from None


if __name__ == "__main__":
    sys.exit(contract.run(TOOL, main))
