#!/usr/bin/env python3
"""Runs SolvarinVolumeCooker on sequences that make_test_vdb writes: resolutions, thresholds, empty frames,
emission, flags, file names, progress lines, the summary, the command line's refusals, sequence discovery
and selection, inspection, bad sources, damaged files and the memory limit, and a run that fails part-way.

usage: volume_cooker_check.py <make_test_vdb> <SolvarinVolumeCooker> <work folder> [--sanitized]
(a sanitized cooker sets no address-space limit, so the memory limit's case is left out)
"""
import json
import os
import re
import resource
import shutil
import struct
import subprocess
import sys
import zlib

FAILURES = []
HEADER = struct.Struct("<8s18I")
FIELDS = ("magic version brickSize apron rx ry rz bx by bz ax ay az active indexCount payloadBytes "
          "compressedBytes crc flags").split()


def check(condition, what):
    if not condition:
        FAILURES.append(what)
    return condition


def run(args, address_space_kib=None):
    """`address_space_kib` is a limit the cooker inherits, as `ulimit -v` sets it (both values)."""
    def inherit():
        limit = address_space_kib * 1024
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    return subprocess.run(args, capture_output=True, text=True, timeout=900,
                          preexec_fn=inherit if address_space_kib else None)


def read_frame(path):
    data = open(path, "rb").read()
    header = dict(zip(FIELDS, HEADER.unpack(data[:80])))
    payload = zlib.decompress(data[80:])
    check(len(data) == 80 + header["compressedBytes"], f"{path}: file size")
    check(len(payload) == header["payloadBytes"], f"{path}: payload size")
    check(zlib.crc32(payload) == header["crc"], f"{path}: check sum")
    index = struct.unpack(f"<{header['indexCount']}I", payload[:4 * header["indexCount"]])
    return header, index


class Cooker:
    def __init__(self, make, cooker, work):
        self.make, self.cooker, self.work = make, cooker, work

    def vdb(self, variant, frames, folder=None):
        folder = folder or os.path.join(self.work, variant)
        if not os.path.isdir(folder):
            result = run([self.make, folder, variant, str(frames)])
            check(result.returncode == 0, f"make_test_vdb {variant}: {result.stderr}")
        return folder

    def cook(self, source, out, *options):
        result = run([self.cooker, "--input", source, "--output", out] + list(options))
        manifest = None
        if result.returncode == 0:
            manifest = json.load(open(out))
        return result, manifest

    def fails(self, what, args, message, manifest=None):
        before = open(manifest, "rb").read() if manifest and os.path.exists(manifest) else None
        result = run([self.cooker] + args)
        line = "Volume import failed: " + message
        ok = check(result.returncode == 1, f"{what}: exit {result.returncode}, expected 1\n{result.stderr}")
        if ok:
            check(line in result.stderr, f"{what}: stderr {result.stderr!r}, expected {line!r}")
        if before is not None:
            check(open(manifest, "rb").read() == before, f"{what}: the existing manifest changed")

    def unread(self, what, args, source, reason, manifest=None, address_space_kib=None):
        """A source the cooker cannot read: its last line, and nothing else of a failure, names it."""
        before = open(manifest, "rb").read() if manifest and os.path.exists(manifest) else None
        result = run([self.cooker] + args, address_space_kib)
        line = f"the volume file could not be read: {source}: {reason}"
        lines = result.stderr.splitlines()
        check(result.returncode == 1 and lines and lines[-1] == line and "Volume import failed" not in result.stderr,
              f"{what}: exit {result.returncode}, stderr {result.stderr!r}, expected the last line {line!r}")
        if before is not None:
            check(open(manifest, "rb").read() == before, f"{what}: the existing manifest changed")


