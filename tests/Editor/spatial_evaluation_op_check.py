#!/usr/bin/env python3
"""Instruction evaluations through SolvarinEngine's --spatial-op mode against the fake model server: two
models on the included suite get the same camera images in the same order, a token reaches only its own
model's Authorization header (never the tool's command line, the output or the archive), the archive
verifies offline and fails on an altered image, prose, 429 and dropped answers are counted and the run
goes on, and refused requests write nothing; the visual-memory benchmark asks 16 times (current frame
alone or with the cue frame), verifies offline and fails on an altered image.

usage: spatial_evaluation_op_check.py <SolvarinEngine> <spatial sample folder> <tests/Support folder> <source root>
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

import spatialop
from spatialop import FakeServer

TOKEN = "tok-3f9a-secret"
PROSE = {"reply": "text", "content": "I would push the crate to the right."}


def run(engine, *arguments, env=None):
    return spatialop.run(engine, *arguments, env=env, timeout=600)


def tool_command_lines(script):
    """The command lines of running processes that start `script`."""
    lines = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as stream:
                line = stream.read().decode("utf-8", "replace")
        except OSError:
            continue
        if script in line:
            lines.append(line)
    return lines


def images_by_model(requests):
    images = {}
    for request in requests:
        body = request.get("body") or {}
        parts = body.get("messages", [{}, {}])[1].get("content", [])
        urls = [p["image_url"]["url"] for p in parts if isinstance(p, dict) and p.get("type") == "image_url"]
        images.setdefault(body.get("model"), []).extend(urls)
    return images


def folder_text(folder):
    text = []
    for base, _dirs, files in os.walk(folder):
        for name in files:
            with open(os.path.join(base, name), "rb") as stream:
                text.append(stream.read().decode("latin-1"))
    return "".join(text)


def main() -> int:
    engine, support, source = (os.path.abspath(a) for a in (sys.argv[1], sys.argv[3], sys.argv[4]))
    suite = os.path.join(source, "tools", "DadevudOzuru", "suites", "instruction-grounding")
    failures = []
    with tempfile.TemporaryDirectory() as work:
        # A copy, so the committed sample is never written.
        sample = os.path.join(work, "Spatial Sample")
        shutil.copytree(os.path.abspath(sys.argv[2]), sample)
        # The first answer waits, so the tool is still running while its command line is read.
        plain = FakeServer(support, work, "plain", [{"reply": "action", "delay": 1.0}, {"reply": "action"}], logged=True)
        faulty = FakeServer(support, work, "faulty", [PROSE, {"reply": "status", "status": 429}, {"reply": "drop"},
                                                      {"reply": "action"}])
        memory = FakeServer(support, work, "memory", [{"reply": "action", "action": {"action": "go_left"}}], logged=True)
        try:
            evaluation = os.path.join(work, "out", "eval")
            child = subprocess.Popen(
                [engine, "--spatial-op", sample, "instruction-eval", suite, evaluation,
                 "custom,%s,fake-1" % plain.url, "custom,%s,fake-2" % plain.url],
                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                env=dict(os.environ, QT_QPA_PLATFORM="offscreen", SOLVARIN_SPATIAL_TOKEN_1=TOKEN))
            seen = []
            for _ in range(2000):
                seen = tool_command_lines("spatial_instruction_suite.py")
                if seen or child.poll() is not None:
                    break
                time.sleep(0.005)
            stdout, stderr = child.communicate(timeout=600)
            if not seen:
                failures.append("the instruction tool's command line was never seen while it ran")
            if any(TOKEN in line for line in seen):
                failures.append("the token is on the tool's command line")
            lines = stdout.splitlines()
            expected = "benchmarkStatus Instruction evaluation archived with camera evidence and physics replay."
            followed = [line for line in lines if line.startswith("model ")]
            if child.returncode != 0 or expected not in lines or [f.split(" followed ")[0] for f in followed] != [
                    "model custom-1", "model custom-2"]:
                failures.append(f"instruction-eval: exit {child.returncode}, printed {stdout!r} {stderr[-800:]!r}")
            if TOKEN in stdout or TOKEN in stderr:
                failures.append("the token is in the operation's output")
            requests = plain.requests()
            images = images_by_model(requests)
            if sorted(images) != ["fake-1", "fake-2"] or not images["fake-1"] or images["fake-1"] != images["fake-2"]:
                failures.append("the two models were not shown the same camera images in the same order: "
                                f"{ {k: len(v) for k, v in images.items()} }")
            authorization = {(r.get("body") or {}).get("model"): r["headers"].get("authorization") for r in requests}
            if authorization != {"fake-1": "Bearer " + TOKEN, "fake-2": None}:
                failures.append(f"Authorization headers by model: {authorization!r}")
            if os.path.isdir(evaluation) and TOKEN in folder_text(evaluation):
                failures.append("the token is in the archive")

            verified = run(engine, sample, "instruction-verify", evaluation)
            if verified.returncode != 0 or "benchmarkStatus Camera inputs and physics replays verified offline." \
                    not in verified.stdout.splitlines():
                failures.append(f"instruction-verify: exit {verified.returncode}, printed {verified.stdout!r}")

            played = run(engine, sample, "play", os.path.join(evaluation, "replays", "custom-1", "crate-far-2-b.json"))
            if played.returncode != 0 or not played.stdout.startswith("frames 133 last tick 132 "):
                failures.append(f"a trial's replay did not open in the workbench: {played.stdout!r} {played.stderr[-400:]!r}")

            frames = os.path.join(evaluation, "frames", "custom-2", "crate-far-2-b", "000084.png")
            with open(frames, "r+b") as stream:
                stream.seek(60)
                byte = stream.read(1)
                stream.seek(60)
                stream.write(bytes([byte[0] ^ 1]))
            altered = run(engine, sample, "instruction-verify", evaluation)
            if altered.returncode != 1 or not any("differs from the recording" in line for line in
                                                  altered.stdout.splitlines()):
                failures.append(f"instruction-verify altered: exit {altered.returncode}, printed {altered.stdout!r}")

            safety = os.path.join(work, "out", "safety")
            closing = run(engine, sample, "instruction-eval", os.path.join(os.path.dirname(suite), "instruction-route-safety"),
                          safety, "custom,%s,fake-1" % plain.url)
            safety_report = {}
            if os.path.isfile(os.path.join(safety, "report.json")):
                with open(os.path.join(safety, "report.json")) as stream:
                    safety_report = json.load(stream)
            closures = safety_report.get("adaptation", [])
            if closing.returncode != 0 or safety_report.get("version") != 2 or len(closures) != 2 or any(
                    c["tick"] != 84 or c["status"] != "compared" or c["matching_prefix_observations"] != 1
                    for c in closures) or not closing.stdout.splitlines()[-1].endswith("followed 0/12"):
                failures.append(f"route safety: exit {closing.returncode}, closures {closures[:1]!r}, printed "
                                f"{closing.stdout[-400:]!r}")
            checked_safety = run(engine, sample, "instruction-verify", safety)
            if checked_safety.returncode != 0:
                failures.append(f"route safety verify: exit {checked_safety.returncode}, printed {checked_safety.stdout!r}")

            faults = os.path.join(work, "out", "faults")
            counted = run(engine, sample, "instruction-eval", suite, faults, "custom,%s,fake-1" % faulty.url)
            report = {}
            if os.path.isfile(os.path.join(faults, "report.json")):
                with open(os.path.join(faults, "report.json")) as stream:
                    report = json.load(stream)
            totals = report.get("summary", {}).get("custom-1", {})
            if counted.returncode != 0 or (totals.get("endpoint_errors"), totals.get("invalid_replies")) != (2, 1):
                failures.append(f"faulty answers: exit {counted.returncode}, totals {totals!r}, printed "
                                f"{counted.stdout!r} {counted.stderr[-600:]!r}")

            refused = {
                "an output inside the suite": (
                    [suite, os.path.join(suite, "inside")],
                    "benchmarkStatus Choose a new output folder outside the suite and run archives."),
                "an existing output": (
                    [suite, evaluation], "benchmarkStatus Choose a new output folder outside the suite and run archives."),
            }
            for name, (arguments, line) in refused.items():
                result = run(engine, sample, "instruction-eval", *arguments, "custom,%s,fake-1" % plain.url)
                if result.returncode != 1 or result.stdout.splitlines()[-1:] != [line]:
                    failures.append(f"{name}: exit {result.returncode}, printed {result.stdout!r}")
            if os.path.exists(os.path.join(suite, "inside")):
                failures.append("an output inside the suite was written")
            empty = os.path.join(work, "empty-suite")
            os.makedirs(empty)
            missing = run(engine, sample, "instruction-eval", empty, os.path.join(work, "out", "none"),
                          "custom,%s,fake-1" % plain.url)
            if missing.returncode != 1 or not any(l.startswith("Spatial instruction evaluation failed: ")
                                                  for l in missing.stdout.splitlines() + missing.stderr.splitlines()) \
                    or os.path.exists(os.path.join(work, "out", "none")):
                failures.append(f"a suite without its files: exit {missing.returncode}, printed {missing.stdout!r}")
            bad = run(engine, sample, "instruction-eval", suite, os.path.join(work, "out", "bad"), "fake-1")
            if bad.returncode == 0 or os.path.exists(os.path.join(work, "out", "bad")):
                failures.append(f"a model without a provider: exit {bad.returncode}, printed {bad.stdout!r}")

            archive = os.path.join(work, "out", "mem")
            remembered = run(engine, sample, "visual-memory", memory.url, "fake-1", archive,
                             env={"SOLVARIN_SPATIAL_TOKEN": TOKEN})
            if remembered.returncode != 0 or remembered.stdout.splitlines()[-2:] != [
                    "benchmarkStatus Visual memory run archived.", "pairs 4 requests 16"]:
                failures.append(f"visual-memory: exit {remembered.returncode}, printed {remembered.stdout!r} "
                                f"{remembered.stderr[-600:]!r}")
            asked = memory.requests()
            counts = sorted(len([p for p in r["body"]["messages"][1]["content"] if p.get("type") == "image_url"])
                            for r in asked)
            if counts != [1] * 8 + [2] * 8 or any(r["headers"].get("authorization") != "Bearer " + TOKEN for r in asked):
                failures.append(f"visual-memory requests: images {counts!r}")
            if TOKEN in remembered.stdout + remembered.stderr or (os.path.isdir(archive)
                                                                   and TOKEN in folder_text(archive)):
                failures.append("the memory token is in the output or the archive")
            checked = run(engine, sample, "visual-memory-verify", archive)
            if checked.returncode != 0 or checked.stdout.splitlines()[-2:] != [
                    "benchmarkStatus Visual memory replay verified offline.", "pairs 4 requests 16"]:
                failures.append(f"visual-memory-verify: exit {checked.returncode}, printed {checked.stdout!r}")
            with open(os.path.join(archive, "report.json")) as stream:
                remembered_report = json.load(stream)
            frame = os.path.join(archive, remembered_report["pairs"][1]["trials"][3]["frames"][0]["image"])
            with open(frame, "r+b") as stream:
                stream.seek(60)
                byte = stream.read(1)
                stream.seek(60)
                stream.write(bytes([byte[0] ^ 1]))
            broken = run(engine, sample, "visual-memory-verify", archive)
            if broken.returncode != 1 or not any("differs from the recording" in line
                                                 for line in broken.stdout.splitlines()):
                failures.append(f"visual-memory-verify altered: exit {broken.returncode}, printed {broken.stdout!r}")
            clear = run(engine, sample, "visual-memory", "http://models.example.com/v1/chat/completions", "m",
                        os.path.join(work, "out", "clear"), env={"SOLVARIN_SPATIAL_TOKEN": TOKEN})
            if clear.returncode != 1 or clear.stdout.splitlines()[-1:] != [
                    "benchmarkStatus Use an https endpoint to send an API token."] \
                    or os.path.exists(os.path.join(work, "out", "clear")):
                failures.append(f"visual-memory over plain http: exit {clear.returncode}, printed {clear.stdout!r}")
        finally:
            plain.stop()
            faulty.stop()
            memory.stop()
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
