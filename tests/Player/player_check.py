#!/usr/bin/env python3
"""Runs SolvarinPlayer from the outside: a headless run of the sample project with a screenshot and the
performance log, a resaved scene, startup scenes whose record the reader raises on, wrong automation options,
a missing project, project files it must refuse
under an address-space limit (too large, nested, empty, junk, text after a NUL), an engine that cannot start
under a smaller one (each failing start on two cores and on all, with and without MALLOC_ARENA_MAX), an
unwritable screenshot and one past the file-size limit.

usage: player_check.py <SolvarinPlayer> <sample project folder> <fixture module library>
"""
import json
import os
import re
import resource
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Support"))
from png_rgba import read_png_rgba  # noqa: E402
from folder_snapshot import snapshot  # noqa: E402
from sample_tree import copy_sample  # noqa: E402

USAGE = ("Usage: SolvarinPlayer [--project <folder or Project.sproj>] [--headless] [--frames <count>] "
         "[--screenshot <file.png>] [--quit-after-frames <count>] [--out <file.png>] [--key <frame>:<key>]... "
         "[--tap <frame>:<key>]... "
         "[--ui-trace] [--frame-trace]")


def counted(line):
    """The perf line carries what the frame counted beyond its totals: opaque draws, draws of the sun's first
    cascade and a setup time."""
    opaque = re.search(r" opaque=(\d+)/", line)
    cascade = re.search(r" C0\S d(\d+)/", line)
    setup = re.search(r" setup=([0-9.]+) ", line)
    return bool(opaque and cascade and setup and int(opaque.group(1)) > 0 and int(cascade.group(1)) > 0
                and float(setup.group(1)) > 0)


def run(args, cwd, env=None, address_space=None, timeout=600, cpus=None):
    full = dict(os.environ, QT_QPA_PLATFORM="offscreen", **(env or {}))
    # A name given None is left out of the player's environment.
    full = {name: value for name, value in full.items() if value is not None}

    def limit():
        if address_space:
            resource.setrlimit(resource.RLIMIT_AS, (address_space, address_space))
        if cpus:
            os.sched_setaffinity(0, cpus)

    return subprocess.run(args, cwd=cwd, capture_output=True, text=True, timeout=timeout, env=full,
                          preexec_fn=limit if address_space or cpus else None)


LIMIT = 16 * 1024 * 1024  # the project file's one limit
SMALL_MACHINE = 2500000 * 1024  # ulimit -v 2500000
# Each thread's malloc arena reserves 64 MB of address space: on a machine of many cores the player's threads
# alone would fill the small machine's.
FEW_ARENAS = {"MALLOC_ARENA_MAX": "2"}


# An address space (KiB, as ulimit -v) too small for the engine's start on any machine but enough for the player
# to get that far: the GPU device's threads are refused, with two software GPU threads or as many as the cores,
# on 2, 4, 8 or 15 cores. Under 600000 the start gets as far as compiling its first shaders on a machine of few
# cores (every time on four), where Mesa's compiler (glLinkProgram in swrast_dri.so, on the device's compile
# thread) crashes when its allocation fails.
FAILED_START_CAP = 400000
FAILED_START_GPU_THREADS = (None, "2")


def machines():
    """The two machines each failing case runs on: two of the cores this test may use, and all of them; each
    with two malloc arenas and with glibc's own count (one a thread, 64 MB of address space each)."""
    cores = sorted(os.sched_getaffinity(0))
    for cpus, where in ((set(cores[:2]), "two cores"), (None, f"all {len(cores)} cores")):
        for arenas in (FEW_ARENAS, {}):
            yield cpus, arenas, f"{where}, {'MALLOC_ARENA_MAX=2' if arenas else 'an arena a thread'}"


