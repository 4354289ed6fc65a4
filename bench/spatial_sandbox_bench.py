#!/usr/bin/env python3
"""The sandbox's cost per task call: 100 reset-and-step pairs of the Dispatch example through the sandbox
beside the same calls to an unsandboxed child running the same runner over the same kind of pipe. Start-up
is left out of both. Not run by CI; the figures go to docs/benchmarks.md. Budget: at most 1.5 x (target 1.2 x).

usage: spatial_sandbox_bench.py [rounds]
"""
import json
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.join(HERE, "..", "tools", "DadevudOzuru")
sys.path.insert(0, TOOLS)
from svtools import sandbox  # noqa: E402

DISPATCH = os.path.join(TOOLS, "examples", "dispatch")
CALLS = 100
STEP = {"op": "step", "action": {"action": "drive", "args": {"direction": "east"}}}


class Bare:
    """The runner as a plain child: no namespaces, no limits."""

    def __init__(self):
        self.process = subprocess.Popen([sys.executable, "-s", "-B", os.path.join(TOOLS, "svtools", "sandbox_runner.py"),
                                         os.path.abspath(DISPATCH)], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        assert json.loads(self.process.stdout.readline())["ready"]

    def call(self, request):
        self.process.stdin.write(json.dumps(request, sort_keys=True).encode() + b"\n")
        self.process.stdin.flush()
        reply = json.loads(self.process.stdout.readline())
        assert reply["ok"], reply
        return reply

    def close(self):
        self.process.stdin.close()
        self.process.wait()


def measure(child):
    child.call({"op": "reset", "seed": 1})
    started = time.perf_counter()
    for _ in range(CALLS):
        child.call({"op": "reset", "seed": 1})
        child.call(STEP)
    return time.perf_counter() - started


def main(argv):
    rounds = int(argv[0]) if argv else 10
    boxed, bare, starts = [], [], []
    for _ in range(rounds):
        started = time.perf_counter()
        with sandbox.Sandbox(DISPATCH) as box:
            starts.append(time.perf_counter() - started)
            boxed.append(measure(box))
        child = Bare()
        try:
            bare.append(measure(child))
        finally:
            child.close()
    sandboxed, plain = statistics.median(boxed), statistics.median(bare)
    print("sandboxed %.2f ms, unsandboxed %.2f ms per %d reset-and-step pairs, ratio %.2f"
          % (sandboxed * 1000, plain * 1000, CALLS, sandboxed / plain))
    print("sandbox start-up %.1f ms (namespaces, root, bundle copy and the runner's hello)" % (statistics.median(starts) * 1000))
    return 0 if sandboxed / plain <= 1.5 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
