#!/usr/bin/env python3
"""Records, plays and verifies episodes through SolvarinEngine's --spatial-op mode on a copy of the spatial
sample (the committed sample is never written): the tool output and status it prints, the run it names,
the last frame of a played trajectory, a verified and an altered episode, and refused requests.

usage: spatial_experiment_op_check.py <SolvarinEngine> <spatial sample folder>
"""
import json
import os
import re
import shutil
import sys
import tempfile

import spatialop

UUID = r"[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"
PLAYED = re.compile(r"^frames (\d+) last tick (\d+) hash ([0-9a-f]{16}) outcome (.+)$")


def main() -> int:
    engine, sample = sys.argv[1], os.path.abspath(sys.argv[2])
    failures = []
    with tempfile.TemporaryDirectory() as work:
        project = os.path.join(work, "Spatial Sample")
        shutil.copytree(sample, project)
        listed = spatialop.run(engine, project, "runs")
        folder = listed.stdout.splitlines()[0][len("run folder "):] if listed.returncode == 0 else None
        if not folder:
            print(f"runs: exit {listed.returncode}, printed {listed.stdout!r} {listed.stderr!r}")
            return 1
        try:
            recorded = spatialop.run(engine, project, "record", "reference", "7", "3")
            lines = recorded.stdout.splitlines()
            named = re.fullmatch("run (%s)" % UUID, lines[-1]) if lines else None
            if (recorded.returncode != 0 or len(lines) < 3 or lines[-2] != "status Recorded 3 trials." or not named
                    or "reference seed 7: reached_target" not in recorded.stdout):
                failures.append(f"record: exit {recorded.returncode}, printed {recorded.stdout!r} {recorded.stderr!r}")
                raise RuntimeError
            run_folder = os.path.join(folder, named.group(1))
            with open(os.path.join(run_folder, "run.json")) as stream:
                report = json.load(stream)
            if [c["seed"] for c in report["cases"]] != ["7", "8", "9"] or report["task_name"] != "Push.spatial.json":
                failures.append(f"record wrote {report!r}")

            trajectory = os.path.join(run_folder, "trajectory-reference-7.json")
            played = spatialop.run(engine, project, "play", trajectory)
            match = PLAYED.match(played.stdout.strip())
            with open(trajectory) as stream:
                frames = json.load(stream)["frames"]
            expected = (str(len(frames)), str(frames[-1]["tick"]), frames[-1]["hash"], "Reached target")
            if played.returncode != 0 or not match or match.groups() != expected:
                failures.append(f"play: exit {played.returncode}, printed {played.stdout!r}, expected {expected}")

            episode = os.path.join(run_folder, "episode-reference-7.json")
            verified = spatialop.run(engine, project, "verify", episode)
            lines = verified.stdout.splitlines()
            if verified.returncode != 0 or lines[-2:-1] != ["status Recorded 1 trial."]:
                failures.append(f"verify: exit {verified.returncode}, printed {verified.stdout!r}")
            else:
                with open(os.path.join(folder, lines[-1][len("run "):], "run.json")) as stream:
                    case = json.load(stream)["cases"][0]
                if case.get("replay_verified") is not True or case["controller"] != "replay":
                    failures.append(f"verify wrote {case!r}")

            with open(episode) as stream:
                altered = json.load(stream)
            altered["actions"][4]["impulse"][2] = 0.125
            altered_path = os.path.join(work, "episode-reference-altered.json")
            with open(altered_path, "w") as stream:
                json.dump(altered, stream)
            mismatch = spatialop.run(engine, project, "verify", altered_path)
            line = "Spatial experiment failed: replay hash mismatch at tick %d" % (altered["actions"][4]["tick"] + 1)
            if (mismatch.returncode != 1 or line not in mismatch.stdout.splitlines()
                    or not mismatch.stdout.endswith("status Experiment failed. See tool output for details.\n")):
                failures.append(f"altered verify: exit {mismatch.returncode}, printed {mismatch.stdout!r}")

            for arguments, status in (
                    (["record", "policy", "7", "1"], "status Add Source/Agents/policy.py or choose another controller."),
                    (["record", "reference", " 7", "1"],
                     "status Choose 1–8 consecutive seeds within the unsigned 64-bit range."),
                    (["record", "reference", "7", "9"],
                     "status Choose 1–8 consecutive seeds within the unsigned 64-bit range.")):
                refused = spatialop.run(engine, project, *arguments)
                if refused.returncode != 1 or refused.stdout != status + "\n":
                    failures.append(f"{arguments}: exit {refused.returncode}, printed {refused.stdout!r}")
            missing = spatialop.run(engine, project, "play", os.path.join(work, "absent.json"))
            if missing.returncode != 1 or not missing.stdout.startswith("status Could not open trajectory: "):
                failures.append(f"play of a missing file: exit {missing.returncode}, printed {missing.stdout!r}")
        except RuntimeError:
            pass
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        with open(os.path.join(sample, "Tasks", "Push.spatial.json"), "rb") as a, \
                open(os.path.join(project, "Tasks", "Push.spatial.json"), "rb") as b:
            if a.read() != b.read():
                failures.append("the task copy changed")

    for arguments in (["record", "reference", "7"], ["play"], ["verify", "a", "b"]):
        bad = spatialop.run(engine, sample, *arguments)
        if bad.returncode != 2 or "record <controller> <seed> <count>" not in bad.stderr:
            failures.append(f"{arguments}: exit {bad.returncode}, expected 2 with the usage")

    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