def one_line(player, args, work, env, cap, cpus, name, accepted, failures):
    """Runs a start that must fail: exit 1 within the test's time with exactly one of the `accepted` lines (a
    prefix each), never a hang, a crash or an abort."""
    try:
        r = run([player] + args, work, env, cap * 1024, timeout=60, cpus=cpus)
    except subprocess.TimeoutExpired:
        failures.append(f"{name}: no exit within 60 s")
        return
    lines = [line for line in r.stderr.splitlines() if line.startswith(accepted)]
    if r.returncode != 1 or len(lines) != 1:
        failures.append(f"{name}: exit {r.returncode}, lines {lines}, {r.stderr[-300:]!r}")


def failed_starts(player, work, failures):
    """An engine that cannot start (its GPU device or job threads refused under the limit) ends a headless run
    with exit 1 and the engine's line, never a hang waiting for a first frame or painting its overlay."""
    project = os.path.join(work, "NoStart")
    os.makedirs(project)
    with open(os.path.join(project, "Project.sproj"), "w") as f:
        f.write('{"name":"X"}')
    args = ["--project", project, "--headless", "--frames", "5"]
    for cpus, arenas, machine in machines():
        for threads in FAILED_START_GPU_THREADS:
            env = dict(arenas, XDG_CONFIG_HOME=work, XDG_DATA_HOME=work, LP_NUM_THREADS=threads)
            one_line(player, args, work, env, FAILED_START_CAP, cpus,
                     f"failed start under ulimit -v {FAILED_START_CAP}, LP_NUM_THREADS={threads}, {machine}",
                     ("Engine initialization failed: ",), failures)


