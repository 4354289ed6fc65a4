"""The runtime library's physics export of a saved World scene, made in a child process: the runtime is a
process-wide engine with its own threads, so it lives and dies in a process of its own, which the tool can
end when it hangs. The child opens the project headless, loads the scene and sends one "spatial.author"
request (the same export the editor's task authoring uses); it changes no file of the project.
"""
import ctypes
import json
import os
import subprocess
import sys

ABI_VERSION = 1
DEFAULT_WALL_SECONDS = 600.0
MAX_REPLY_BYTES = 16 * 1024 * 1024


class ExportError(Exception):
    """The export could not be made; the message is the reason."""


def author(renderer, metallib, project, scene, request, wall_seconds=DEFAULT_WALL_SECONDS):
    """The "spatial.author" reply for `request` on `scene` (relative to the `project` folder), an object
    with "ok"; ExportError when the runtime cannot be started, the project or scene cannot be opened, or
    the child fails."""
    job = json.dumps({"renderer": os.path.abspath(renderer), "metallib": os.path.abspath(metallib),
                      "project": os.path.abspath(project), "scene": scene, "request": request})
    try:
        done = subprocess.run([sys.executable, "-I", os.path.abspath(__file__), "--child"], input=job.encode("utf-8"),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=wall_seconds)
    except subprocess.TimeoutExpired:
        raise ExportError("the runtime did not finish the physics export within %g s" % wall_seconds) from None
    lines = done.stdout[:MAX_REPLY_BYTES].splitlines()
    try:
        reply = json.loads(lines[-1].decode("utf-8")) if lines else None
    except (UnicodeDecodeError, ValueError):
        reply = None
    if not isinstance(reply, dict):
        said = [line.strip() for line in done.stderr[-4096:].decode("utf-8", "replace").splitlines() if line.strip()]
        raise ExportError("the runtime ended without a physics export (exit status %d%s)" % (
            done.returncode, ": " + said[-1] if said else ""))
    if "failure" in reply:
        raise ExportError(str(reply["failure"]))
    return reply.get("reply") if isinstance(reply.get("reply"), dict) else {"ok": False}


def _child():
    channel = os.fdopen(os.dup(1), "wb", buffering=0)
    # The engine logs to standard output; the answer keeps a descriptor of its own.
    os.dup2(2, 1)

    def answer(value):
        channel.write(json.dumps(value, sort_keys=True).encode("utf-8") + b"\n")

    job = json.loads(sys.stdin.read())
    try:
        runtime_library = ctypes.CDLL(job["renderer"])
        runtime_library.sv_runtime_create_headless
    except OSError as error:
        answer({"failure": "the runtime library cannot be loaded: %s" % error})
        return 0
    except AttributeError:
        answer({"failure": "%s is not the runtime library" % job["renderer"]})
        return 0
    runtime_library.sv_runtime_create_headless.restype = ctypes.c_void_p
    runtime_library.sv_runtime_create_headless.argtypes = [ctypes.c_uint32, ctypes.c_char_p]
    runtime_library.sv_runtime_last_error.restype = ctypes.c_char_p
    runtime_library.sv_runtime_last_error.argtypes = [ctypes.c_void_p]
    runtime_library.sv_runtime_request.restype = ctypes.c_char_p
    runtime_library.sv_runtime_request.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
    runtime_library.sv_runtime_destroy.argtypes = [ctypes.c_void_p]
    runtime = runtime_library.sv_runtime_create_headless(ABI_VERSION, os.fsencode(job["metallib"]))
    if not runtime:
        reason = (runtime_library.sv_runtime_last_error(None) or b"").decode("utf-8", "replace")
        answer({"failure": "the runtime could not start headless: %s" % reason})
        return 0
    try:
        steps = [({"op": "project.open", "path": job["project"]}, "the project cannot be opened"),
                 ({"op": "scene.load", "path": job["scene"]}, "the scene cannot be loaded")]
        for request, what in steps:
            reply = json.loads(runtime_library.sv_runtime_request(runtime, json.dumps(request).encode("utf-8")))
            if isinstance(reply, dict) and reply.get("ok") is False:
                answer({"failure": "%s: %s" % (what, reply.get("error", "no reason given"))})
                return 0
        request = dict(job["request"], op="spatial.author")
        reply = json.loads(runtime_library.sv_runtime_request(runtime, json.dumps(request).encode("utf-8")))
        if not isinstance(reply, dict) or reply.get("ok") is not True:
            answer({"failure": "the physics export failed: %s" % (reply or {}).get("error", "no reason given")})
            return 0
        answer({"reply": reply.get("data")})
    finally:
        runtime_library.sv_runtime_destroy(runtime)
    return 0


if __name__ == "__main__" and sys.argv[1:] == ["--child"]:
    sys.exit(_child())