def main():
    make, cooker_path, work = sys.argv[1:4]
    sanitized = "--sanitized" in sys.argv[4:]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    c = Cooker(make, cooker_path, work)
    out = lambda name: os.path.join(work, "out", name)

    # Resolutions: the active extent plus 1.5 voxels each side; scaled to --resolution; a thin axis gets 2.
    box = os.path.join(c.vdb("box", 1), "box_0001.vdb")
    slab = os.path.join(c.vdb("slab", 1), "slab_0001.vdb")
    for source, options, expected in ((box, [], [102, 52, 22]), (box, ["--resolution", "128"], [128, 66, 28]),
                                      (slab, ["--resolution", "16"], [16, 9, 2])):
        result, manifest = c.cook(source, out("res.svol"), *options)
        if check(result.returncode == 0, f"resolution {options}: {result.stderr}"):
            check(manifest["resolution"] == expected, f"resolution {options}: {manifest['resolution']} != {expected}")

    # The plume: file names, progress, summary, flags by temperature, emission, recentring, manifest layout.
    plume = c.vdb("plume", 3)
    manifest_path = out("plume.svol")
    result, manifest = c.cook(os.path.join(plume, "plume_0001.vdb"), manifest_path, "--resolution", "32")
    if check(result.returncode == 0, f"plume: {result.stderr}"):
        # Each read names its file first, so that a crash or a limit met inside it is reported against it.
        files = [os.path.join(plume, f"plume_000{k}.vdb") for k in (1, 2, 3)]
        check(result.stderr.splitlines() == [line for k in (1, 2, 3) for line in (f"Reading {files[k - 1]}", f"Bounds {k}/3")]
              + [line for k in (1, 2, 3) for line in (f"Reading {files[k - 1]}",
                                                      f"Cooked {k}/3 bricks={manifest['frames'][k - 1]['bricks']}")],
              f"plume progress: {result.stderr!r}")
        summary = result.stdout.strip()
        check(summary == json.dumps({"frames": 3, "manifest": os.path.abspath(manifest_path),
                                     "resolution": manifest["resolution"]}, separators=(",", ":")),
              f"plume summary: {summary!r}")
        text = open(manifest_path).read()
        check(text.endswith("}\n") and '\n  "boundsMax": [' in text, "manifest layout: two spaces, newline")
        check(list(manifest) == sorted(manifest), f"manifest keys unsorted: {list(manifest)}")
        check(manifest["format"] == "SolvarinVolume" and manifest["version"] == 1 and manifest["fps"] == 30,
              "plume format, version, fps")
        check(manifest["channels"] == {"density": "density", "flame": "flames", "temperature": "temperature"},
              f"channels {manifest['channels']}")
        check(manifest["sourceUpAxis"] == "Y" and manifest["unitScale"] == 1, "up axis and unit scale")
        lo, hi = manifest["boundsMin"], manifest["boundsMax"]
        check(lo[1] == 0 and abs(lo[0] + hi[0]) < 1e-9 and abs(lo[2] + hi[2]) < 1e-9, f"recentred {lo} {hi}")
        files = [f["file"] for f in manifest["frames"]]
        folder = files[0].split("/")[0]
        check(re.fullmatch(r"plume_frames_[0-9]+", folder) is not None, f"frames folder {folder}")
        check(files == [f"{folder}/frame_{k:06d}.svf" for k in range(3)], f"frame files {files}")
        emissions = [f["emission"] for f in manifest["frames"]]
        check(max(emissions) == 1 and emissions[0] < emissions[1] < emissions[2], f"emission {emissions}")
        for k, record in enumerate(manifest["frames"]):
            path = os.path.join(work, "out", record["file"])
            header, index = read_frame(path)
            check(header["magic"] == b"SOLVRVF2" and header["version"] == 2, "magic")
            check(header["flags"] == (3 if k % 2 == 0 else 2), f"frame {k} flags {header['flags']}")
            check(record["bytes"] == os.path.getsize(path), f"frame {k} bytes")
            check(record["residentBytes"] == header["payloadBytes"] and record["bricks"] == header["active"],
                  f"frame {k} record")
            check(sorted(e & 0xffffff for e in index if e) == list(range(1, header["active"] + 1)),
                  f"frame {k} slots in index order")
        # Without a flame channel every frame's emission is 0; --keep-origin keeps the world box.
        result, kept = c.cook(os.path.join(plume, "plume_0001.vdb"), out("kept.svol"), "--flame", "",
                              "--keep-origin", "--resolution", "32")
        if check(result.returncode == 0, f"keep-origin: {result.stderr}"):
            check([f["emission"] for f in kept["frames"]] == [0, 0, 0], "no flame, no emission")
            check(kept["sourceOrigin"] == [0, 0, 0], f"sourceOrigin {kept['sourceOrigin']}")
            check(abs(kept["boundsMin"][1] - 0.15) < 1e-6, f"world box {kept['boundsMin']}")

    # Threshold: the value equal to it in binary16 keeps its brick empty; the one above activates its
    # brick and the neighbour whose margin holds it.
    result, manifest = c.cook(os.path.join(c.vdb("threshold", 1), "threshold_0001.vdb"), out("thr.svol"))
    if check(result.returncode == 0, f"threshold: {result.stderr}"):
        check(manifest["resolution"] == [42, 3, 3], f"threshold resolution {manifest['resolution']}")
        header, index = read_frame(os.path.join(work, "out", manifest["frames"][0]["file"]))
        check([i for i, e in enumerate(index) if e] == [4, 5], f"threshold bricks {index}")
        check((index[4] & 0xffffff, index[5] & 0xffffff) == (1, 2), "threshold slots")
        # The voxel at cooked x 40 lies in octant x-half 0 of brick 5 and in the shell of brick 4's upper half.
        check(index[5] >> 24 & 1 and index[4] >> 24 & 2, f"occupancy masks {index[4] >> 24:#x} {index[5] >> 24:#x}")

    # An empty frame still gets a file: no bricks and a 1 x 1 x 1 atlas.
    result, manifest = c.cook(os.path.join(c.vdb("fade", 3), "fade_0001.vdb"), out("fade.svol"))
    if check(result.returncode == 0, f"fade: {result.stderr}"):
        header, index = read_frame(os.path.join(work, "out", manifest["frames"][1]["file"]))
        check(header["active"] == 0 and (header["ax"], header["ay"], header["az"]) == (1, 1, 1) and not any(index),
              f"empty frame {header}")
        check(manifest["frames"][1]["bricks"] == 0 and manifest["frames"][0]["bricks"] > 0, "empty frame record")

    # Z up: the source's Z extent lies along Y.
    result, manifest = c.cook(os.path.join(c.vdb("zup", 1), "zup_0001.vdb"), out("zup.svol"), "--up-axis", "Z")
    if check(result.returncode == 0, f"zup: {result.stderr}"):
        size = [h - l for l, h in zip(manifest["boundsMin"], manifest["boundsMax"])]
        check(abs(size[1] - 4.2) < 1e-6 and abs(size[2] - 1.2) < 1e-6, f"zup box {size}")
        check(manifest["sourceUpAxis"] == "Z" and manifest["resolution"] == [12, 42, 12], f"zup {manifest['resolution']}")

    # The command line.
    c.fails("no arguments", [], "Usage: SolvarinVolumeCooker --input file.vdb|directory --output effect.svol "
            "[--fps 30 --resolution 128 --up-axis Y --unit-scale 1]")
    c.fails("missing value", ["--input", box, "--flame"], "Missing value for --flame")
    c.fails("unknown option", ["--input", box, "--verbose"], "Unknown option: --verbose")
    c.fails("joined value", ["--input", box, "--fps=30"], "Unknown option: --fps=30")
    c.fails("no input", ["--output", out("x.svol")], "Usage: SolvarinVolumeCooker")
    for options in (["--resolution", "15"], ["--resolution", "513"], ["--fps", "240.5"], ["--fps", "0"],
                    ["--fps", "10", "--stride", "20"], ["--unit-scale", "1000.1"], ["--unit-scale", "0"],
                    ["--up-axis", "y"], ["--up-axis", "X"], ["--threshold", "-0.001"], ["--stride", "0"],
                    ["--first", "-1"]):
        c.fails(f"settings {options}", ["--input", box, "--output", out("x.svol")] + options,
                "Invalid volume import settings")
    for options in (["--resolution", "16"], ["--fps", "240"], ["--unit-scale", "1000"], ["--threshold", "-0"],
                    ["--resolution", " +16xyz"]):
        result = run([cooker_path, "--input", box, "--output", out("ok.svol")] + options)
        check(result.returncode == 0, f"accepted {options}: {result.stderr}")
    c.fails("not a number", ["--input", box, "--resolution", "abc"], "")
    c.fails("out of range", ["--input", box, "--count", "99999999999"], "")
    c.fails("output extension", ["--input", box, "--output", out("x.json")], "Output must be a .svol manifest")

    # Sequences: the four-digit smoke_ files around smoke_0012, not smoke_12 nor smokeX_0012.
    seq = os.path.join(work, "seq")
    os.makedirs(seq)
    for name in ("smoke_0011", "smoke_0012", "smoke_0013", "smoke_12", "smokeX_0012"):
        shutil.copy(box, os.path.join(seq, name + ".vdb"))
    for options, frames in (([], 3), (["--single"], 1)):
        result, manifest = c.cook(os.path.join(seq, "smoke_0012.vdb"), out("seq.svol"), *options)
        if check(result.returncode == 0, f"sequence {options}: {result.stderr}"):
            check(len(manifest["frames"]) == frames, f"sequence {options}: {len(manifest['frames'])} frames")
    mixed = os.path.join(work, "mixed")
    os.makedirs(mixed)
    for name in ("a.vdb", "b.VDB", "c.vdb.bak"):
        shutil.copy(box, os.path.join(mixed, name))
    result = run([cooker_path, "--input", mixed, "--inspect"])
    check(result.returncode == 0 and json.loads(result.stdout)["file"] == os.path.join(mixed, "a.vdb"),
          f"folder discovery: {result.stdout} {result.stderr}")
    # Selection over ten frames whose flame strength is the frame number: first 2 stride 3 takes 3, 6, 9.
    ten = c.vdb("plume", 10, os.path.join(work, "ten"))
    for options, expected in ((["--first", "2", "--stride", "3"], [3, 6, 9]),
                              (["--first", "2", "--stride", "3", "--count", "2"], [3, 6])):
        result, manifest = c.cook(os.path.join(ten, "plume_0001.vdb"), out("ten.svol"), "--resolution", "16",
                                  *options)
        if check(result.returncode == 0, f"selection {options}: {result.stderr}"):
            got = [f["emission"] for f in manifest["frames"]]
            want = [e / expected[-1] for e in expected]
            check(len(got) == len(want) and all(abs(a - b) < 1e-6 for a, b in zip(got, want)),
                  f"selection {options}: {got} != {want}")
    c.fails("first past the end", ["--input", os.path.join(ten, "plume_0001.vdb"), "--output", out("x.svol"),
                                   "--first", "10"], "Invalid selected frame range")
    result = run([cooker_path, "--input", ten, "--inspect", "--first", "4"])
    check(result.returncode == 0 and json.loads(result.stdout)["file"] == os.path.join(ten, "plume_0005.vdb"),
          f"inspect with --first: {result.stdout}")

    # Inspect.
    result = run([cooker_path, "--inspect", os.path.join(plume, "plume_0001.vdb")])
    check(result.returncode == 1, "--inspect takes --input")
    result = run([cooker_path, "--inspect", "--input", os.path.join(plume, "plume_0001.vdb")])
    if check(result.returncode == 0, f"inspect: {result.stderr}"):
        report = json.loads(result.stdout)
        names = [g["name"] for g in report["grids"]]
        check(names == ["density", "flames", "temperature"], f"inspect grids {names}")
        density = report["grids"][0]
        check(density["type"] == "Tree_float_5_4_3" and density["activeVoxels"] > 0
              and density["voxelSize"] == [0.1, 0.1, 0.1] and 0 < density["range"][1] <= 1, f"inspect {density}")
        check(result.stdout.startswith('{\n  "file"'), "inspect layout")

    # Bad sources leave an existing manifest alone.
    keep = out("keep.svol")
    shutil.copy(manifest_path, keep)
    vector = os.path.join(c.vdb("vector", 1), "vector_0001.vdb")
    c.fails("vector grid", ["--input", vector, "--output", keep],
            f"Channel 'density' must be a scalar FloatGrid: {vector}", keep)
    c.fails("frustum", ["--input", os.path.join(c.vdb("frustum", 1), "frustum_0001.vdb"), "--output", keep],
            "Nonlinear VDB transforms are not supported", keep)
    empty = os.path.join(work, "empty")
    os.makedirs(empty)
    c.fails("empty folder", ["--input", empty, "--output", keep], "No VDB frames found", keep)
    corrupt = os.path.join(work, "corrupt.vdb")
    open(corrupt, "wb").write(b"not a vdb file at all" * 10)
    c.unread("corrupt file", ["--input", corrupt, "--output", keep, "--single"], corrupt, "it is not a VDB file", keep)
    plume_file = os.path.join(c.vdb("plume", 1, os.path.join(work, "plume_one")), "plume_0001.vdb")
    cut = os.path.join(work, "cut.vdb")
    open(cut, "wb").write(open(plume_file, "rb").read()[:-4096])
    c.unread("cut file", ["--input", cut, "--output", keep, "--single"], cut,
             'grid "temperature" has offsets outside the file', keep)
    # A grid that claims 1 GiB of memory is refused under a 512 MiB limit before OpenVDB reads it, in every
    # build: a sanitized cooker leaves its address space alone, but its file check takes the limit.
    claims = os.path.join(work, "claims_1_gib.vdb")
    data = bytearray(open(plume_file, "rb").read())
    value = data.find(b"file_mem_bytes") + len(b"file_mem_bytes") + len(b"\5\0\0\0int64\10\0\0\0")
    data[value:value + 8] = struct.pack("<q", 1 << 30)
    open(claims, "wb").write(data)
    c.unread("a grid claiming 1 GiB", ["--input", claims, "--output", keep, "--single", "--memory-limit-mb", "512"],
             claims, "a grid claims 1073741824 bytes of memory, more than 512 MiB", keep)
    # A limit under which the cooker cannot start is refused up front, saying the least that works, whether
    # given or inherited; the least itself cooks the plume.
    for limit in ("64", "255"):
        c.fails(f"--memory-limit-mb {limit}", ["--input", plume_file, "--output", keep, "--single",
                                                "--memory-limit-mb", limit],
                f"--memory-limit-mb {limit} is below the 256 MiB the volume cooker needs", keep)
    least = run([cooker_path, "--input", plume_file, "--output", out("least.svol"), "--single",
                 "--memory-limit-mb", "256"])
    check(least.returncode == 0 and os.path.exists(out("least.svol")),
          f"the least limit: exit {least.returncode}, stderr {least.stderr!r}")
    if not sanitized:
        inherited_low = run([cooker_path, "--input", plume_file, "--output", keep, "--single"],
                            address_space_kib=200 * 1024)
        line = "Volume import failed: the inherited address-space limit of 200 MiB is below the 256 MiB the volume cooker needs"
        check(inherited_low.returncode == 1 and inherited_low.stderr.splitlines()[-1:] == [f"{line} (source {plume_file})"],
              f"inherited 200 MiB: exit {inherited_low.returncode}, stderr {inherited_low.stderr!r}")
    if not sanitized:
        # A 512-voxel frame takes a GiB of samples alone: past a 256 MiB address space.
        c.unread("memory limit", ["--input", plume_file, "--output", keep, "--single", "--resolution", "512",
                                  "--memory-limit-mb", "256"], plume_file,
                 "it needs more than the import's 256 MiB of memory", keep)
    if not sanitized:
        # An address-space limit inherited from the shell, below the import's own 8192 MiB, as shared and
        # cluster machines set it: the lower of the two holds and the import goes on.
        inherited = run([cooker_path, "--input", plume_file, "--output", out("inherited.svol"), "--single",
                         "--memory-limit-mb", "8192"], address_space_kib=6291456)
        check(inherited.returncode == 0 and os.path.exists(out("inherited.svol")),
              f"inherited limit: exit {inherited.returncode}, stderr {inherited.stderr!r}")
        # One lower than the frame needs: the failure names the file and the limit in force.
        c.unread("inherited memory limit", ["--input", plume_file, "--output", keep, "--single", "--resolution",
                                            "512", "--memory-limit-mb", "8192"], plume_file,
                 "it needs more than the import's 256 MiB of memory", keep, address_space_kib=256 * 1024)
    # Every failure line names the source file.
    frustum = os.path.join(c.vdb("frustum", 1), "frustum_0001.vdb")
    named = run([cooker_path, "--input", frustum, "--output", keep])
    check(named.stderr.splitlines()[-1:] == [f"Volume import failed: Nonlinear VDB transforms are not supported "
                                             f"(source {frustum})"], f"source named: {named.stderr!r}")
    c.fails("no channels", ["--input", box, "--output", keep, "--density", "", "--flame", "x"],
            f"No density or flame grid found in {box}; inspect grid names and select the correct channels", keep)

    # A run that fails at frame 5 of 10 leaves frames 0 to 4 and the manifest as it was.
    burst = os.path.join(c.vdb("burst", 10), "burst_0001.vdb")
    burst_out = os.path.join(work, "burst_out")
    os.makedirs(burst_out)
    manifest = os.path.join(burst_out, "burst.svol")
    shutil.copy(manifest_path, manifest)
    before = open(manifest, "rb").read()
    result = run([cooker_path, "--input", burst, "--output", manifest, "--resolution", "208"])
    check(result.returncode == 1 and "Volume import failed: Sparse frame exceeds 128 MiB; lower --resolution"
          in result.stderr, f"burst: {result.stderr}")
    check([l for l in result.stderr.splitlines() if l.startswith("Cooked")]
          == [l for l in result.stderr.splitlines() if l.startswith("Cooked")][:5]
          and sum(l.startswith("Cooked") for l in result.stderr.splitlines()) == 5, f"burst progress {result.stderr}")
    folders = [d for d in os.listdir(burst_out) if d.startswith("burst_frames_")]
    check(len(folders) == 1 and sorted(os.listdir(os.path.join(burst_out, folders[0])))
          == [f"frame_{k:06d}.svf" for k in range(5)], f"burst frames {folders}")
    check(open(manifest, "rb").read() == before and not os.path.exists(manifest + ".tmp"), "burst manifest")

    if FAILURES:
        print("\n".join(FAILURES))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
