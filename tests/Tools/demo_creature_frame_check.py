#!/usr/bin/env python3
"""The play command with a noise, a lethal hit and a watched creature over the sample's Creatures scene: the
watched Zombie prints its state, gait, clip and position every 60 frames (and on the first and last frame): it
stays Idle until the noise, then walks its chase through the doorway into the far room,
its attacks take 16 from the player per hit, hits at least 1.1 s apart, the "[Enemy] " debug line appears on the first frame and then every 15th, the hit at frame 900 leaves it
Dead with its death clip until it despawns within 170 frames, and two runs print the same lines. With
--audio-log (given twice) the same run adds only well-formed audio lines, a positional melee impact of
'Audio/Blip.wav' in the frame of each blow on the player; the zombie never leaps. A noise source the scene lacks
and a malformed noise are usage errors (exit 2).

Usage: demo_creature_frame_check.py <SolvarinDemo> <sample project folder>
"""
import re
import sys

import democheck

WATCH = re.compile(r"frame (\d+) 'Zombie' state (Idle|Threaten|Chase|Attack|Hit|Knockdown|GettingUp|Dead) "
                   r"mode (None|Walk|Crawl|Run) clip '([^']*)' position \((-?\d+\.\d{3}), (-?\d+\.\d{3}), (-?\d+\.\d{3})\)$")
DEBUG = re.compile(r"\[Enemy\] entity=Zombie state=(\w+) dist=(\S+) hp=(\S+) clip=(.*)$")
AUDIO = re.compile(r"frame (\d+) audio (creature|positional|ground|tracked|weapon|studio|flat) '([^']*)' "
                   r"at \((-?\d+\.\d{3}), (-?\d+\.\d{3}), (-?\d+\.\d{3})\) volume (\d+\.\d{3})$")
PLAYER_DAMAGE = re.compile(r"frame (\d+) damage 'Player' \w+ (\d+\.\d{3}) -> health ")
FRAMES = 1200


def run(demo, project, *extra):
    r = democheck.run([demo, "play", project, "Scenes/Creatures.sscene", *extra], timeout=300)
    lines = [line for line in r.stdout.splitlines()
             if line.startswith("frame ") or line.startswith("[Enemy] ") or line.startswith("entity ")]
    return r.returncode, lines, r.stderr


