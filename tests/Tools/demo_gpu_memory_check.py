#!/usr/bin/env python3
"""The demo's render command with --gpu-memory-report: the request file it makes for its own process is taken
by the first frame, and the report appears beside it with the summary line, the expected categories and the
temporal upscaler's scaler records.

Usage: demo_gpu_memory_check.py <SolvarinDemo> <project folder>
"""
import glob
import json
import os
import re
import sys
import tempfile

import democheck

CATEGORIES = ["render_targets/game", "mesh_buffers", "asset_textures", "shadows", "cluster_buffers"]
SUMMARY = re.compile(r"^\[GpuMemory\] snapshot=(\S+) allocatedMiB=(\d+) accountedMiB=(\d+) residualMiB=(\d+)$",
                     re.MULTILINE)


def main():
    demo, project = sys.argv[1], sys.argv[2]
    failures = democheck.Failures()
    check = failures.check

    for label, settings in (("native", []), ("upscaled", ["--setting", "quality.renderScale=0.5",
                                                          "--setting", "quality.upscaler=1"])):
        with tempfile.TemporaryDirectory() as tmp:
            env = dict(os.environ, TMPDIR=tmp)
            out = os.path.join(tmp, "f.png")
            result = democheck.run(
                [demo, "render", project, "Scenes/Main.sscene", "--size", "320x180", "--frames", "3", "--out", out,
                 "--gpu-memory-report", *settings], timeout=300, env=env)
            if not check(result.returncode == 0, f"{label}: exit {result.returncode}: {result.stderr}"):
                continue
            summaries = SUMMARY.findall(result.stderr)
            if not check(len(summaries) == 1, f"{label}: summary lines {summaries} in {result.stderr}"):
                continue
            path, allocated, accounted, residual = summaries[0]
            check(re.fullmatch(re.escape(tmp) + r"/solvarin-gpu-memory-\d+\.json", path), f"{label}: path {path}")
            check(glob.glob(os.path.join(tmp, "*.request")) == [], f"{label}: request file left")
            check(glob.glob(os.path.join(tmp, "*.tmp")) == [], f"{label}: temporary file left")
            if not check(os.path.isfile(path), f"{label}: no report at {path}"):
                continue
            with open(path, encoding="utf-8") as handle:
                text = handle.read()
            check(text.startswith("{\n  \"") and text.endswith("}\n"), f"{label}: not indented by 2 with a line feed")
            report = json.loads(text)
            check(report["schema_version"] == 2, f"{label}: schema {report.get('schema_version')}")
            check(str(report["pid"]) in os.path.basename(path), f"{label}: pid {report['pid']} vs {path}")
            check(report["device_allocated_bytes_after"] >> 20 == int(allocated)
                  and report["accounted_allocated_bytes"] >> 20 == int(accounted)
                  and report["unattributed_bytes"] >> 20 == int(residual), f"{label}: summary line vs report")
            for category in CATEGORIES:
                entry = report["categories"].get(category)
                check(entry and entry["allocation_count"] > 0 and entry["allocated_bytes"] > 0,
                      f"{label}: category {category}: {entry}")
            frame = report["frame"]
            if label == "upscaled":
                check(frame["metalfx_active"] and frame["render_width"] == 160 and frame["output_width"] == 320,
                      f"upscaled frame {frame}")
                scalers = report["metalfx_scaler_cache"]
                check(report["metalfx_cached_scalers"] == len(scalers) >= 1
                      and sum(1 for s in scalers if s["active"]) == 1
                      and any(s["input_width"] == 160 and s["output_width"] == 320 for s in scalers),
                      f"scaler cache {scalers}")
            else:
                check(not frame["metalfx_active"] and report["metalfx_scaler_cache"] == [], f"native frame {frame}")
                check(frame["total_cells"] == 0 and frame["counter"] == 1, f"native frame {frame}")

    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
