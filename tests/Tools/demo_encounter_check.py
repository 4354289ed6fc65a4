#!/usr/bin/env python3
"""The play command over the sample's Encounter scene: the Warden scripts the dormant Sleeper through the legacy
actor services and prints its lines in a fixed order, each once; the watched Sleeper is Idle until the
activation and Chase right after it; while possessed, W walks it at least 2 m; two runs print the same lines.

Usage: demo_encounter_check.py <SolvarinDemo> <sample project folder>
"""
import re
import sys

import democheck

WARDEN = [
    "[GameModule] Warden: describe 1",
    "[GameModule] Warden: state 1 policy 0 getting up 0",
    "[GameModule] Warden: activate 1",
    "[GameModule] Warden: voice hold 86400 -> 1, 86400.01 -> 0",
    "[GameModule] Warden: cells 1025 -> 0, 1 -> 1, far room allowed 0, near reach 1",
    "[GameModule] Warden: sensor 1 seen 1",
    "[GameModule] Warden: policy 1 state policy 1",
    "[GameModule] Warden: health 30 of 50 -> 1, 80 of 50 -> 0",
    "[GameModule] Warden: voice 'SampleGame.Voices'",
    "[GameModule] Warden: sound 0",
    "[GameModule] Warden: doors 0",
    "[GameModule] Warden: possess 1",
    "[GameModule] Warden: finish 1",
    "[GameModule] Warden: release 1",
    "[GameModule] Warden: restore 1",
]
WATCH = re.compile(r"frame (\d+) 'Sleeper' state (\w+) mode (\w+) clip '([^']*)' "
                   r"position \((-?\d+\.\d{3}), (-?\d+\.\d{3}), (-?\d+\.\d{3})\)$")


def run(demo, project):
    r = democheck.run([demo, "play", project, "Scenes/Encounter.sscene", "320", "--hold", "130-250:W",
                       "--watch", "Sleeper", "--every", "30"], timeout=300)
    return r.returncode, democheck.lines_with(r.stdout, "[GameModule] Warden: ", "frame "), r.stderr


def main():
    demo, project = sys.argv[1], sys.argv[2]
    failures = democheck.Failures()
    code, lines, err = run(demo, project)
    failures.check(code == 0, f"exit {code}, stderr {err[-300:]!r}")
    warden = [line for line in lines if line.startswith("[GameModule] Warden: ")]
    failures.check(warden == WARDEN, f"warden lines {warden}")
    order = [line for line in lines if line in ("[GameModule] Warden: activate 1", "[GameModule] Warden: possess 1",
                                                "[GameModule] Warden: release 1") or WATCH.match(line)]
    activated = order.index("[GameModule] Warden: activate 1") if "[GameModule] Warden: activate 1" in order else -1
    watched = [(i, WATCH.match(line)) for i, line in enumerate(order) if WATCH.match(line)]
    if failures.check(activated > 0 and watched, "no activation or no watched lines"):
        before = [m.group(2) for i, m in watched if i < activated]
        after = [m for i, m in watched if i > activated]
        failures.check(before and all(state == "Idle" for state in before), f"before the activation {before}")
        failures.check(after and after[0].group(2) == "Chase", f"after the activation {after[0].group(0) if after else None}")
        # Possessed from update 120 to 260 with W held from 130 to 250: the walk moves it at least 2 m.
        held = [m for i, m in watched if 120 <= int(m.group(1)) <= 250]
        if failures.check(len(held) >= 2, "no watched lines while possessed"):
            start, end = held[0], held[-1]
            dx = float(end.group(5)) - float(start.group(5))
            dz = float(end.group(7)) - float(start.group(7))
            failures.check((dx * dx + dz * dz) ** 0.5 >= 2.0, f"walked {start.group(0)} -> {end.group(0)}")
    code2, lines2, _ = run(demo, project)
    failures.check(code2 == 0 and lines2 == lines, "the second run printed other lines")
    return democheck.report(failures, "\n".join(lines))


if __name__ == "__main__":
    sys.exit(main())