def main():
    demo, project = sys.argv[1], sys.argv[2]
    failures = []
    args = [str(FRAMES), "--noise", "30:Player:1:30", "--hit", "900:Zombie:Torso:500", "--watch", "Zombie",
            "--every", "60", "--damage-log"]
    code, lines, err = run(demo, project, *args)
    if code != 0:
        failures.append(f"exit {code}, stderr {err[-300:]!r}")
    watched = [WATCH.match(line) for line in lines if "'Zombie' state" in line]
    if any(m is None for m in watched) or not watched:
        failures.append(f"malformed watched lines: {[l for l in lines if chr(39) + 'Zombie' + chr(39) + ' state' in l][:3]}")
    else:
        frames = [int(m.group(1)) for m in watched]
        # Despawned within 170 frames of the hit (its 2.75 s death delay, 165 frames), not before 960.
        expected = list(range(0, 1080, 60))
        if frames != expected or not 960 <= frames[-1] <= 900 + 170:
            failures.append(f"watched frames {frames}")
        before = [m for m in watched if int(m.group(1)) < 900]
        after = [m for m in watched if int(m.group(1)) >= 900]
        if any(m.group(2) == "Dead" for m in before):
            failures.append("dead before the hit")
        # Idle until the noise at frame 30; then it walks the chase toward where it heard the player, through
        # the doorway (x 0.15 to 1.35 in the wall at z = -10) into the far room.
        if before[0].group(2) != "Idle" or before[1].group(2) != "Chase" or before[1].group(4) != "Walking":
            failures.append(f"did not leave Idle for the walking chase: {[m.group(0) for m in before[:2]]}")
        z = [float(m.group(7)) for m in before]
        if not all(later < earlier for earlier, later in zip(z[:8], z[1:9])):
            failures.append(f"not moving toward the noise: z {z[:9]}")
        crossing = [m for m in before if -10.3 < float(m.group(7)) < -9.7]
        if not crossing or not all(0.15 + 0.3 <= float(m.group(5)) <= 1.35 - 0.3 for m in crossing):
            failures.append(f"not through the doorway: {[m.group(0) for m in crossing]}")
        if not any(float(m.group(7)) < -10.5 and m.group(2) in ("Chase", "Attack") for m in before):
            failures.append("never chased into the far room")
        if not after or any(m.group(2) != "Dead" or m.group(4) != "Death" for m in after):
            failures.append(f"not Dead with its death clip after the hit: {[m.group(0) for m in after][:2]}")
    debug = [line for line in lines if line.startswith("[Enemy] ")]
    if any(DEBUG.match(line) is None for line in debug):
        failures.append(f"malformed debug line {debug[:1]}")
    # One call per frame while the creature exists (about 1065 frames): the first and then every 15th.
    if not 70 <= len(debug) <= 72 or not 900 // 15 + 1 <= len(debug) <= (900 + 170) // 15 + 1:
        failures.append(f"{len(debug)} debug lines")
    if "entity 'Zombie' destroyed" not in lines:
        failures.append("the dead zombie was not destroyed")
    if not lines or not lines[0].startswith("[Enemy] "):
        failures.append("no debug line on the first call")
    if not any(line.startswith("frame 900 damage 'Zombie' Torso 500.000") for line in lines):
        failures.append("no damage line for the hit")
    # The zombie's attacks on the player: 16 each (its attack damage), one hit per attack, each attack held
    # back by its cooldown and the timing's recovery, so hits land at least 1.1 s (66 frames) apart.
    blows = [PLAYER_DAMAGE.match(line) for line in lines if " damage 'Player' " in line]
    if len(blows) < 2 or any(m is None or m.group(2) != "16.000" for m in blows):
        failures.append(f"player damage lines {[line for line in lines if ' damage ' + chr(39) + 'Player' in line][:4]}")
    else:
        frames = [int(m.group(1)) for m in blows]
        if any(later - earlier < 66 for earlier, later in zip(frames, frames[1:])) or frames[-1] >= 900:
            failures.append(f"player hit at frames {frames}")

    code2, lines2, _ = run(demo, project, *args)
    if code2 != 0 or lines2 != lines:
        failures.append("a second run printed other lines")

    code3, heard, _ = run(demo, project, *args, "--audio-log", "--audio-log")
    audio = [line for line in heard if " audio " in line]
    if code3 != 0 or [line for line in heard if " audio " not in line] != lines:
        failures.append(f"--audio-log changed the other lines (exit {code3})")
    if any(AUDIO.match(line) is None for line in audio):
        failures.append(f"malformed audio lines {[line for line in audio if AUDIO.match(line) is None][:2]}")
    impacts = {int(m.group(1)) for m in map(AUDIO.match, audio)
               if m and m.group(2) == "positional" and m.group(3) == "Audio/Blip.wav"}
    blowFrames = [int(m.group(1)) for m in blows if m]
    if not blowFrames or any(frame not in impacts for frame in blowFrames):
        failures.append(f"impact sounds at {sorted(impacts)[:6]} for blows at {blowFrames[:6]}")
    if any(" leap " in line for line in lines + heard):
        failures.append("the zombie leapt")

    for bad in (["60", "--noise", "30:Nobody:1:30"], ["60", "--noise", "30:Player:1"], ["60", "--noise", "x:Player:1:3"]):
        code, _, err = run(demo, project, *bad)
        if code != 2 or "usage" not in err:
            failures.append(f"{bad}: exit {code}")

    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
