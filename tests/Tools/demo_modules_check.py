#!/usr/bin/env python3
"""Runs `SolvarinDemo modules` on the sample project and on broken copies of it: the sample's modules and their
type, registration and service lines, the catalog line, the libraries' exports, the one "[GameModule] " line of a failed load (also when the module
crashes), and the usage on bad arguments.

usage: demo_modules_check.py <SolvarinDemo> <sample project folder> <fixture module folder> [--no-crash]

Without the crash guard (`--no-crash`: the address sanitizer build) the crashing load is left out.
"""
import json
import os
import shutil
import sys
import tempfile

import democheck

SAMPLE = [
    "modules loaded: 2",
    "module SampleCrash binary Library/Modules/SampleCrash/libSampleCrash.so",
    "module SampleGame binary Library/Modules/SampleGame/libSampleGame.so",
    "type SampleCrash.Crasher schema 1 fields 0",
    "type SampleGame.Board schema 1 fields 0",
    "type SampleGame.CameraRig schema 1 fields 0",
    "type SampleGame.Chest schema 1 fields 2",
    "type SampleGame.Crowd schema 1 fields 0",
    "type SampleGame.Door schema 1 fields 0",
    "type SampleGame.Driver schema 1 fields 0",
    "type SampleGame.Faulty schema 1 fields 0",
    "type SampleGame.Hands schema 1 fields 0",
    "type SampleGame.Hero schema 1 fields 1",
    "type SampleGame.HitZone schema 1 fields 3",
    "type SampleGame.Hud schema 1 fields 0",
    "type SampleGame.KeyPickup schema 1 fields 0",
    "type SampleGame.Keypad schema 1 fields 1",
    "type SampleGame.Lamp schema 1 fields 0",
    "type SampleGame.Limb schema 1 fields 6",
    "type SampleGame.Limp schema 1 fields 0",
    "type SampleGame.MeshMaker schema 1 fields 0",
    "type SampleGame.Note schema 1 fields 0",
    "type SampleGame.Opener schema 1 fields 0",
    "type SampleGame.Operator schema 1 fields 2",
    "type SampleGame.Optics schema 1 fields 0",
    "type SampleGame.Painter schema 1 fields 0",
    "type SampleGame.Panel schema 1 fields 0",
    "type SampleGame.Piano schema 1 fields 0",
    "type SampleGame.Pistol schema 1 fields 0",
    "type SampleGame.Player schema 1 fields 0",
    "type SampleGame.Pouncer schema 1 fields 15",
    "type SampleGame.Probe schema 1 fields 0",
    "type SampleGame.Prober schema 1 fields 0",
    "type SampleGame.Reach schema 1 fields 0",
    "type SampleGame.Reader schema 1 fields 0",
    "type SampleGame.SaveRadio schema 1 fields 0",
    "type SampleGame.Saver schema 1 fields 0",
    "type SampleGame.Sleeper schema 1 fields 15",
    "type SampleGame.Sparks schema 1 fields 0",
    "type SampleGame.Spawner schema 1 fields 0",
    "type SampleGame.Speaker schema 1 fields 0",
    "type SampleGame.Spinner schema 1 fields 2",
    "type SampleGame.Switcher schema 1 fields 0",
    "type SampleGame.Terminal schema 1 fields 0",
    "type SampleGame.Warden schema 1 fields 1",
    "type SampleGame.Waver schema 1 fields 0",
    "type SampleGame.Zombie schema 1 fields 15",
    "registration solvarin_component_phases_query SampleGame.Spinner",
    "registration solvarin_component_actions_query SampleGame.Door",
    "registration solvarin_component_actions_query SampleGame.Player",
    "registration solvarin_component_actions_query SampleGame.Reach",
    "registration solvarin_component_actions_query SampleGame.Spinner",
    "registration solvarin_component_bindings_query SampleGame.Door",
    "registration solvarin_component_bindings_query SampleGame.Keypad",
    "registration solvarin_component_bindings_query SampleGame.Panel",
    "registration solvarin_component_bindings_query SampleGame.SaveRadio",
    "registration solvarin_interactions_query SampleGame.Board",
    "registration solvarin_interactions_query SampleGame.Door",
    "registration solvarin_interactions_query SampleGame.KeyPickup",
    "registration solvarin_interactions_query SampleGame.Note",
    "registration solvarin_interactions_query SampleGame.Piano",
    "registration solvarin_interactions_query SampleGame.Terminal",
    "registration solvarin_doorways_query SampleGame.Door",
    "registration solvarin_boards_query SampleGame.Board",
    "registration solvarin_collectibles_query SampleGame.KeyPickup",
    "registration solvarin_instruments_query SampleGame.Piano",
    "registration solvarin_readables_query SampleGame.Note",
    "registration solvarin_readables_query SampleGame.Terminal",
    "registration solvarin_journals_query SampleGame.Chest",
    "registration solvarin_actor_drivers_query SampleGame.Pouncer",
    "registration solvarin_actor_drivers_query SampleGame.Sleeper",
    "registration solvarin_actor_drivers_query SampleGame.Zombie",
    "registration solvarin_actor_driver_combat_query SampleGame.Pouncer",
    "registration solvarin_actor_driver_combat_query SampleGame.Zombie",
    "registration solvarin_actor_presentation_query SampleGame.Pouncer",
    "registration solvarin_actor_presentation_query SampleGame.Zombie",
    "registration solvarin_actor_motor_query SampleGame.Pouncer",
    "registration solvarin_third_person_drivers_query SampleGame.Hero",
    "registration solvarin_third_person_grips_query SampleGame.Hero",
    "registration solvarin_regional_damage_query SampleGame.Pouncer",
    "registration solvarin_regional_damage_query SampleGame.Zombie",
    "registration solvarin_skeletal_rigs_query SampleGame.Pouncer",
    "registration solvarin_skeletal_rigs_query SampleGame.Zombie",
    "registration solvarin_health_providers_query SampleGame.Pouncer",
    "registration solvarin_health_providers_query SampleGame.Zombie",
    "registration solvarin_inventory_stocks_query SampleGame.Chest",
    "registration solvarin_inventory_records_query SampleGame.Chest",
    "registration solvarin_item_uses_query SampleGame.Door",
    "service SampleGame.Gait v1 56",
    "service SampleGame.Greeting v1 16",
] + [f"service SampleGame.Hands v{v} {size}" for v, size in
     [(4, 16), (5, 16), (6, 16), (7, 16), (8, 16), (9, 32), (11, 24), (13, 16)]] + [
    "service SampleGame.Hud v1 16", "service SampleGame.Hunt v1 32", "service SampleGame.ItemUse v1 16"] + [
    f"service SampleGame.Pistol v{v} {size}" for v, size in
    [(3, 32), (8, 16), (9, 32), (10, 32), (16, 16), (17, 16), (18, 24), (20, 16)]] + [
    "service SampleGame.Recovery v1 16", "service SampleGame.Voices v1 40"]


