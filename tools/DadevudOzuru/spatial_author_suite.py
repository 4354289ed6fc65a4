#!/usr/bin/env python3
"""The matched-benchmark authoring tool: turns the saved World scene into a benchmark suite folder.

--project P/Project.sproj --scene S (relative to the project) --id ID --agent UUID --obstacle UUID
--camera UUID --goal X Y Z --radius R --spawn-jitter J --seeds SEED... --instruction FILE --output O
--library L --renderer R --metallib M.

The World's box colliders become the boxes of two spatial scenes: "scenes/open.spatial.json" without the
obstacle and "scenes/barrier.spatial.json" with it; the World camera becomes sensor camera 1 of both. The
folder also holds "instruction.txt", "partitions/development.json" (the first seed) and
"partitions/evaluation.json" (the other seeds, or the only one) and "suite.json". Both scenes are loaded
in the spatial library and take one camera picture before the folder is published, whole, under O.
"""
import hashlib
import math
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from svtools import benchmark, contract, documents, report, spatial  # noqa: E402

TOOL = "authoring"
SCENE_LIMIT_BYTES = 16777216
DECISION_TICKS = 10
MAX_DECISIONS = 24
# The largest impulse a decision may apply: enough to start the agent at 1.5 m/s.
IMPULSE_SPEED = 1.5
CAMERA_WIDTH = 128
CAMERA_HEIGHT = 96
U64_MAX = (1 << 64) - 1
_AXIS_TOLERANCE = 1e-4


def parse_arguments(argv):
    parser = contract.argument_parser(TOOL, description=__doc__.splitlines()[0])
    parser.add_argument("--project", required=True, help="the project's Project.sproj")
    parser.add_argument("--scene", required=True, help="the saved .sscene, relative to the project")
    parser.add_argument("--id", required=True, help="the suite identifier, also the pairs' scenario")
    parser.add_argument("--agent", required=True)
    parser.add_argument("--obstacle", required=True)
    parser.add_argument("--camera", required=True)
    parser.add_argument("--goal", required=True, nargs=3, type=float)
    parser.add_argument("--radius", required=True, type=float)
    parser.add_argument("--spawn-jitter", required=True, type=float)
    parser.add_argument("--seeds", required=True, nargs="+")
    parser.add_argument("--instruction", required=True, help="a UTF-8 file holding the policy instruction")
    parser.add_argument("--output", required=True, help="the new benchmark folder")
    return parser.parse_args(argv)


def check_numbers(arguments):
    if not all(math.isfinite(v) and abs(v) <= 10000 for v in arguments.goal):
        raise contract.ToolFailure("the goal must be three finite coordinates within 10000 m")
    if not (0.01 <= arguments.radius <= 1000):
        raise contract.ToolFailure("the goal radius must be 0.01 to 1000 m")
    if not (0 <= arguments.spawn_jitter <= 1):
        raise contract.ToolFailure("the start variation must be 0 to 1 m")
    seeds = []
    for text in arguments.seeds:
        if not text.isdigit() or not text.isascii() or int(text) > U64_MAX:
            raise contract.ToolFailure("seed %r is not an unsigned 64-bit decimal" % text)
        seeds.append(str(int(text)))
    if not 1 <= len(seeds) <= 8 or len(set(seeds)) != len(seeds):
        raise contract.ToolFailure("choose 1 to 8 different seeds")
    return seeds


def scene_path(project_file, relative):
    """The scene below the project folder: relative, without "." or "..", through no link, ".sscene"."""
    project = os.path.dirname(os.path.abspath(project_file))
    if not os.path.isfile(project_file):
        raise contract.ToolFailure("no project file at %s" % project_file)
    parts = relative.split("/")
    if os.path.isabs(relative) or any(p in ("", ".", "..") for p in parts) or not relative.endswith(".sscene"):
        raise contract.ToolFailure("the scene must be a .sscene path inside the project")
    path = project
    for part in parts:
        path = os.path.join(path, part)
        if os.path.islink(path):
            raise contract.ToolFailure("the scene path must not pass through a link")
    return path


def _vector(value, length, fallback):
    if isinstance(value, list) and len(value) == length and all(
            isinstance(v, (int, float)) and not isinstance(v, bool) and math.isfinite(v) for v in value):
        return [float(v) for v in value]
    return list(fallback)


