#!/usr/bin/env python3
"""`SolvarinDemo play --save-slot` past the process's file-size limit (RLIMIT_FSIZE, `ulimit -f`): the save ends
in its own line ("Failed while writing save file <slot>.tmp: File too large", exit 1) instead of SIGXFSZ, the slot
and its .bak stay as they were and no temporary file is left.

usage: demo_save_file_size_check.py <SolvarinDemo>
"""
import json
import os
import resource
import sys
import tempfile

import democheck

# Smaller than any save, larger than nothing else the run must write.
LIMIT = 256


def main() -> int:
    demo = os.path.abspath(sys.argv[1])
    failures = democheck.Failures()
    with tempfile.TemporaryDirectory() as work:
        project = os.path.join(work, "Project")
        os.makedirs(os.path.join(project, "Scenes"))
        with open(os.path.join(project, "Project.sproj"), "w") as f:
            json.dump({"name": "Limited"}, f)
        with open(os.path.join(project, "Scenes", "Main.sscene"), "w") as f:
            json.dump({"name": "Main", "entities": [{"uuid": "00000000000000a1", "name": "Main Camera",
                                                     "components": {"Transform": {}, "Camera": {}}}]}, f)
        saves = os.path.join(work, "Saves")
        env = dict(os.environ, SOLVARIN_SAVE_DIRECTORY=saves, XDG_DATA_HOME=work, XDG_CONFIG_HOME=work)
        play = [demo, "play", project, "Scenes/Main.sscene", "2", "--save-slot", "1"]

        def limited():
            resource.setrlimit(resource.RLIMIT_FSIZE, (LIMIT, LIMIT))

        # Two saves make the slot and its backup.
        for _ in range(2):
            r = democheck.run(play, env=env)
            failures.check(r.returncode == 0, f"unlimited save: exit {r.returncode}, {r.stderr[-300:]!r}")
        slot = os.path.join(saves, "slot_2.qrsave")
        before = {}
        for name in sorted(os.listdir(saves)):
            with open(os.path.join(saves, name), "rb") as f:
                before[name] = f.read()
        failures.check(sorted(before) == ["slot_2.qrsave", "slot_2.qrsave.bak"], f"saves made: {sorted(before)}")

        r = democheck.run(play, env=env, preexec_fn=limited)
        line = f"[SaveGame] Failed while writing save file {slot}.tmp: File too large"
        failures.check(r.returncode == 1 and democheck.lines_with(r.stderr, "[SaveGame]") == [line],
                       f"save past the limit: exit {r.returncode}, {r.stderr[-400:]!r}")
        after = {}
        for name in sorted(os.listdir(saves)):
            with open(os.path.join(saves, name), "rb") as f:
                after[name] = f.read()
        failures.check(after == before, f"save past the limit changed the saves: {sorted(after)}")
    return democheck.report(failures)


if __name__ == "__main__":
    sys.exit(main())