def run(demo, *args):
    return democheck.run([demo, "modules", *args], timeout=300)


def command_lines(stdout):
    """The command's own lines, without those the project's quests log when it opens."""
    return [line for line in stdout.splitlines() if not line.startswith("[Quest] ")]


def game_module_lines(stderr):
    return democheck.lines_with(stderr, "[GameModule] ")


def main() -> int:
    demo, sample, fixtures = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    no_crash = sys.argv[4:] == ["--no-crash"]
    failures = []

    r = run(demo, sample)
    if r.returncode != 0 or command_lines(r.stdout) != SAMPLE or game_module_lines(r.stderr):
        failures.append(f"sample: exit {r.returncode}, {r.stdout!r}, {r.stderr[-300:]!r}")
    r = run(demo, sample, "--catalog")
    lines = command_lines(r.stdout)
    catalog = json.loads(lines[-1]) if lines else None
    spinner = next((t for t in catalog if t["id"] == "SampleGame.Spinner"), None) if catalog else None
    fields = [(f["id"], f["kind"], "schema" in f) for f in spinner["fields"]] if spinner else None
    if (r.returncode != 0 or lines[:-1] != SAMPLE
            or [(t["id"], t["module"]) for t in catalog] != [("SampleCrash.Crasher", "SampleCrash"),
                ("SampleGame.Board", "SampleGame"), ("SampleGame.CameraRig", "SampleGame"),
                ("SampleGame.Chest", "SampleGame"), ("SampleGame.Crowd", "SampleGame"),
                ("SampleGame.Door", "SampleGame"),
                ("SampleGame.Driver", "SampleGame"),
                ("SampleGame.Faulty", "SampleGame"), ("SampleGame.Hands", "SampleGame"),
                ("SampleGame.Hero", "SampleGame"),
                ("SampleGame.HitZone", "SampleGame"),
                ("SampleGame.Hud", "SampleGame"),
                ("SampleGame.KeyPickup", "SampleGame"), ("SampleGame.Keypad", "SampleGame"),
                ("SampleGame.Lamp", "SampleGame"),
                ("SampleGame.Limb", "SampleGame"),
                ("SampleGame.Limp", "SampleGame"),
                ("SampleGame.MeshMaker", "SampleGame"), ("SampleGame.Note", "SampleGame"),
                ("SampleGame.Opener", "SampleGame"), ("SampleGame.Operator", "SampleGame"),
                ("SampleGame.Optics", "SampleGame"),
                ("SampleGame.Painter", "SampleGame"), ("SampleGame.Panel", "SampleGame"),
                ("SampleGame.Piano", "SampleGame"), ("SampleGame.Pistol", "SampleGame"),
                ("SampleGame.Player", "SampleGame"), ("SampleGame.Pouncer", "SampleGame"),
                ("SampleGame.Probe", "SampleGame"), ("SampleGame.Prober", "SampleGame"),
                ("SampleGame.Reach", "SampleGame"),
                ("SampleGame.Reader", "SampleGame"), ("SampleGame.SaveRadio", "SampleGame"),
                ("SampleGame.Saver", "SampleGame"), ("SampleGame.Sleeper", "SampleGame"),
                ("SampleGame.Sparks", "SampleGame"),
                ("SampleGame.Spawner", "SampleGame"), ("SampleGame.Speaker", "SampleGame"),
                ("SampleGame.Spinner", "SampleGame"),
                ("SampleGame.Switcher", "SampleGame"), ("SampleGame.Terminal", "SampleGame"),
                ("SampleGame.Warden", "SampleGame"),
                ("SampleGame.Waver", "SampleGame"),
                ("SampleGame.Zombie", "SampleGame")]
            or fields != [("speed", 3, False), ("mode", 2, True)]):
        failures.append(f"catalog: exit {r.returncode}, {r.stdout!r}")

    # Each module exports its entry points and nothing else.
    for module in ("SampleGame", "SampleCrash"):
        library = os.path.join(sample, "Library", "Modules", module, f"lib{module}.so")
        r = democheck.run(["nm", "-D", "--defined-only", library], timeout=60)
        names = [line.split()[-1] for line in r.stdout.splitlines() if line.strip()]
        if r.returncode != 0 or not names or any(
                not (n.startswith("solvarin_") or n.startswith("sv_scene_authoring_aliases")) for n in names):
            failures.append(f"exports of {library}: {names} {r.stderr[-200:]!r}")

    with tempfile.TemporaryDirectory() as work:
        unbuilt = os.path.join(work, "Unbuilt")
        shutil.copytree(sample, unbuilt, ignore=shutil.ignore_patterns("Modules", "*.tmp"))
        # Modules load in id order: the first missing manifest is SampleCrash's.
        manifest = os.path.join(unbuilt, "Library", "Modules", "SampleCrash.json")
        crashing = os.path.join(work, "Crashing")
        shutil.copytree(sample, crashing, ignore=shutil.ignore_patterns("Modules", "*.tmp"))
        os.makedirs(os.path.join(crashing, "Modules"))
        shutil.copyfile(os.path.join(fixtures, "libQueryCrashes.so"), os.path.join(crashing, "Modules", "lib.so"))
        settings_path = os.path.join(crashing, "Project.sproj")
        settings = json.load(open(settings_path))
        settings["gameModules"] = [{"id": "Fixture", "binary": "Modules/lib.so"}]
        with open(settings_path, "w") as f:
            json.dump(settings, f)
        for folder, line in [
                (unbuilt, "[GameModule] Build the game module first; artifact manifest missing: " + manifest),
                (crashing, "[GameModule] Module Fixture crashed during load (SIGSEGV)")]:
            if no_crash and folder == crashing:
                continue
            r = run(demo, folder)
            if r.returncode != 1 or r.stdout != "modules loaded: 0\n" or game_module_lines(r.stderr) != [line]:
                failures.append(f"{os.path.basename(folder)}: exit {r.returncode}, {r.stdout!r}, {r.stderr[-300:]!r}")

    for args in [(), (sample, "--other"), (sample, "--catalog", "x")]:
        r = run(demo, *args)
        if r.returncode != 2 or "usage: SolvarinDemo modules <project folder> [--catalog]" not in r.stderr:
            failures.append(f"usage {args}: exit {r.returncode}, {r.stderr[-200:]!r}")

    return democheck.report(failures)


if __name__ == "__main__":
    sys.exit(main())