def _quat_multiply(a, b):
    ax, ay, az, aw = a
    bx, by, bz, bw = b
    return [aw * bx + ax * bw + ay * bz - az * by, aw * by - ax * bz + ay * bw + az * bx,
            aw * bz + ax * by - ay * bx + az * bw, aw * bw - ax * bx - ay * by - az * bz]


def _rotate(q, v):
    x, y, z, w = q
    vx, vy, vz = v
    # v' = v + 2w(q x v) + 2 q x (q x v)
    cx, cy, cz = y * vz - z * vy, z * vx - x * vz, x * vy - y * vx
    ccx, ccy, ccz = y * cz - z * cy, z * cx - x * cz, x * cy - y * cx
    return [vx + 2 * (w * cx + ccx), vy + 2 * (w * cy + ccy), vz + 2 * (w * cz + ccz)]


def _is_identity(q):
    return abs(abs(q[3]) - 1.0) < _AXIS_TOLERANCE and all(abs(v) < _AXIS_TOLERANCE for v in q[:3])


class World:
    """The saved scene's entities with their world transforms (translation, rotation and axis scale)."""

    def __init__(self, path):
        try:
            data = benchmark.read_bounded(path, SCENE_LIMIT_BYTES)
            document = documents.loads(data.decode("utf-8"), path)
        except (benchmark.BenchmarkError, UnicodeDecodeError, ValueError) as error:
            raise contract.ToolFailure("the scene cannot be read: %s" % error) from None
        entities = document.get("entities") if isinstance(document, dict) else None
        if not isinstance(entities, list):
            raise contract.ToolFailure("the scene has no entity list")
        self.sha256 = hashlib.sha256(data).hexdigest()
        self.entities = [e for e in entities if isinstance(e, dict) and isinstance(e.get("uuid"), str)]
        self.by_uuid = {e["uuid"]: e for e in self.entities}
        self._world = {}

    def transform(self, entity, depth=0):
        uuid = entity["uuid"]
        if uuid in self._world:
            return self._world[uuid]
        if depth > 256:
            raise contract.ToolFailure("the scene's parents form a loop")
        local = entity.get("components", {}).get("Transform", {}) if isinstance(entity.get("components"), dict) else {}
        position = _vector(local.get("position"), 3, (0, 0, 0))
        rotation = _vector(local.get("rotation"), 4, (0, 0, 0, 1))
        scale = _vector(local.get("scale"), 3, (1, 1, 1))
        parent = self.by_uuid.get(entity.get("parent")) if isinstance(entity.get("parent"), str) else None
        if parent is not None:
            p_position, p_rotation, p_scale = self.transform(parent, depth + 1)
            position = [a + b for a, b in zip(p_position, _rotate(p_rotation, [s * v for s, v in zip(p_scale, position)]))]
            rotation = _quat_multiply(p_rotation, rotation)
            scale = [a * b for a, b in zip(p_scale, scale)]
        self._world[uuid] = (position, rotation, scale)
        return self._world[uuid]

    def active(self, entity):
        node, depth = entity, 0
        while node is not None and depth < 256:
            if node.get("active", True) is False:
                return False
            node = self.by_uuid.get(node.get("parent")) if isinstance(node.get("parent"), str) else None
            depth += 1
        return True


def _enabled(entity, component):
    components = entity.get("components")
    if not isinstance(components, dict) or not isinstance(components.get(component), dict):
        return None
    flags = components.get("$componentEnabled")
    if isinstance(flags, dict) and flags.get(component) is False:
        return None
    return components[component]


def box_of(world, entity):
    """(centre, half extents, mass) of an enabled, axis-aligned solid box collider; None for other entities."""
    collider = _enabled(entity, "PhysicsCollider")
    if collider is None or collider.get("shape") != "Box" or collider.get("trigger") is True or not world.active(entity):
        return None
    position, rotation, scale = world.transform(entity)
    local_rotation = _vector(collider.get("rotation"), 3, (0, 0, 0))
    if not _is_identity(rotation) or any(abs(v) > _AXIS_TOLERANCE for v in local_rotation):
        return "rotated"
    size = _vector(collider.get("size"), 3, (1, 1, 1))
    centre = _vector(collider.get("center"), 3, (0, 0, 0))
    half = [abs(s * k) / 2.0 for s, k in zip(scale, size)]
    position = [p + s * c for p, s, c in zip(position, scale, centre)]
    body = _enabled(entity, "Rigidbody")
    mass = 0.0
    if body is not None and body.get("type", "Dynamic") == "Dynamic":
        value = body.get("mass", 1.0)
        mass = float(value) if isinstance(value, (int, float)) and not isinstance(value, bool) else 1.0
    return position, half, mass