def refused_projects(player, sample, work, failures):
    """Project files the player refuses, each in a folder of its own, under the address space of a small
    machine: one line naming the file and why, exit 1, no abort, nothing written in the folder."""
    too_large = "above the limit of %d bytes" % LIMIT
    with open(os.path.join(sample, "Project.sproj"), "rb") as f:
        sample_text = f.read()
    cases = [
        ("nesting of 50 MB", lambda f: f.write(b"[" * (50 << 20)), "the file is %d bytes, %s" % (50 << 20, too_large)),
        ("an object of 30 MB", lambda f: f.write(b'{"name": "' + b"x" * (30 << 20) + b'"}'),
         "the file is %d bytes, %s" % ((30 << 20) + 12, too_large)),
        ("no bytes", lambda f: None, "not a project file"),
        ("binary junk", lambda f: f.write(bytes(range(256)) * 64), "the document holds a NUL byte at byte 0"),
        ("binary junk without a NUL", lambda f: f.write(bytes(range(1, 256)) * 64), "not a project file"),
        # Within the limit, nested as deep as it goes: refused at the first bracket past the depth limit.
        ("nesting just under the limit", lambda f: f.write(b"[" * (LIMIT - 1)),
         "the document nests deeper than 512 levels"),
        # The reader would stop at the NUL and take the sample's text for the whole file.
        ("a NUL and half an object", lambda f: f.write(sample_text + b'\0{"name": "Half'),
         "the document holds a NUL byte at byte %d" % len(sample_text)),
    ]
    for name, write, reason in cases:
        folder = os.path.join(work, "Refused-" + name.replace(" ", "-"))
        os.makedirs(folder)
        project = os.path.join(folder, "Project.sproj")
        with open(project, "wb") as f:
            write(f)
        before = snapshot(folder)
        r = run([player, "--project", folder, "--headless", "--frames", "5"], work,
                dict(FEW_ARENAS, XDG_CONFIG_HOME=work, XDG_DATA_HOME=work), SMALL_MACHINE)
        line = f"The project could not be opened: cannot open {project}: {reason}"
        named = [l for l in r.stderr.splitlines() if project in l]
        if r.returncode != 1 or named != [line]:
            failures.append(f"project of {name}: exit {r.returncode}, lines {named}, {r.stderr[-300:]!r}")
        if snapshot(folder) != before:
            failures.append(f"project of {name}: the folder changed")

    # A project that opens, whose startup scene is 50 MB of nesting: the player's own look at it stops at the
    # first bracket past the depth limit and says so, naming the scene.
    folder = os.path.join(work, "NestedScene")
    os.makedirs(os.path.join(folder, "Scenes"))
    with open(os.path.join(folder, "Project.sproj"), "w") as f:
        json.dump({"name": "NestedScene", "startupScene": "Scenes/Main.sscene"}, f)
    with open(os.path.join(folder, "Scenes", "Main.sscene"), "wb") as f:
        f.write(b"[" * (50 << 20))
    r = run([player, "--project", folder, "--headless", "--frames", "5"], work,
            dict(FEW_ARENAS, XDG_CONFIG_HOME=work, XDG_DATA_HOME=work), SMALL_MACHINE)
    line = "Startup scene could not be read: Scenes/Main.sscene: the document nests deeper than 512 levels"
    if r.returncode != 1 or line not in r.stderr.splitlines():
        failures.append(f"nested startup scene: exit {r.returncode}, {r.stderr[-300:]!r}")

    # Flat documents, about 32 bytes of values a byte, on machines smaller still: the parse runs out of memory
    # and says so, naming the file, where the exception and the freeing of what it built once aborted.
    flat = b"[" + b"{}," * ((50 << 20) // 3 - 1) + b"{}]"
    folder = os.path.join(work, "FlatScene")
    os.makedirs(os.path.join(folder, "Scenes"))
    with open(os.path.join(folder, "Project.sproj"), "w") as f:
        json.dump({"name": "FlatScene", "startupScene": "Scenes/Main.sscene"}, f)
    with open(os.path.join(folder, "Scenes", "Main.sscene"), "wb") as f:
        f.write(flat)
    r = run([player, "--project", folder, "--headless", "--frames", "5"], work,
            dict(FEW_ARENAS, XDG_CONFIG_HOME=work, XDG_DATA_HOME=work), 1500000 * 1024)
    line = "Startup scene could not be read: Scenes/Main.sscene: out of memory parsing the file"
    named = [l for l in r.stderr.splitlines() if "Main.sscene" in l]
    if r.returncode != 1 or named != [line]:
        failures.append(f"flat startup scene: exit {r.returncode}, lines {named}, {r.stderr[-300:]!r}")
    folder = os.path.join(work, "FlatProject")
    os.makedirs(folder)
    project = os.path.join(folder, "Project.sproj")
    with open(project, "wb") as f:
        f.write(b"[" + b"{}," * (LIMIT // 3 - 1) + b"{}]")
    # The project is read before the engine starts: the parse (about 36 bytes a byte) runs out of the cap or
    # finds no project in the array, and either way that is the run's one line; the engine's line is accepted
    # too, for a cap the parse fits and the start does not.
    accepted = tuple(f"The project could not be opened: cannot open {project}: {why}"
                     for why in ("out of memory parsing the file", "not a project file")) \
        + ("Engine initialization failed: ",)
    for cap in (1000000, 1500000):
        for cpus, arenas, machine in machines():
            one_line(player, ["--project", folder, "--headless", "--frames", "5"], work,
                     dict(arenas, XDG_CONFIG_HOME=work, XDG_DATA_HOME=work, LP_NUM_THREADS=None), cap, cpus,
                     f"flat project under ulimit -v {cap}, {machine}", accepted, failures)


def raising_startup_scenes(player, work, failures):
    """Startup scenes that parse but whose record the reader raises on (a boolean in "surfaceId", a string in a
    number key): exit 1 and one line on standard error naming the scene and the reader's reason; the resave of
    one writes nothing and says why on the runtime's own line."""
    cases = [
        ("surfaceId", {"PhysicsCollider": {"surfaceId": True}}, "type must be number, but is boolean"),
        ("intensity", {"Light": {"intensity": "bright"}}, "type must be number, but is string"),
    ]
    for key, components, reason in cases:
        folder = os.path.join(work, "Raising-" + key)
        os.makedirs(os.path.join(folder, "Scenes"))
        with open(os.path.join(folder, "Project.sproj"), "w") as f:
            json.dump({"name": "Raising", "startupScene": "Scenes/Main.sscene"}, f)
        scene = os.path.join(folder, "Scenes", "Main.sscene")
        with open(scene, "w") as f:
            json.dump({"entities": [{"uuid": "1", "name": "Camera", "components": {"Camera": {}}},
                                    {"uuid": "2", "name": "Body", "components": components}]}, f)
        r = run([player, "--project", folder, "--headless", "--frames", "5"], work,
                dict(FEW_ARENAS, XDG_CONFIG_HOME=work, XDG_DATA_HOME=work), timeout=120)
        line = f"Startup scene could not be loaded: Scenes/Main.sscene: {reason}"
        named = [l for l in r.stderr.splitlines() if "Main.sscene" in l]
        if r.returncode != 1 or named != [line]:
            failures.append(f"startup scene raising on {key}: exit {r.returncode}, lines {named}, "
                            f"{r.stderr[-300:]!r}")
        kept = os.path.join(folder, "Kept.sscene")
        with open(kept, "w") as f:
            f.write("keep")
        r = run([player, "--resave-scene", os.path.join(folder, "Project.sproj"), scene, kept], work, timeout=120)
        told = f"Scene deserialization failed: {scene}: {reason}"
        if (r.returncode != 1 or r.stderr.splitlines()[-1:] != ["Failed to resave scene."]
                or told not in r.stdout.splitlines() or open(kept).read() != "keep"):
            failures.append(f"resave of a scene raising on {key}: exit {r.returncode}, {r.stdout[-300:]!r} "
                            f"{r.stderr[-300:]!r}")


def main() -> int:
    player, sample = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    fixture = os.path.abspath(sys.argv[3])
    failures = []
    with tempfile.TemporaryDirectory() as work:
        # The player writes its import cache into the project it runs: a copy keeps the checkout's sample as cloned.
        checkout_sample, sample = sample, os.path.join(work, "Sample")
        copy_sample(checkout_sample, sample)
        # A copy whose game module was never built names the manifest it misses.
        unbuilt = os.path.join(work, "Unbuilt")
        shutil.copytree(checkout_sample, unbuilt, ignore=shutil.ignore_patterns("Modules", "*.tmp", "Library"))
        r = run([player, "--project", unbuilt, "--headless", "--frames", "5"], work, {"XDG_CONFIG_HOME": work})
        # Modules load in id order: the first missing manifest is SampleCrash's.
        manifest = os.path.join(unbuilt, "Library", "Modules", "SampleCrash.json")
        if r.returncode != 1 or ("[GameModule] Build the game module first; artifact manifest missing: "
                                 + manifest) not in r.stderr.splitlines():
            failures.append(f"unbuilt module: exit {r.returncode}, {r.stderr[-300:]!r}")
        shot = os.path.join(work, "shot.png")
        r = run([player, "--project", sample, "--headless", "--frames", "12", "--screenshot", shot], work,
                {"SOLVARIN_RUNTIME_PERF_LOG": "1", "XDG_CONFIG_HOME": work})
        if r.returncode != 0:
            failures.append(f"headless run: exit {r.returncode}: {r.stderr[-500:]}")
        ours = [l for l in r.stdout.splitlines() if l.startswith("[RuntimeStartup] ")
                and l.split()[1] in ("openProject", "startupScene", "loadScene", "enterPlayMode", "bootstrap")]
        names = [l.split()[1] for l in ours]
        if names != ["openProject", "startupScene", "loadScene", "enterPlayMode", "bootstrap"]:
            failures.append(f"start-up lines: {ours}")
        elif ours[1] != "[RuntimeStartup] startupScene Main.sscene":
            failures.append(f"scene line: {ours[1]}")
        perf = [l for l in r.stdout.splitlines() if l.startswith("[RuntimePerf] fps=")]
        if not perf:
            failures.append("no [RuntimePerf] line")
        elif not any(" shDraw=0 " not in l or " draw=0 " not in l for l in perf):
            failures.append(f"statistics are all zero: {perf[-1]}")
        elif not any(counted(l) for l in perf):
            failures.append(f"no line shows the frame's own counts (opaque draws, cascade 0 draws, setup time): "
                         f"{perf[-1]}")
        if not os.path.exists(shot):
            failures.append("no screenshot")
        else:
            width, height, rows = read_png_rgba(shot)
            if (width, height) != (1280, 720):
                failures.append(f"screenshot is {width}x{height}")
            colours = {rows[y][x * 4:x * 4 + 3] for y in range(0, height, 40) for x in range(0, width, 40)}
            if len(colours) < 2:
                failures.append("screenshot is one flat colour")

        out = os.path.join(work, "Main.sscene")
        r = run([player, "--resave-scene", os.path.join(sample, "Project.sproj"),
                 os.path.join(sample, "Scenes", "Main.sscene"), out], work)
        if r.returncode != 0 or f"Resaved scene: {out}" not in r.stdout.splitlines() or not os.path.exists(out):
            failures.append(f"resave: exit {r.returncode}, {r.stdout[-300:]!r}")

        damaged = os.path.join(work, "Damaged.sscene")
        with open(damaged, "w") as f:
            f.write("{ not a scene")
        kept = os.path.join(work, "Kept.sscene")
        with open(kept, "w") as f:
            f.write("keep")
        r = run([player, "--resave-scene", os.path.join(sample, "Project.sproj"), damaged, kept], work)
        if r.returncode != 1 or "Failed to resave scene." not in r.stderr or open(kept).read() != "keep":
            failures.append(f"resave of a damaged scene: exit {r.returncode}")
        # A folder is not a project file: the mode says so and writes nothing.
        r = run([player, "--resave-scene", sample, damaged, kept], work)
        line = f"Failed to resave scene: cannot open {sample}: not a project file"
        if r.returncode != 1 or line not in r.stderr.splitlines() or open(kept).read() != "keep":
            failures.append(f"resave with a folder for the project: exit {r.returncode}, {r.stderr[-300:]!r}")

        for args in (["--frames", "0"], ["--frames", "x"], ["--frames"], ["--screenshot"]):
            r = run([player, "--headless"] + args, work)
            if r.returncode != 2 or r.stderr.strip() != USAGE:
                failures.append(f"{args}: exit {r.returncode}, {r.stderr!r}")

        # A 5 x 3 Radiance lightmap (flat scanlines of 1.0) cooks into three RGBA16F levels.
        radiance = os.path.join(work, "Baked.HDR")
        with open(radiance, "wb") as f:
            f.write(b"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 3 +X 5\n" + bytes([128, 128, 128, 129]) * 15)
        cooked = os.path.join(work, "Cooked", "lightmap.ktx2")
        r = run([player, "--cook-lightmap", radiance, cooked], work)
        header = open(cooked, "rb").read(80) if os.path.exists(cooked) else b""
        if (r.returncode != 0 or r.stdout != f"Cooked static lightmap: {cooked} (3 levels)\n"
                or header[12:16] != struct.pack("<I", 97) or header[40:44] != struct.pack("<I", 3)):
            failures.append(f"cook-lightmap: exit {r.returncode}, {r.stdout!r} {r.stderr[-300:]!r}")
        in_project = os.path.join(work, "InProject.ktx2")
        r = run([player, "--cook-static-lightmap", os.path.join(sample, "Project.sproj"), radiance, in_project], work)
        if r.returncode != 0 or f"Cooked static lightmap: {in_project}" not in r.stdout.splitlines() \
                or open(in_project, "rb").read() != open(cooked, "rb").read():
            failures.append(f"cook-static-lightmap: exit {r.returncode}, {r.stderr[-300:]!r}")
        broken = os.path.join(work, "broken.exr")
        with open(broken, "wb") as f:
            f.write(b"not an exr")
        r = run([player, "--cook-lightmap", broken, cooked], work)
        if (r.returncode != 1 or not r.stderr.startswith(
                f"[TextureLoader] Failed to load EXR for static lightmap cook: {broken} reason: ")
                or not r.stderr.endswith("Failed to cook static lightmap.\n")):
            failures.append(f"cook-lightmap of a damaged EXR: exit {r.returncode}, {r.stderr!r}")

        # A project whose module declares one OBJ model cooks it with its dependency manifest.
        project = os.path.join(work, "ModelProject")
        os.makedirs(os.path.join(project, "Assets"))
        os.makedirs(os.path.join(project, "Models"))
        with open(os.path.join(project, "Models", "rock.obj"), "w") as f:
            f.write("o Rock\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n")
        settings = json.load(open(os.path.join(sample, "Project.sproj")))
        os.makedirs(os.path.join(project, "Modules"))
        shutil.copyfile(fixture, os.path.join(project, "Modules", "libgame.so"))
        settings["gameModules"] = [{"id": "game", "binary": "Modules/libgame.so",
                                    "models": [{"id": "game.rock", "source": "Models/rock.obj"}]}]
        with open(os.path.join(project, "Project.sproj"), "w") as f:
            json.dump(settings, f)
        template = os.path.join(project, "rock.scscene")
        r = run([player, "--cook-model", os.path.join(project, "Project.sproj"), "game.rock", template], work)
        sources = (json.load(open(template + ".deps.json")).get("sources")
                   if os.path.exists(template + ".deps.json") else None)
        if r.returncode != 0 or not os.path.exists(template) or sources != ["Models/rock.obj"]:
            failures.append(f"cook-model: exit {r.returncode}, sources {sources}, {r.stderr[-300:]!r}")
        # Another process draws other random numbers: an unchanged model still cooks to the same bytes.
        before = [open(path, "rb").read() if os.path.exists(path) else None for path in (template, template + ".deps.json")]
        r = run([player, "--cook-model", os.path.join(project, "Project.sproj"), "game.rock", template], work)
        after = [open(path, "rb").read() if os.path.exists(path) else None for path in (template, template + ".deps.json")]
        if r.returncode != 0 or None in before or after != before:
            failures.append(f"second cook-model: exit {r.returncode}, same bytes {after == before}, {r.stderr[-300:]!r}")
        r = run([player, "--cook-model", os.path.join(project, "Project.sproj"), "game.none", template], work)
        if r.returncode != 1 or "[ModelCook] Unknown declared model ID" not in r.stderr.splitlines():
            failures.append(f"cook-model of an undeclared id: exit {r.returncode}, {r.stderr[-300:]!r}")

        r = run([player, "--cook-model", "a", "b"], work)
        if r.returncode != 2 or not r.stderr.startswith("Usage: SolvarinPlayer --cook-model "):
            failures.append(f"cook-model usage: exit {r.returncode}")

        os.makedirs(os.path.join(work, "empty"))
        r = run([player, "--project", os.path.join(work, "empty"), "--headless", "--frames", "5"], work)
        if r.returncode != 1 or "Project file is missing: Project.sproj" not in r.stderr.splitlines():
            failures.append(f"missing project: exit {r.returncode}, {r.stderr[-300:]!r}")

        refused_projects(player, sample, work, failures)
        raising_startup_scenes(player, work, failures)
        failed_starts(player, work, failures)

        blocked = os.path.join(work, "file")
        with open(blocked, "w") as f:
            f.write("x")
        target = os.path.join(blocked, "shot.png")
        r = run([player, "--project", sample, "--headless", "--frames", "2", "--screenshot", target], work,
                {"XDG_CONFIG_HOME": work})
        if r.returncode != 1 or os.path.exists(target) or "cannot write" not in r.stderr:
            failures.append(f"unwritable screenshot: exit {r.returncode}")

        # Past the file-size limit a write fails with its error instead of ending the player by SIGXFSZ, and the
        # writer's temporary file goes.
        target = os.path.join(work, "limited.png")
        r = subprocess.run([player, "--project", sample, "--headless", "--frames", "2", "--screenshot", target],
                           cwd=work, capture_output=True, text=True, timeout=600,
                           env=dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_CONFIG_HOME=work),
                           preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (65536, 65536)))
        left = [name for name in os.listdir(work) if name.startswith("limited.png")]
        if r.returncode != 1 or f"SolvarinPlayer: cannot write {target}" not in r.stderr.splitlines() or left:
            failures.append(f"screenshot past the file-size limit: exit {r.returncode}, left {left}, {r.stderr[-300:]!r}")

    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
