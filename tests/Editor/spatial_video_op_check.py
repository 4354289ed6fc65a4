#!/usr/bin/env python3
"""Runs SolvarinEngine's export-recording operation from the outside on a trial written here: the video line
it prints, what ffprobe reads from the file, and a refused export (a missing frame) with nothing left behind.

usage: spatial_video_op_check.py <SolvarinEngine> <spatial sample folder>
"""
import json
import os
import shutil
import struct
import sys
import tempfile
import zlib

import spatialop


def png(path, width, height, shade):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    rows = b"".join(b"\0" + bytes([shade, shade // 2, 255 - shade]) * width for _ in range(height))
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                  + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def trial(folder, decisions, width, height):
    os.makedirs(folder)
    steps = []
    for i in range(decisions + 1):
        png(os.path.join(folder, "%03d.png" % i), width, height, 60 * i)
        steps.append({"image": "frames/%03d.png" % i, "feedback": {"reason": "r%d" % i}})
    document = {"controller": "model-1", "seed": "7", "outcome": "success", "steps": steps,
                "actions": [{"action": "wait", "args": {}} for _ in range(decisions)]}
    with open(os.path.join(folder, "trial.json"), "w", encoding="utf-8") as out:
        json.dump(document, out)


def ffprobe(path):
    data = spatialop.ffprobe(path, "stream=codec_name,width,height,nb_read_packets:format=duration", 60)
    stream = data["streams"][0]
    return (stream["codec_name"], int(stream["width"]), int(stream["height"]), int(stream["nb_read_packets"]),
            float(data["format"]["duration"]))


def main() -> int:
    engine, sample = sys.argv[1], os.path.abspath(sys.argv[2])
    failures = []
    with tempfile.TemporaryDirectory() as work:
        folder = os.path.join(work, "run", "trials", "model-1", "7")
        trial(folder, 2, 33, 20)
        os.makedirs(os.path.join(work, "out"))
        done = spatialop.run(engine, sample, "export-recording", "run/trials/model-1/7/trial.json", "out/trial.mp4",
                             cwd=work)
        if done.returncode != 0 or done.stdout != "video 34x20 frames 96 duration 4.000 s\n":
            failures.append(f"export: exit {done.returncode}, printed {done.stdout!r} {done.stderr!r}")
        elif shutil.which("ffprobe"):
            probed = ffprobe(os.path.join(work, "out", "trial.mp4"))
            if probed[:4] != ("h264", 34, 20, 96) or abs(probed[4] - 4.0) > 0.05:
                failures.append(f"ffprobe reads {probed}")

        os.remove(os.path.join(folder, "001.png"))
        refused = spatialop.run(engine, sample, "export-recording", os.path.join(folder, "trial.json"),
                                os.path.join(work, "out", "refused.mp4"), cwd=work)
        expected = "status This recording does not contain a complete sequence of camera frames.\n"
        if refused.returncode != 1 or refused.stdout != expected:
            failures.append(f"refused export: exit {refused.returncode}, printed {refused.stdout!r}")
        left = sorted(os.listdir(os.path.join(work, "out")))
        if left != ["trial.mp4"]:
            failures.append(f"the output folder holds {left}")

    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