def name_of(entity):
    name = entity.get("name")
    return name if isinstance(name, str) and name else entity["uuid"]


def bodies_and_roles(world, agent_uuid, obstacle_uuid):
    """The scene's boxes as body records with ids 1, 2, … in scene order; the agent's and obstacle's ids."""
    bodies, ids = [], {}
    for entity in world.entities:
        box = box_of(world, entity)
        if box is None:
            continue
        if box == "rotated":
            if entity["uuid"] in (agent_uuid, obstacle_uuid):
                raise contract.ToolFailure("%s is rotated; matched benchmarks take axis-aligned boxes" % name_of(entity))
            continue
        position, half, mass = box
        if not all(0.01 <= h <= 1000 for h in half) or not all(abs(p) <= 10000 for p in position):
            raise contract.ToolFailure("%s is outside the box sizes a spatial scene holds" % name_of(entity))
        if 0 < mass < 0.001 or mass > 10000:
            raise contract.ToolFailure("%s has a mass outside 0.001 to 10000 kg" % name_of(entity))
        body_id = len(bodies) + 1
        ids[entity["uuid"]] = body_id
        bodies.append({"id": body_id, "cell_id": 1, "position": position, "half_extents": half, "mass": mass,
                       "semantic_class": 1 if mass == 0 else 3, "friction": _friction(entity)})
        if len(bodies) > 256:
            raise contract.ToolFailure("the scene holds more than 256 boxes")
    agent = ids.get(agent_uuid)
    obstacle = ids.get(obstacle_uuid)
    if agent is None or bodies[agent - 1]["mass"] == 0:
        raise contract.ToolFailure("the agent is not a dynamic box of the scene")
    if obstacle is None or bodies[obstacle - 1]["mass"] != 0:
        raise contract.ToolFailure("the obstacle is not a static box of the scene")
    bodies[agent - 1]["semantic_class"] = 2
    bodies[obstacle - 1]["semantic_class"] = 4
    return bodies, agent, obstacle


def _friction(entity):
    value = _enabled(entity, "PhysicsCollider").get("friction", 0.5)
    return min(max(float(value), 0.0), 1.0) if isinstance(value, (int, float)) and not isinstance(value, bool) else 0.5


def camera_of(world, uuid):
    entity = world.by_uuid.get(uuid)
    camera = _enabled(entity, "Camera") if entity is not None else None
    if camera is None or not world.active(entity) or camera.get("projection", 0) != 0:
        raise contract.ToolFailure("the camera is not an enabled perspective camera of the scene")
    position, rotation, _ = world.transform(entity)
    fov = camera.get("fov", math.radians(60))
    near, far = camera.get("nearClip", 0.05), camera.get("farClip", 100)
    number = (int, float)
    return {"id": benchmark.CAMERA_ID, "width": CAMERA_WIDTH, "height": CAMERA_HEIGHT, "channels": 1,
            "position": position, "forward": _rotate(rotation, [0, 0, -1]), "up": _rotate(rotation, [0, 1, 0]),
            "vertical_fov_degrees": min(max(math.degrees(fov) if isinstance(fov, number) else 60.0, 1.0), 175.0),
            "near_m": min(max(float(near) if isinstance(near, number) else 0.05, 0.001), 10000.0),
            "far_m": min(max(float(far) if isinstance(far, number) else 100.0, 0.002), 10000.0)}


def scenes(arguments, world):
    bodies, agent, obstacle = bodies_and_roles(world, arguments.agent, arguments.obstacle)
    bodies[agent - 1]["spawn_jitter"] = arguments.spawn_jitter
    camera = camera_of(world, arguments.camera)

    def scene(with_obstacle):
        kept = [b for b in bodies if with_obstacle or b["id"] != obstacle]
        return {"version": 3, "gravity": [0.0, -9.81, 0.0], "max_episode_steps": 1 + DECISION_TICKS * MAX_DECISIONS,
                "bodies": kept, "goal": {"entity_id": agent, "position": list(arguments.goal), "radius": arguments.radius},
                "forbidden_contacts": [], "cameras": [camera],
                "source": {"kind": "matched_benchmark", "variant": "barrier" if with_obstacle else "open"}}
    return scene(False), scene(True), agent, obstacle


