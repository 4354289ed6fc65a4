#!/usr/bin/env python3
"""Runs SolvarinEngine's export-presentation operation from the outside on run archives written here: the HD
replay tool renders the recorded camera frames, the editor encodes them, and the video line it prints is
what ffprobe reads; refused exports print their status and leave nothing at the destination.

usage: spatial_presentation_op_check.py <SolvarinEngine> <spatial sample folder> <repository root>
"""
import os
import shutil
import sys
import tempfile

import spatialop


def ffprobe(path):
    stream = spatialop.ffprobe(path, "stream=codec_name,width,height,r_frame_rate,nb_read_packets", 120)["streams"][0]
    return (stream["codec_name"], int(stream["width"]), int(stream["height"]), stream["r_frame_rate"],
            int(stream["nb_read_packets"]))


def main() -> int:
    engine, sample, root = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    sys.path.insert(0, os.path.join(root, "tests", "fixtures", "spatial_tools"))
    import presentation_run

    failures = []

    def export(work, *arguments):
        return spatialop.run(engine, sample, "export-presentation", *arguments, cwd=work, timeout=600)

    with tempfile.TemporaryDirectory() as work:
        # Trials of two and one decisions that differ at the first: as few frames to encode as show the rules.
        short = {"first": [presentation_run.move("east"), presentation_run.move("north")],
                 "second": [presentation_run.move("south", 0.5)]}
        presentation_run.run_archive(os.path.join(work, "run"), **short)
        out = os.path.join(work, "out")
        os.makedirs(out)
        # 2 s of holds around the longer trial's 3 observations of 1 s, and the 2 s pause: 210 frames.
        for arguments, expected, probed in (
                (("run", "7", "model-1", "reference", "out/hd.mp4"), "video 3840x1440 fps 30 frames 210",
                 ("h264", 3840, 1440, "30/1", 210)),
                (("run", "+7", "reference", "out/one.mp4"), "video 1920x1080 fps 30 frames 120",
                 ("h264", 1920, 1080, "30/1", 120))):
            done = export(work, *arguments)
            lines = done.stdout.splitlines()
            if done.returncode != 0 or lines != [expected]:
                failures.append(f"{arguments}: exit {done.returncode}, printed {done.stdout!r} {done.stderr[-2000:]!r}")
            elif shutil.which("ffprobe"):
                found = ffprobe(os.path.join(work, arguments[-1]))
                if found != probed:
                    failures.append(f"{arguments}: ffprobe reads {found}")

        broken = presentation_run.run_archive(os.path.join(work, "broken"), **short)
        frame = os.path.join(broken, "trials", "model-1", "7", "002.png")
        with open(frame, "rb") as stream:
            data = stream.read()
        with open(frame, "wb") as stream:
            stream.write(data[:-8])
        presentation_run.manifest(broken)
        with open(os.path.join(out, "file"), "w", encoding="utf-8") as stream:
            stream.write("not a folder")
        for arguments, status, code in (
                (("run", "7", "model-2", "out/refused.mp4"), "status The run has no trial of model-2 with seed 7.", 1),
                (("broken", "7", "model-1", "reference", "out/refused.mp4"),
                 "status HD replay failed: trial model-1 frame 002.png is not a complete PNG image", 1),
                (("run", "7", "model-1", "run/inside.mp4"), "status Save the video outside the verified run archive.", 1),
                (("run", "7", "model-1", "out/file/refused.mp4"), None, 1),
                (("missing", "7", "model-1", "out/refused.mp4"), None, 1),
                (("run", "7a", "model-1", "out/refused.mp4"), None, 2),
                (("run", "7", "model-1", "model-1", "out/refused.mp4"), None, 2)):
            done = export(work, *arguments)
            last = (done.stdout.splitlines() or [""])[-1]
            if done.returncode != code or (status and last != status) or (code == 1 and not last.startswith("status ")):
                failures.append(f"refused {arguments}: exit {done.returncode}, printed {done.stdout!r}")
        left = sorted(os.listdir(out))
        if left != ["file", "hd.mp4", "one.mp4"]:
            failures.append(f"the output folder holds {left}")
        if os.path.exists(os.path.join(work, "run", "inside.mp4")):
            failures.append("a video was written into the run archive")

    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
