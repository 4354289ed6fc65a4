#!/usr/bin/env python3
"""A chat-completions server for tests, on a loopback address only, answering from a script.

Each request takes the next step of the script (the last step repeats once the script is used up):

  {"reply": "action", "action": {...}}   200 with the action, JSON-encoded, as the message text
  {"reply": "text", "content": "..."}    200 with that message text
  {"reply": "malformed"}                 200 whose body is not JSON
  {"reply": "status", "status": 429}     that HTTP status with a small JSON error body ("location"
                                         adds that header, for redirects)
  {"reply": "drop"}                      the connection is closed without an answer
  any step may add "delay": seconds      waits that long first (cut short when the server stops)

Every request is logged (method, path, lower-cased headers, decoded body) in `requests`, and with
--log as one JSON line per request. As a program it prints its URL and serves until it is terminated.
"""
import argparse
import json
import os
import signal
import socket
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOOPBACK_HOSTS = ("127.0.0.1", "::1", "localhost")
DEFAULT_ACTION = {"action": "impulse", "entity_id": 2, "x": 1.0, "y": 0.0, "z": 0.0}
CHAT_PATHS = ("/v1/chat/completions", "/chat/completions", "/v1beta/openai/chat/completions")


def completion(content, model="fake-model"):
    return {"id": "chatcmpl-fake", "object": "chat.completion", "created": 0, "model": model,
            "choices": [{"index": 0, "finish_reason": "stop",
                         "message": {"role": "assistant", "content": content}}],
            "usage": {"prompt_tokens": 1, "completion_tokens": 1, "total_tokens": 2}}


class _Server(ThreadingHTTPServer):
    daemon_threads = True
    block_on_close = True

    def __init__(self, address, owner):
        self.address_family = socket.AF_INET6 if ":" in address[0] else socket.AF_INET
        super().__init__(address, _Handler)
        self.owner = owner


class _Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *_):
        pass

    def _send_json(self, status, value):
        body = json.dumps(value).encode("utf-8")
        self._send(status, body)

    def _send(self, status, body, content_type="application/json"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        owner = self.server.owner
        owner._log(self, None, "")
        extra = owner.get_routes.get(self.path)
        if extra is not None:
            self._send_json(200, extra)
        else:
            self._send_json(404, {"error": {"message": "not found"}})

    def do_POST(self):
        owner = self.server.owner
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length).decode("utf-8", "replace")
        try:
            body = json.loads(raw)
        except ValueError:
            body = None
        step = owner._log(self, body, raw)
        if self.path not in CHAT_PATHS:
            self._send_json(404, {"error": {"message": "not found"}})
            return
        if step.get("delay") and owner._stopping.wait(float(step["delay"])):
            self.close_connection = True
            return
        reply = step.get("reply", "action")
        if reply == "drop":
            self.close_connection = True
            return
        if reply == "malformed":
            self._send(200, b'{"choices": [{"message": ')
        elif reply == "status":
            status = int(step.get("status", 500))
            body = json.dumps({"error": {"message": "fake status %d" % status, "code": status}}).encode("utf-8")
            self.send_response(status)
            if step.get("location"):
                self.send_header("Location", step["location"])
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        elif reply == "text":
            self._send_json(200, completion(step.get("content", ""), (body or {}).get("model", "fake-model")))
        else:
            action = step.get("action", DEFAULT_ACTION)
            self._send_json(200, completion(json.dumps(action), (body or {}).get("model", "fake-model")))


class FakeModelServer:
    """Start with `start()` (or use as a context manager); `url` is the chat-completions endpoint."""

    def __init__(self, script=None, host="127.0.0.1", port=0, log_path=None):
        if host not in LOOPBACK_HOSTS:
            raise ValueError("the fake model server listens on a loopback address only")
        self.script = list(script or [{"reply": "action"}])
        self.requests = []
        self.get_routes = {}
        self._host = host
        self._port = port
        self._log_path = log_path
        self._lock = threading.Lock()
        self._stopping = threading.Event()
        self._server = None
        self._thread = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *_):
        self.stop()

    def start(self):
        self._server = _Server((self._host, self._port), self)
        self._thread = threading.Thread(target=self._server.serve_forever, kwargs={"poll_interval": 0.05}, name="fake-model-server")
        self._thread.start()
        return self

    @property
    def port(self):
        return self._server.server_address[1]

    @property
    def base_url(self):
        host = "[%s]" % self._host if ":" in self._host else self._host
        return "http://%s:%d" % (host, self.port)

    @property
    def url(self):
        return self.base_url + "/v1/chat/completions"

    def stop(self):
        if self._server is None:
            return
        self._stopping.set()
        self._server.shutdown()
        self._server.server_close()
        self._thread.join()
        self._server = None

    def _log(self, handler, body, raw):
        entry = {"method": handler.command, "path": handler.path,
                 "headers": {k.lower(): v for k, v in handler.headers.items()}, "body": body, "raw": raw}
        with self._lock:
            index = sum(1 for r in self.requests if r["method"] == "POST")
            self.requests.append(entry)
            if self._log_path:
                with open(self._log_path, "a", encoding="utf-8") as log:
                    log.write(json.dumps(entry) + "\n")
            if handler.command != "POST":
                return {}
            return self.script[min(index, len(self.script) - 1)]


def load_script(text):
    """A script given as JSON text or as the path of a JSON file."""
    text = text.strip()
    if text.startswith("["):
        return json.loads(text)
    with open(text, encoding="utf-8") as stream:
        return json.load(stream)


def serve(server, banner, port_file=None):
    """Runs until SIGTERM or SIGINT; prints `banner` (with the URL filled in) once listening, and writes
    the port in decimal to `port_file` (atomically, so a reader never sees half of it)."""
    done = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: done.set())
    signal.signal(signal.SIGINT, lambda *_: done.set())
    server.start()
    if port_file:
        folder = os.path.dirname(os.path.abspath(port_file))
        os.makedirs(folder, exist_ok=True)
        temporary = os.path.join(folder, "." + os.path.basename(port_file) + ".tmp")
        with open(temporary, "w", encoding="utf-8") as stream:
            stream.write("%d\n" % server.port)
        os.replace(temporary, port_file)
    print(banner.format(url=server.base_url, port=server.port), flush=True)
    while not done.wait(0.5):
        pass
    server.stop()
    return 0


def main(argv):
    parser = argparse.ArgumentParser(description="fake chat-completions server for tests")
    parser.add_argument("--script", help="JSON list of steps, or a file holding one")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--log", help="append one JSON line per request here")
    parser.add_argument("--port-file", help="write the listening port here once serving")
    arguments = parser.parse_args(argv)
    if arguments.host not in LOOPBACK_HOSTS:
        parser.error("--host must be a loopback address")
    script = load_script(arguments.script) if arguments.script else None
    return serve(FakeModelServer(script, arguments.host, arguments.port, arguments.log),
                 "fake model server listening on {url}/v1/chat/completions", arguments.port_file)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
