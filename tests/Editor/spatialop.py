"""What the spatial-op checks share: running SolvarinEngine's --spatial-op mode offscreen with its output captured,
listing a folder's files, probing a video with ffprobe and the fake model server as a program."""
import hashlib
import json
import os
import signal
import subprocess
import sys
import time


def run(engine, *arguments, cwd=None, env=None, timeout=300, without_tokens=False):
    """The finished `<engine> --spatial-op <arguments>...` with the Qt platform offscreen and `env` added to the
    environment; `without_tokens` leaves out the SOLVARIN_SPATIAL_TOKEN_<n> variables the caller's environment
    may carry, so only the tokens in `env` reach the engine."""
    environment = {k: v for k, v in os.environ.items()
                   if not (without_tokens and k.startswith("SOLVARIN_SPATIAL_TOKEN_"))}
    environment.update(QT_QPA_PLATFORM="offscreen", **(env or {}))
    return subprocess.run([engine, "--spatial-op", *arguments], capture_output=True, text=True, timeout=timeout,
                          cwd=cwd, env=environment)


def snapshot(folder):
    """Every file below `folder` by its relative path, with its bytes."""
    entries = {}
    for base, _, files in os.walk(folder):
        for name in files:
            with open(os.path.join(base, name), "rb") as stream:
                entries[os.path.relpath(os.path.join(base, name), folder)] = stream.read()
    return entries


def tree(folder):
    """Every file below `folder` by its relative path, with the SHA-256 of its bytes in hexadecimal."""
    return {path: hashlib.sha256(data).hexdigest() for path, data in snapshot(folder).items()}


def ffprobe(path, entries, timeout):
    """ffprobe's JSON of the first video stream of `path` with the packets counted, for `-show_entries entries`."""
    probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
                            entries, "-of", "json", path], capture_output=True, text=True, timeout=timeout)
    return json.loads(probe.stdout)


class FakeServer:
    """tests/Support/fake_model_server.py as a program; its port arrives through --port-file, and with `logged`
    the requests it answered are kept for `requests`."""

    def __init__(self, support, work, name, script=None, logged=False):
        self.port_file = os.path.join(work, name + ".port")
        self.log = os.path.join(work, name + ".jsonl")
        command = [sys.executable, os.path.join(support, "fake_model_server.py"), "--port-file", self.port_file]
        if logged:
            command += ["--log", self.log]
        if script is not None:
            command += ["--script", json.dumps(script)]
        self.process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(500):
            if os.path.exists(self.port_file) or self.process.poll() is not None:
                break
            time.sleep(0.02)
        with open(self.port_file) as stream:
            self.url = "http://127.0.0.1:%d/v1/chat/completions" % int(stream.read())

    def requests(self):
        with open(self.log) as stream:
            return [json.loads(line) for line in stream]

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(30)
        except subprocess.TimeoutExpired:
            # The fake server only serves the check; one stuck on a client's open connection must not fail it.
            self.process.kill()
            self.process.wait()
