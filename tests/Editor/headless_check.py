#!/usr/bin/env python3
"""Runs SolvarinEngine's headless static-lighting mode from the outside: a project folder without a
project file, a damaged scene, a scene the engine loads, an engine that cannot start, and an incomplete
option (which opens the window instead). Standard output is the report alone, which `python3 -m json.tool`
reads.

usage: headless_check.py <SolvarinEngine> <sample project folder>
"""
import json
import os
import resource
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Support"))
import sample_tree  # noqa: E402


def report_of(stdout: str):
    """The report, which is the whole of standard output (the engine's own lines go to standard error), and
    its lines; None when standard output holds anything else or does not pass `python3 -m json.tool`."""
    piped = subprocess.run([sys.executable, "-m", "json.tool"], input=stdout, capture_output=True, text=True)
    if piped.returncode != 0 or not stdout.endswith("}\n"):
        return None, []
    return json.loads(stdout), stdout.splitlines()


def main() -> int:
    engine, sample = sys.argv[1], sys.argv[2]
    failures = []
    with tempfile.TemporaryDirectory() as work:
        os.makedirs(os.path.join(work, "out", "empty"))
        run = subprocess.run([engine, "--layout-static-lighting", "out/empty", "Main.sscene"], cwd=work,
                             capture_output=True, text=True, timeout=300)
        report, lines = report_of(run.stdout)
        if run.returncode != 1:
            failures.append(f"empty project: exit {run.returncode}, expected 1")
        if '  "message" : "Project file does not exist",' not in lines:
            failures.append("empty project: no message line")
        if not any(l.startswith('  "project" : ') and l.endswith('\\/out\\/empty\\/Project.sproj",') for l in lines):
            failures.append("empty project: the project line does not end in \\/out\\/empty\\/Project.sproj")
        if report is None or sorted(report) != ["message", "operation", "project", "scene"]:
            failures.append(f"empty project: report {report}")

        project = os.path.join(work, "Project")
        sample_tree.copy_sample(sample, project)
        with open(os.path.join(project, "Scenes", "Damaged.sscene"), "w") as f:
            f.write("{ not a scene")
        run = subprocess.run([engine, "--bake-static-lighting", project, "Project/Scenes/Damaged.sscene"],
                             cwd=work, capture_output=True, text=True, timeout=300)
        report, _ = report_of(run.stdout)
        # The report gives the reader's cause, the line standard error has (without its "[tag] ").
        damaged = os.path.join(project, "Scenes", "Damaged.sscene")
        cause = (report or {}).get("message", "").removeprefix("Scene could not be loaded: ")
        if run.returncode != 1 or not report or not (report.get("message") or "").startswith(
                "Scene could not be loaded: ") or damaged not in cause \
                or not any(line.endswith(cause) for line in run.stderr.splitlines()):
            failures.append(f"damaged scene: exit {run.returncode}, report {report}, stderr {run.stderr!r}")
        elif report.get("project") != os.path.join(project, "Project.sproj"):
            failures.append(f"damaged scene: project {report.get('project')}")
        if "Solvarin Engine shutdown complete." not in run.stderr.splitlines():
            failures.append("damaged scene: the engine was not shut down")

        # The scene loads and is laid out; a second run gives the same report and the same layout lines.
        counts = ["atlasCapacityRendererCount", "atlasCount", "generatedUVRendererCount",
                  "invalidGeometryRendererCount", "outOfInfluenceRendererCount", "previewCellFilteredRendererCount",
                  "rendererCount", "reusedUVRendererCount", "skippedRendererCount", "uvFailedRendererCount"]
        runs = []
        for _ in range(2):
            run = subprocess.run([engine, "--layout-static-lighting", project, "Project/Scenes/Main.sscene"],
                                 cwd=work, capture_output=True, text=True, timeout=300)
            report, _ = report_of(run.stdout)
            layout_lines = [l for l in run.stderr.splitlines() if l.startswith("[StaticLighting] ")]
            runs.append((report, layout_lines))
            if run.returncode != 0 or not report or sorted(report) != sorted(counts + ["operation", "project", "scene"]) \
                    or report["rendererCount"] < 1 or report["atlasCount"] < 1:
                failures.append(f"layout: exit {run.returncode}, report {report}")
        if runs[0] != runs[1]:
            failures.append(f"layout: the two runs differ: {runs}")
        if not any(l.startswith("[StaticLighting] Streamed atlas layout total=") for l in runs[0][1]):
            failures.append(f"layout: no atlas line among {runs[0][1]}")

        # The lit scene bakes through the offline baker and saves the scene.
        bake_keys = ["atlasCount", "bakedLightCount", "bakedRendererCount", "bakedTexelCount",
                     "generatedUVRendererCount", "layoutAtlasCapacityRendererCount",
                     "layoutInvalidGeometryRendererCount", "layoutOutOfInfluenceRendererCount",
                     "layoutPreviewCellFilteredRendererCount", "layoutRendererCount", "layoutSkippedRendererCount",
                     "layoutUVFailedRendererCount", "message", "reusedUVRendererCount",
                     "staticGeometryRendererCount", "succeeded"]
        lit = os.path.join(project, "Scenes", "Lighting.sscene")
        for allow in (False, True):
            env = dict(os.environ)
            env.pop("SOLVARIN_ALLOW_LEGACY_LIGHTMAP_BAKER", None)
            if allow:
                env["SOLVARIN_ALLOW_LEGACY_LIGHTMAP_BAKER"] = "1"
            before = os.path.getmtime(lit)
            run = subprocess.run([engine, "--bake-static-lighting", project, lit], cwd=work, capture_output=True,
                                 text=True, timeout=600, env=env)
            report, _ = report_of(run.stdout)
            # The built offline baker bakes the atlas whether or not the processor bake is allowed; the second
            # run finds the atlas unchanged and reuses it.
            expected = (0, True, "Cycles Metal lightmap bake completed")
            if run.returncode != expected[0] or not report \
                    or sorted(report) != sorted(bake_keys + ["operation", "project", "scene"]) \
                    or report["succeeded"] is not expected[1] or not report["message"].startswith(expected[2]) \
                    or (allow and "reused 1 unchanged atlas" not in report["message"]):
                failures.append(f"bake (allowed {allow}): exit {run.returncode}, report {report}")
            elif report["atlasCount"] < 1 or (not allow and os.path.getmtime(lit) == before):
                failures.append(f"bake: report {report}, scene saved {os.path.getmtime(lit) != before}")

        # No EGL vendor: the engine cannot start.
        no_egl = dict(os.environ, __EGL_VENDOR_LIBRARY_FILENAMES=os.path.join(work, "none.json"))
        run = subprocess.run([engine, "--bake-static-lighting", project, "Project/Scenes/Main.sscene"], cwd=work,
                             capture_output=True, text=True, timeout=300, env=no_egl)
        report, _ = report_of(run.stdout)
        if run.returncode != 1 or not report \
                or report.get("message") != "Engine initialization failed: no GPU device: no surfaceless EGL display":
            failures.append(f"no EGL: exit {run.returncode}, report {report}")

        # Under a thread limit the start fails at one step or another (the GL threads, the job threads after
        # the default scene is made) or, high enough, succeeds: standard output is the report alone whatever
        # the fate, and a failed start says why. The limit counts every process of the user, so root runs
        # the engine under a user id of this check's own (other suites' processes of `nobody`, held here by
        # a group of sleepers, count for nothing); a spawn the limit refuses is one more fate of it.
        own_uid = 0x40000000 + os.getpid()

        def limited(threads):
            def apply():
                resource.setrlimit(resource.RLIMIT_NPROC, (threads, threads))
                if os.geteuid() == 0:  # root is not held to the limit
                    os.setgid(65534)
                    os.setuid(own_uid)
            return apply

        def as_nobody():
            os.setgid(65534)
            os.setuid(65534)

        os.chmod(work, 0o755)
        sleepers = None
        if os.geteuid() == 0:
            sleepers = subprocess.Popen(["sh", "-c", "for i in $(seq 80); do sleep 300 & done; echo up; wait"],
                                        preexec_fn=as_nobody, start_new_session=True, stdout=subprocess.PIPE)
            sleepers.stdout.readline()  # all 80 are up (or the shell is gone)
        start_failures = refused = 0
        try:
            for threads in range(8, 72, 8):
                try:
                    run = subprocess.run([engine, "--layout-static-lighting", project, "Project/Scenes/Main.sscene"],
                                         cwd=work, capture_output=True, text=True, timeout=300,
                                         preexec_fn=limited(threads))
                except BlockingIOError:
                    refused += 1
                    continue
                report, _ = report_of(run.stdout)
                message = (report or {}).get("message", "")
                start_failures += message.startswith("Engine initialization failed")
                if report is None or (run.returncode != 0 and not message) \
                        or message.startswith("Engine initialization failed") and not message.startswith(
                            "Engine initialization failed: "):
                    failures.append(f"{threads} threads: exit {run.returncode}, stdout {run.stdout!r}")
                if run.returncode == 0:
                    break
        finally:
            if sleepers:
                os.killpg(sleepers.pid, 9)
                sleepers.wait()
        if not start_failures and not refused:
            failures.append("no thread limit made the start fail")
        if os.geteuid() == 0 and refused:
            failures.append(f"{refused} spawns refused under a user id of the check's own")

        # An incomplete option is no headless request: the editor window opens instead.
        offscreen = dict(os.environ, QT_QPA_PLATFORM="offscreen", SOLVARIN_EDITOR_EPHEMERAL="1")
        run = subprocess.run([engine, "--quit-after-frames", "1", "--layout-static-lighting", project], cwd=work,
                             capture_output=True, text=True, timeout=300, env=offscreen)
        if run.returncode != 0 or report_of(run.stdout)[0] is not None:
            failures.append(f"incomplete option: exit {run.returncode}, stderr {run.stderr!r}")
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
