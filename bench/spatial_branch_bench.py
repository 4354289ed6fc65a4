#!/usr/bin/env python3
"""A 256-step branch replay beside the custom task tool replaying the same episode (not run by CI).

A copy of the Dispatch example with a budget of 256 decisions is run once with a policy that always waits,
so its trial holds 256 recorded decisions. Then, each timed the median of a few rounds:
  verify  spatial_custom_task.py --verify replays that trial offline (one sandbox, 256 steps);
  branch  spatial_custom_task_counterfactual.py --replace-action branches decision 1 with a wait, so both
          branches replay the 256-step episode.
Budget: branch ≤ 1.5 × verify.

usage: spatial_branch_bench.py [rounds]
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
TOOLS = os.path.join(ROOT, "tools", "DadevudOzuru")


def main() -> int:
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    with tempfile.TemporaryDirectory() as work:
        placeholder = os.path.join(work, "lib.so")
        with open(placeholder, "wb") as stream:
            stream.write(b"\0")
        runtime = ["--library", placeholder, "--renderer", placeholder, "--metallib", placeholder]
        bundle = os.path.join(work, "dispatch")
        shutil.copytree(os.path.join(TOOLS, "examples", "dispatch"), bundle)
        with open(os.path.join(bundle, "task.json"), encoding="utf-8") as stream:
            task = json.load(stream)
        task["max_steps"] = 256
        with open(os.path.join(bundle, "task.json"), "w", encoding="utf-8") as stream:
            json.dump(task, stream)
        policy = os.path.join(work, "waiter.py")
        with open(policy, "w", encoding="utf-8") as stream:
            stream.write("def act(observation):\n    return {'action': 'wait', 'args': {}}\n")
        run = os.path.join(work, "run")
        subprocess.run([sys.executable, os.path.join(TOOLS, "spatial_custom_task.py")] + runtime
                       + ["--task", bundle, "--seed", "1", "--output", run, "--policy", "waiter=" + policy],
                       check=True, capture_output=True)
        action = os.path.join(work, "wait.json")
        with open(action, "w", encoding="utf-8") as stream:
            stream.write('{"action": "wait", "args": {}}')

        def timed(command):
            started = time.monotonic()
            subprocess.run(command, check=True, capture_output=True)
            return time.monotonic() - started

        verify, branch = [], []
        for k in range(rounds):
            verify.append(timed([sys.executable, os.path.join(TOOLS, "spatial_custom_task.py")] + runtime
                                + ["--verify", run]))
            branch.append(timed([sys.executable, os.path.join(TOOLS, "spatial_custom_task_counterfactual.py")] + runtime
                                + ["--run", run, "--controller", "waiter", "--seed", "1", "--step", "1",
                                   "--replace-action", action, "--output", os.path.join(work, "branch-%d" % k)]))
        v, b = statistics.median(verify), statistics.median(branch)
        print("verify %.3f s  branch %.3f s  ratio %.2f (budget 1.50)" % (v, b, b / v))
        return 0 if b <= 1.5 * v else 1


if __name__ == "__main__":
    sys.exit(main())
