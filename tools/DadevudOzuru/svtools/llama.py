"""Starting a local llama-server for the text-model tools and waiting until it answers."""
import json
import os
import socket
import subprocess
import time
import urllib.error
import urllib.request

DEFAULT_START_SECONDS = 300.0


class LlamaServerError(Exception):
    pass


def free_loopback_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class LlamaServer:
    """A llama-server child on 127.0.0.1. `endpoint` is its chat-completions URL. Stop it with stop() or
    by leaving the context; its output goes to `log` (a file object) or is discarded."""

    def __init__(self, executable, model, mmproj=None, port=None, extra_arguments=(), log=None,
                 start_seconds=DEFAULT_START_SECONDS):
        for what, path in (("llama-server", executable), ("model weights", model), ("projector", mmproj)):
            if path is not None and not os.path.isfile(path):
                raise LlamaServerError("%s not found at %s" % (what, path))
        self.port = port or free_loopback_port()
        self.base_url = "http://127.0.0.1:%d" % self.port
        self.endpoint = self.base_url + "/v1/chat/completions"
        command = [executable, "--model", model, "--host", "127.0.0.1", "--port", str(self.port)]
        if mmproj:
            command += ["--mmproj", mmproj]
        command += list(extra_arguments)
        self._process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=log or subprocess.DEVNULL,
                                         stderr=subprocess.STDOUT)
        try:
            self._wait_healthy(start_seconds)
        except BaseException:
            self.stop()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.stop()

    def _wait_healthy(self, seconds):
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        deadline = time.monotonic() + seconds
        while True:
            status = self._process.poll()
            if status is not None:
                raise LlamaServerError("llama-server exited with status %d before it was ready" % status)
            try:
                with opener.open(self.base_url + "/health", timeout=5) as answer:
                    if answer.status == 200 and json.loads(answer.read(4096)).get("status") == "ok":
                        return
            except (urllib.error.URLError, OSError, ValueError):
                pass
            if time.monotonic() > deadline:
                raise LlamaServerError("llama-server did not become ready within %g s" % seconds)
            time.sleep(0.1)

    def stop(self):
        if self._process.poll() is None:
            self._process.terminate()
            try:
                self._process.wait(10)
            except subprocess.TimeoutExpired:
                self._process.kill()
                self._process.wait()