def agent_index(scene, agent):
    return next(i for i, body in enumerate(scene["bodies"]) if body["id"] == agent)


def check_in_library(library, path):
    """The scene loads and its camera takes a picture, so a suite that cannot run is never published."""
    try:
        with library.simulation(path) as simulation:
            simulation.reset(0)
            simulation.step(1, render_sensors=True)
            benchmark.camera_png(simulation, benchmark.CAMERA_ID)
    except (spatial.SpatialError, benchmark.BenchmarkError) as error:
        raise contract.ToolFailure("the spatial library refuses the exported scene: %s" % error) from None


def main(argv):
    arguments = parse_arguments(argv)
    contract.check_inputs(arguments)
    seeds = check_numbers(arguments)
    try:
        instruction = benchmark.read_bounded(arguments.instruction, 4096).decode("utf-8")
    except (benchmark.BenchmarkError, UnicodeDecodeError) as error:
        raise contract.ToolFailure("the instruction is not 1 to 4096 bytes of UTF-8: %s" % error) from None
    if not instruction.strip():
        raise contract.ToolFailure("the instruction is blank")
    world = World(scene_path(arguments.project, arguments.scene))
    open_scene, barrier_scene, agent, obstacle = scenes(arguments, world)
    try:
        library = spatial.SpatialLibrary(arguments.library)
    except (OSError, spatial.SpatialError) as error:
        raise contract.ToolFailure(str(error)) from None

    output = os.path.abspath(arguments.output)
    if os.path.lexists(output):
        raise contract.ToolFailure("output folder %s already exists" % output)
    parent = os.path.dirname(output)
    os.makedirs(parent, exist_ok=True)
    # Written whole beside the target and renamed into place: a failed export leaves nothing behind.
    staging = tempfile.mkdtemp(prefix="." + os.path.basename(output) + ".", dir=parent)
    try:
        for folder in ("scenes", "partitions"):
            os.mkdir(os.path.join(staging, folder))
        report.write_json(os.path.join(staging, "scenes", "open.spatial.json"), open_scene)
        report.write_json(os.path.join(staging, "scenes", "barrier.spatial.json"), barrier_scene)
        report.write_text(os.path.join(staging, "instruction.txt"), instruction)
        split = {"development": seeds[:1], "evaluation": seeds[1:] or seeds[:1]}
        for name, chosen in split.items():
            report.write_json(os.path.join(staging, "partitions", name + ".json"),
                              {"version": 1, "partition": name, "pairs": [{"pair": arguments.id, "seed": s} for s in chosen]})
        for variant in benchmark.VARIANTS:
            check_in_library(library, os.path.join(staging, "scenes", variant + ".spatial.json"))
        entity = world.by_uuid
        report.write_json(os.path.join(staging, "suite.json"), {
            "version": benchmark.SUITE_VERSION, "id": arguments.id, "agent_id": agent, "obstacle_id": obstacle,
            "camera_id": benchmark.CAMERA_ID,
            "budget": {"decision_ticks": DECISION_TICKS, "max_decisions": MAX_DECISIONS,
                       "max_impulse": round(IMPULSE_SPEED * open_scene["bodies"][agent_index(open_scene, agent)]["mass"], 6)},
            "scenes": {"open": "scenes/open.spatial.json", "barrier": "scenes/barrier.spatial.json"},
            "instruction": "instruction.txt",
            "partitions": {"development": "partitions/development.json", "evaluation": "partitions/evaluation.json"},
            "seeds": seeds, "goal": {"position": list(arguments.goal), "radius": arguments.radius},
            "spawn_jitter": arguments.spawn_jitter,
            "source": {"scene": arguments.scene, "scene_sha256": world.sha256,
                       "agent": {"uuid": arguments.agent, "name": name_of(entity[arguments.agent])},
                       "obstacle": {"uuid": arguments.obstacle, "name": name_of(entity[arguments.obstacle])},
                       "camera": {"uuid": arguments.camera, "name": name_of(entity[arguments.camera])}}})
        os.chmod(staging, 0o755)
        os.rename(staging, output)
    except BaseException:
        shutil.rmtree(staging, ignore_errors=True)
        raise
    print("Matched benchmark %s: %d seeds, open and barrier scenes in %s" % (arguments.id, len(seeds), output),
          flush=True)


if __name__ == "__main__":
    sys.exit(contract.run(TOOL, main))
