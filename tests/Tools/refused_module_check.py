#!/usr/bin/env python3
"""A project whose game module is refused (another SDK version, an old catalog size, a crash in its query, a
manifest that was never built) does not open, and each program's own line names the module and the loader's
reason rather than only the project file: `SolvarinDemo` (its overview run, `play` and `quests`), the player's
headless run and the editor's `--project`, each beside the loader's one "[GameModule] " line.

usage: refused_module_check.py <SolvarinDemo> <sample project folder> <fixture module folder>
                               [--player <SolvarinPlayer>] [--editor <SolvarinEngine>] [--crash-guard off]

Without the crash guard (`--crash-guard off`: the address sanitizer build) the crashing module is left out.
"""
import json
import os
import shutil
import sys
import tempfile

import democheck

ABI = "Incompatible module ABI or module ID: SampleCrash"


def run(args, work):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_CONFIG_HOME=work)
    return democheck.run(args, cwd=work, env=env)


def refused_copy(sample, fixtures, work, name, fixture):
    """The sample with SampleCrash's entry naming the fixture library `fixture` as its binary."""
    project = os.path.join(work, name)
    shutil.copytree(sample, project, ignore=shutil.ignore_patterns("Source", "*.tmp"))
    os.makedirs(os.path.join(project, "Modules"))
    shutil.copyfile(os.path.join(fixtures, "lib%s.so" % fixture), os.path.join(project, "Modules", "lib.so"))
    settings_path = os.path.join(project, "Project.sproj")
    with open(settings_path) as f:
        settings = json.load(f)
    refused = {"id": "SampleCrash", "binary": "Modules/lib.so"}
    settings["gameModules"] = [refused if entry["id"] == "SampleCrash" else entry for entry in settings["gameModules"]]
    with open(settings_path, "w") as f:
        json.dump(settings, f)
    return project


def main() -> int:
    demo, sample, fixtures = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    options = dict(zip(sys.argv[4::2], sys.argv[5::2]))
    failures = []
    with tempfile.TemporaryDirectory() as work:
        unbuilt = os.path.join(work, "Unbuilt")
        shutil.copytree(sample, unbuilt, ignore=shutil.ignore_patterns("Modules", "Source", "*.tmp"))
        cases = [
            (refused_copy(sample, fixtures, work, "OtherSdk", "WrongVersion"), "SampleCrash", ABI),
            (refused_copy(sample, fixtures, work, "OldCatalog", "BadCatalogSize"), "SampleCrash", ABI),
            (refused_copy(sample, fixtures, work, "Crashing", "QueryCrashes"), "SampleCrash",
             "Module SampleCrash crashed during load (SIGSEGV)"),
            # Modules load in id order: the first missing manifest is SampleCrash's.
            (unbuilt, "SampleCrash", "Build the game module first; artifact manifest missing: "
             + os.path.join(unbuilt, "Library", "Modules", "SampleCrash.json")),
        ]
        if options.get("--crash-guard") == "off":
            cases = [c for c in cases if "crashed" not in c[2]]
        script = os.path.join(work, "quests.txt")
        with open(script, "w") as f:
            f.write("emit talk - 1\n")
        for project, module, reason in cases:
            what = os.path.basename(project)
            sentence = "cannot load game module %s: %s" % (module, reason)
            loader = "[GameModule] " + reason
            runs = [
                ("demo", [demo, project], "SolvarinDemo: " + sentence, 1),
                ("demo play", [demo, "play", project, "Scenes/Modules.sscene", "5"], "SolvarinDemo: " + sentence, 1),
                ("demo quests", [demo, "quests", project, script], "SolvarinDemo: " + sentence, 1),
            ]
            if "--player" in options:
                runs.append(("player", [options["--player"], "--project", project, "--headless", "--frames", "5"],
                             "The project could not be opened: " + sentence, 1))
            if "--editor" in options:
                runs.append(("editor", [options["--editor"], "--project", project, "--quit-after-frames", "5"],
                             "SolvarinEngine: Failed to open project: " + sentence, 0))
            for name, args, line, code in runs:
                r = run(args, work)
                lines = r.stderr.splitlines()
                if (r.returncode != code or line not in lines or lines.count(loader) != 1
                        or any("cannot open" in l for l in lines)):
                    failures.append(f"{what}, {name}: exit {r.returncode}, expected {line!r} and {loader!r} in "
                                    f"{r.stderr[-700:]!r}")
    return democheck.report(failures)


if __name__ == "__main__":
    sys.exit(main())
