#!/usr/bin/env python3
"""The play command over the sample's Pounce scene with a noise, a light hit and the watched Pouncer: its rendered
root settles about 0.12 m below where it starts within 60 frames and follows the walking soles within the
grounding's band (0.18 m below to 0.22 m above) before the hit;
its foot weights are 0 while it stands Idle before the noise and above 0.5 on some line while it walks; its steps
sound on either side of its path; after the noise it chases, then leaps (windup, airborne at least 0.3 m higher
than before, landing, idle), the landing hurts the player by 24 within 40 frames and sounds on the ground; the
hit at 450 brings its pain voice within 2 frames. Two runs print the same lines; the Creatures scene prints no
leap line.

Usage: demo_pounce_check.py <SolvarinDemo> <sample project folder>
"""
import re
import sys

import democheck

WATCH = re.compile(r"frame (\d+) 'Pouncer' state (\w+) mode (\w+) clip '([^']*)' "
                   r"position \((-?\d+\.\d{3}), (-?\d+\.\d{3}), (-?\d+\.\d{3})\)$")
GROUNDING = re.compile(r"frame (\d+) grounding 'Pouncer' root (-?\d+\.\d{3}) feet (\d+\.\d{3}) (\d+\.\d{3})$")
AUDIO = re.compile(r"frame (\d+) audio (\w+) '([^']*)' at \((-?\d+\.\d{3}), (-?\d+\.\d{3}), (-?\d+\.\d{3})\) "
                   r"volume (\d+\.\d{3})$")
LEAP = re.compile(r"frame (\d+) leap 'Pouncer' (windup|airborne|landing|idle)$")
PLAYER_DAMAGE = re.compile(r"frame (\d+) damage 'Player' \w+ (\d+\.\d{3}) -> ")
NOISE, HIT = 60, 450


def play(demo, project, scene, *extra):
    r = democheck.run([demo, "play", project, scene, *extra], timeout=300)
    return r.returncode, democheck.lines_with(r.stdout, "frame "), r.stderr


def main():
    demo, project = sys.argv[1], sys.argv[2]
    failures = democheck.Failures()
    args = ["600", "--noise", f"{NOISE}:Player:1:30", "--hit", f"{HIT}:Pouncer:Torso:5", "--watch", "Pouncer",
            "--every", "10", "--audio-log", "--damage-log"]
    code, lines, err = play(demo, project, "Scenes/Pounce.sscene", *args)
    failures.check(code == 0, f"exit {code}, stderr {err[-300:]!r}")

    watched = {int(m.group(1)): m for m in map(WATCH.match, lines) if m}
    grounding = [m for m in map(GROUNDING.match, lines) if m]
    failures.check(len(grounding) == len(watched) > 0, f"{len(grounding)} grounding lines, {len(watched)} watched")
    roots = {int(m.group(1)): float(m.group(2)) for m in grounding}
    start = roots.get(0, 0.0)
    settled = [y for f, y in roots.items() if 60 <= f < NOISE + 10]
    failures.check(bool(settled) and all(0.09 <= start - y <= 0.15 for y in settled),
                   f"root from {start} did not settle 0.09 to 0.15 lower: {settled}")
    walking = [m for m in grounding if int(m.group(1)) < HIT and watched[int(m.group(1))].group(3) == "Walk"]
    failures.check(len(walking) >= 10, f"only {len(walking)} walking lines before the hit")
    if settled and walking:
        # The walk clip plays on the meshes, so the soles rise and fall and the root follows them within the
        # grounding's band around the height it settled at.
        walked = [float(m.group(2)) - settled[-1] for m in walking]
        failures.check(all(-0.18 <= d <= 0.22 for d in walked) and max(walked) - min(walked) > 0.02,
                       f"root left the grounding band or stood still while walking: {[m.group(2) for m in walking]}")
        failures.check(any(max(float(m.group(3)), float(m.group(4))) > 0.5 for m in walking),
                       "no foot weight above 0.5 while walking")
    idle = [m for m in grounding if int(m.group(1)) <= NOISE and watched[int(m.group(1))].group(2) == "Idle"]
    failures.check(bool(idle) and all(m.group(3) == m.group(4) == "0.000" for m in idle),
                   f"foot weights while standing idle: {[m.group(0) for m in idle if m.group(3) != '0.000']}")

    # Steps before the leap alternate between the two sides of the path (the creature's x on the nearest line);
    # a stop on the way may repeat a side once.
    audio = [m for m in map(AUDIO.match, lines) if m]
    leaps = [(int(m.group(1)), m.group(2)) for m in map(LEAP.match, lines) if m]
    first_leap = leaps[0][0] if leaps else 600

    def path_x(frame):
        return float(watched[min(watched, key=lambda f: abs(f - frame))].group(5)) if watched else 0.0

    steps = [float(m.group(4)) - path_x(int(m.group(1))) for m in audio
             if m.group(2) == "positional" and int(m.group(1)) < first_leap]
    sides = [x > 0 for x in steps]
    alternating = sum(a != b for a, b in zip(sides, sides[1:]))
    failures.check(len(steps) >= 4 and alternating >= len(steps) - 2, f"steps do not alternate sides: {steps}")

    phases = [p for _, p in leaps]
    failures.check(phases[:4] == ["windup", "airborne", "landing", "idle"], f"leap phases {leaps}")
    if phases[:4] == ["windup", "airborne", "landing", "idle"]:
        windup, airborne, landing = leaps[0][0], leaps[1][0], leaps[2][0]
        before = [float(m.group(6)) for f, m in watched.items() if f < airborne]
        aloft = [float(m.group(6)) for f, m in watched.items() if airborne <= f < landing]
        failures.check(bool(before) and bool(aloft) and max(aloft) >= before[-1] + 0.3,
                       f"not 0.3 m higher while airborne: {before[-1:]} then {aloft}")
        chase = [m for f, m in watched.items() if NOISE < f < windup and m.group(2) == "Chase"]
        failures.check(bool(chase), "no chase between the noise and the leap")
        hurt = [(int(m.group(1)), m.group(2)) for m in map(PLAYER_DAMAGE.match, lines) if m]
        failures.check(any(landing <= f <= landing + 40 and amount == "24.000" for f, amount in hurt),
                       f"no 24 damage to the player within 40 frames of landing at {landing}: {hurt}")
        failures.check(any(m.group(2) == "ground" and int(m.group(1)) == landing for m in audio),
                       f"no ground sound at the landing {landing}")
    failures.check(any(m.group(2) == "creature" and m.group(3) == "Audio/Blip.wav"
                       and HIT <= int(m.group(1)) <= HIT + 2 for m in audio), "no pain voice after the hit")

    again = play(demo, project, "Scenes/Pounce.sscene", *args)[1]
    failures.check(again == lines, "a second run printed other lines")
    creatures = play(demo, project, "Scenes/Creatures.sscene", "300", "--noise", "30:Player:1:30")[1]
    failures.check(not any(" leap " in line for line in creatures), "a leap line over the Creatures scene")
    return democheck.report(failures, "\n".join(lines[:400]))


if __name__ == "__main__":
    sys.exit(main())
