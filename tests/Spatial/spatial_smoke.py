#!/usr/bin/env python3
"""Loads libSolvarinSpatial through ctypes, as a benchmark script would, and drives
one short episode with a camera. Standard library only."""
import ctypes
import struct
import subprocess
import sys

EXPORTS = {
    "sv_spatial_sim_create", "sv_spatial_sim_destroy", "sv_spatial_last_error",
    "sv_spatial_sim_reset", "sv_spatial_sim_step", "sv_spatial_sim_read_entities",
    "sv_spatial_sim_query_cell_entities", "sv_spatial_sim_apply_action",
    "sv_spatial_sim_read_feedback", "sv_spatial_sim_read_telemetry",
    "sv_spatial_sim_set_camera", "sv_spatial_sim_read_camera",
    "sv_spatial_sim_read_camera_telemetry",
}


def check(condition, message):
    if not condition:
        print("FAILED:", message)
        sys.exit(1)


def main(path):
    try:
        out = subprocess.run(["nm", "-D", "--defined-only", path], capture_output=True, text=True, check=True).stdout
        names = {line.split()[-1] for line in out.splitlines() if line.strip()}
        check(names == EXPORTS, "exported symbols: %s" % sorted(names ^ EXPORTS))
    except FileNotFoundError:
        print("nm not found; export check skipped")

    lib = ctypes.CDLL(path)
    vp = ctypes.c_void_p
    lib.sv_spatial_sim_create.restype = vp
    lib.sv_spatial_sim_create.argtypes = [ctypes.c_char_p, vp]
    lib.sv_spatial_sim_destroy.argtypes = [vp]
    lib.sv_spatial_last_error.restype = ctypes.c_char_p
    lib.sv_spatial_sim_reset.argtypes = [vp, ctypes.c_uint64]
    lib.sv_spatial_sim_step.argtypes = [vp, ctypes.c_int32, ctypes.c_uint32, vp]
    lib.sv_spatial_sim_apply_action.argtypes = [vp, vp]
    lib.sv_spatial_sim_read_entities.argtypes = [vp, vp]
    lib.sv_spatial_sim_set_camera.argtypes = [vp, ctypes.c_uint32, vp]
    lib.sv_spatial_sim_read_camera.argtypes = [vp, ctypes.c_uint32, vp]

    check(lib.sv_spatial_last_error() == b"", "fresh error text")
    bad = ctypes.create_string_buffer(struct.pack("<IIfI", 16, 2, 1 / 60, 4))
    check(lib.sv_spatial_sim_create(None, bad) is None, "bad config refused")
    check(lib.sv_spatial_last_error() == b"Invalid config size/version", "config text")

    sim = lib.sv_spatial_sim_create(None, None)
    check(sim is not None, "create built-in scene")
    try:
        check(lib.sv_spatial_sim_reset(sim, 0) == 0, "reset")
        view = ctypes.create_string_buffer(struct.pack("<II", 40, 1) + bytes(32))
        check(lib.sv_spatial_sim_read_entities(sim, view) == 0, "read entities")
        states, count, stride, tick, _ = struct.unpack_from("<QIIQQ", view.raw, 8)
        check((count, stride, tick) == (2, 96, 0), "entity view header")
        agent = struct.unpack_from("<4I3f", ctypes.string_at(states + 96, 28))
        check(agent[0] == 2 and abs(agent[4] - 0.0958277) < 1e-6 and abs(agent[6] + 0.017118) < 1e-6,
              "agent spawn %r" % (agent,))

        cam = struct.pack("<6I12f", 72, 1, 8, 8, 15, 0, 0, 5, 0, 0, -1, 0, 0, 0, -1, 60, 0.05, 100)
        check(lib.sv_spatial_sim_set_camera(sim, 1, ctypes.create_string_buffer(cam)) == 0, "set camera")
        action = ctypes.create_string_buffer(struct.pack("<IIII4f", 32, 1, 2, 0, 1.5, 0, 0, 0))
        check(lib.sv_spatial_sim_apply_action(sim, action) == 0, "impulse")
        feedback = ctypes.create_string_buffer(struct.pack("<II", 32, 1) + bytes(24))
        check(lib.sv_spatial_sim_step(sim, 4, 1, feedback) == 0, "sensor step")
        reward, done, success, contact, tick = struct.unpack_from("<fIIIQ", feedback.raw, 8)
        check(tick == 4 and done == 0 and reward == 0.0, "feedback %r" % ((reward, done, tick),))

        camview = ctypes.create_string_buffer(struct.pack("<II", 80, 1) + bytes(72))
        check(lib.sv_spatial_sim_read_camera(sim, 1, camview) == 0, "read camera")
        width, height, row_bytes, channels, cam_id, producer, cam_tick = struct.unpack_from("<6IQ", camview.raw, 8)
        check((width, height, row_bytes, channels, cam_id, producer, cam_tick) == (8, 8, 32, 15, 1, 1, 4),
              "camera view header")
        entity_ptr = struct.unpack_from("<Q", camview.raw, 72)[0]
        ids = struct.unpack("<64I", ctypes.string_at(entity_ptr, 256))
        check(2 in ids and 1 in ids, "camera sees agent and floor")

        check(lib.sv_spatial_sim_step(sim, 0, 0, None) == -1, "zero substeps refused")
        check(lib.sv_spatial_last_error() == b"Invalid simulation/substeps", "substep text")
    finally:
        lib.sv_spatial_sim_destroy(sim)
    print("spatial smoke test passed")


if __name__ == "__main__":
    main(sys.argv[1])
