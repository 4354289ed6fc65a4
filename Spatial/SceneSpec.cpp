/*
 * Turns scene JSON into a SceneSpec and throws at the first problem found. loadScene reads the
 * bytes and passes them to parseScene, which fills one spec through the read functions in a fixed
 * order. Bodies come first because static moves, goal and forbidden contacts look boxes up by
 * binary search in the sorted list, and forbidden contacts also need the agent that the goal
 * names. Keys that no function asks for are ignored. builtInScene fills a spec directly and goes
 * through none of these checks.
 */
#include "SceneSpec.h"

#include "Core/Files/FileBytes.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace Solvarin::Spatial {

namespace {

using Json = nlohmann::json;

constexpr int64_t U32Max = 4294967295LL;
constexpr uint64_t MaxSceneBytes = 1048576;

[[noreturn]] void fail(const char* text)
{
    throw std::invalid_argument(text);
}

[[noreturn]] void missing()
{
    fail("Missing or invalid spatial scene field");
}

// The result refers into `object`, so it is valid only while the parsed document lives. A key
// holding null counts as present and is left to the type check of the caller.
const Json& member(const Json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end()) {
        missing();
    }
    return *it;
}

const Json& objectMember(const Json& object, const char* key)
{
    const Json& value = member(object, key);
    if (!value.is_object()) {
        missing();
    }
    return value;
}

// Both bounds are inclusive. Callers cast the result to uint32_t, which loses nothing as long as
// lo is at least 0 and hi at most U32Max.
int64_t integerValue(const Json& value, int64_t lo, int64_t hi)
{
    // Only numbers written without fraction or exponent parse as integers.
    if (!value.is_number_integer()) {
        fail("Expected integer");
    }
    // Non-negative integers are stored as unsigned 64-bit, so a value above the signed maximum has
    // to be refused before the conversion below: 18446744073709551615 would turn into -1.
    if (value.is_number_unsigned() && value.get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max())) {
        fail("Integer outside supported range");
    }
    const int64_t v = value.get<int64_t>();
    if (v < lo || v > hi) {
        fail("Integer outside supported range");
    }
    return v;
}

// Bounds are single-precision constants widened to double.
float numberValue(const Json& value, float lo, float hi)
{
    if (!value.is_number()) {
        fail("Expected number");
    }
    const double v = value.get<double>();
    // The comparison is made before narrowing to float, so rounding cannot pull a value into
    // range: 10000.0001 is refused against a limit of 10000, although as a float it would become
    // 10000.
    if (!std::isfinite(v) || v < double(lo) || v > double(hi)) {
        fail("Number outside supported range");
    }
    return float(v);
}

void vectorValue(const Json& value, float lo, float hi, float out[3])
{
    if (!value.is_array() || value.size() != 3) {
        fail("Expected three-component vector");
    }
    for (size_t i = 0; i < 3; ++i) {
        out[i] = numberValue(value[i], lo, hi);
    }
}

int64_t integerField(const Json& object, const char* key, int64_t lo, int64_t hi)
{
    return integerValue(member(object, key), lo, hi);
}

int64_t integerField(const Json& object, const char* key, int64_t lo, int64_t hi, int64_t fallback)
{
    auto it = object.find(key);
    // The fallback replaces only an absent key. A null, a wrong type or an out-of-range value
    // still fails, and the fallback itself is not range-checked.
    return it == object.end() ? fallback : integerValue(*it, lo, hi);
}

float numberField(const Json& object, const char* key, float lo, float hi)
{
    return numberValue(member(object, key), lo, hi);
}

float numberField(const Json& object, const char* key, float lo, float hi, float fallback)
{
    auto it = object.find(key);
    return it == object.end() ? fallback : numberValue(*it, lo, hi);
}

void vectorField(const Json& object, const char* key, float lo, float hi, float out[3])
{
    vectorValue(member(object, key), lo, hi, out);
}

void vectorField(
    const Json& object, const char* key, float lo, float hi, float out[3], const float fallback[3])
{
    auto it = object.find(key);
    if (it == object.end()) {
        std::copy(fallback, fallback + 3, out);
    } else {
        vectorValue(*it, lo, hi, out);
    }
}

void readBodies(const Json& root, SceneSpec& scene)
{
    const Json& bodies = member(root, "bodies");
    if (!bodies.is_array() || bodies.empty() || bodies.size() > 256) {
        fail("Scene requires 1..256 boxes");
    }
    scene.bodies.reserve(bodies.size());
    for (const Json& body : bodies) {
        if (!body.is_object()) {
            missing();
        }
        BodySpec spec;
        spec.id = uint32_t(integerField(body, "id", 1, U32Max));
        spec.semanticClass = uint32_t(integerField(body, "semantic_class", 0, U32Max));
        spec.cellId = uint32_t(integerField(body, "cell_id", 1, U32Max));
        vectorField(body, "position", -10000.0f, 10000.0f, spec.position);
        vectorField(body, "half_extents", 0.01f, 1000.0f, spec.halfExtents);
        spec.mass = numberField(body, "mass", 0.0f, 10000.0f);
        spec.spawnJitter = numberField(body, "spawn_jitter", 0.0f, 1.0f, 0.0f);
        spec.friction = numberField(body, "friction", 0.0f, 1.0f, 0.5f);
        // Mass 0 marks a static box, so the field's range has to start at 0 and the gap above it
        // is closed here: 0 passes, 0.0005 does not.
        if (spec.mass != 0.0f && spec.mass < 0.001f) {
            fail("Dynamic mass must be at least .001 kg");
        }
        if (!(spec.mass > 0.0f) && spec.spawnJitter != 0.0f) {
            fail("Static boxes cannot have spawn jitter");
        }
        scene.bodies.push_back(spec);
    }
    // Ascending ids are what indexOf relies on, and the positions fixed here are the ones stored
    // in StaticMove::bodyIndex. Reordering the bodies later would break both. Sorting also puts
    // equal ids side by side, so comparing neighbours finds every duplicate.
    std::sort(scene.bodies.begin(), scene.bodies.end(),
        [](const BodySpec& a, const BodySpec& b) { return a.id < b.id; });
    for (size_t i = 1; i < scene.bodies.size(); ++i) {
        if (scene.bodies[i].id == scene.bodies[i - 1].id) {
            fail("Duplicate entity ID");
        }
    }
}

void readStaticMoves(const Json& root, int64_t version, SceneSpec& scene)
{
    auto it = root.find("static_moves");
    // The key is forbidden in version 1, required in version 2 and optional in version 3.
    if (version == 1) {
        if (it != root.end()) {
            fail("Static moves require scene version 2");
        }
        return;
    }
    if (it == root.end()) {
        if (version == 2) {
            missing();
        }
        return;
    }
    const Json& moves = *it;
    if (!moves.is_array() || moves.size() > 256) {
        fail("Scene supports at most 256 static moves");
    }
    for (const Json& move : moves) {
        if (!move.is_object()) {
            missing();
        }
        StaticMove spec;
        // The last allowed tick is one below the episode length: 600 steps allow ticks 1..599.
        // With a single step the range is 1..0, so only an empty list passes.
        spec.tick = uint64_t(integerField(move, "tick", 1, int64_t(scene.maxEpisodeSteps) - 1));
        const uint32_t id = uint32_t(integerField(move, "entity_id", 1, U32Max));
        const int64_t index = scene.indexOf(id);
        // The negative index is tested first, so it never reaches the subscript.
        if (index < 0 || scene.bodies[size_t(index)].mass != 0.0f) {
            fail("Static moves must reference a known static box");
        }
        spec.bodyIndex = uint32_t(index);
        vectorField(move, "position", -10000.0f, 10000.0f, spec.position);
        scene.staticMoves.push_back(spec);
    }
    // Ordering by tick and then box makes the result independent of document order and brings two
    // moves of one box in the same tick together for the check below.
    std::sort(
        scene.staticMoves.begin(), scene.staticMoves.end(), [](const StaticMove& a, const StaticMove& b) {
            return a.tick < b.tick || (a.tick == b.tick && a.bodyIndex < b.bodyIndex);
        });
    for (size_t i = 1; i < scene.staticMoves.size(); ++i) {
        const StaticMove& a = scene.staticMoves[i - 1];
        const StaticMove& b = scene.staticMoves[i];
        if (a.tick == b.tick && a.bodyIndex == b.bodyIndex) {
            fail("A static box can move only once per tick");
        }
    }
}

void readGoal(const Json& root, SceneSpec& scene)
{
    const Json& goal = objectMember(root, "goal");
    scene.agentId = uint32_t(integerField(goal, "entity_id", 1, U32Max));
    vectorField(goal, "position", -10000.0f, 10000.0f, scene.goalPosition);
    scene.goalRadius = numberField(goal, "radius", 0.01f, 1000.0f);
    const int64_t index = scene.indexOf(scene.agentId);
    // A static box cannot be the agent. readForbiddenContacts later uses the agentId set above to
    // refuse the agent in its own list.
    if (index < 0 || !(scene.bodies[size_t(index)].mass > 0.0f)) {
        fail("Goal entity must be a dynamic box");
    }
}

void readForbiddenContacts(const Json& root, int64_t version, SceneSpec& scene)
{
    auto it = root.find("forbidden_contacts");
    // Unlike static moves, this key has no optional case: it is refused below version 3 and
    // required in version 3, where an empty array is enough to say there are none.
    if (version < 3) {
        if (it != root.end()) {
            fail("Forbidden contacts require scene version 3");
        }
        return;
    }
    if (it == root.end()) {
        missing();
    }
    const Json& list = *it;
    // Without the agent and without repeats, at most bodies.size() - 1 ids can be listed. A
    // two-box scene therefore allows one entry.
    if (!list.is_array() || list.size() >= scene.bodies.size()) {
        fail("Forbidden contacts must list other scene body IDs");
    }
    for (const Json& element : list) {
        const uint32_t id = uint32_t(integerValue(element, 1, U32Max));
        if (id == scene.agentId || scene.indexOf(id) < 0) {
            fail("Forbidden contacts must reference a known non-agent box");
        }
        scene.forbiddenContacts.push_back(id);
    }
    // ForbiddenContactListener searches a sorted list by halving, and adjacent_find needs equal
    // ids next to each other.
    std::sort(scene.forbiddenContacts.begin(), scene.forbiddenContacts.end());
    if (std::adjacent_find(scene.forbiddenContacts.begin(), scene.forbiddenContacts.end())
        != scene.forbiddenContacts.end()) {
        fail("Duplicate forbidden contact entity");
    }
}

void readCameras(const Json& root, SceneSpec& scene)
{
    auto it = root.find("cameras");
    // Cameras are optional in every version, and a scene without the key simply has none.
    if (it == root.end()) {
        return;
    }
    const Json& cameras = *it;
    if (!cameras.is_array() || cameras.size() > 16) {
        fail("Scene requires at most 16 cameras");
    }
    static const float defaultUp[3] = {0.0f, 1.0f, 0.0f};
    for (const Json& camera : cameras) {
        if (!camera.is_object()) {
            missing();
        }
        const uint32_t id = uint32_t(integerField(camera, "id", 1, 16));
        // A linear scan is enough for at most 16 entries and lets the list stay in document order.
        for (const auto& seen : scene.cameras) {
            if (seen.first == id) {
                fail("Duplicate camera ID");
            }
        }
        // Zeroed first, so any field not assigned below holds 0 rather than leftover memory.
        SVSpatialCameraConfig config {};
        config.size = sizeof(SVSpatialCameraConfig);
        config.version = 1;
        config.width = uint32_t(integerField(camera, "width", 1, 1024, 128));
        config.height = uint32_t(integerField(camera, "height", 1, 1024, 128));
        config.channels = uint32_t(integerField(camera, "channels", 1, 15, 15));
        // 0 means no anchor. Whether another id names a box is not checked here but in
        // Camera::validate.
        config.anchor_entity_id = uint32_t(integerField(camera, "anchor_entity_id", 0, U32Max, 0));
        vectorField(camera, "position", -10000.0f, 10000.0f, config.position);
        vectorField(camera, "forward", -10000.0f, 10000.0f, config.forward);
        vectorField(camera, "up", -10000.0f, 10000.0f, config.up, defaultUp);
        config.vertical_fov_degrees = numberField(camera, "vertical_fov_degrees", 1.0f, 175.0f, 60.0f);
        // Each plane is held only to its own range here. Rules that span several values, such as
        // near below far, the shared pixel budget and non-parallel forward and up, are applied by
        // Camera::validate.
        config.near_m = numberField(camera, "near_m", 0.001f, 10000.0f, 0.05f);
        config.far_m = numberField(camera, "far_m", 0.001f, 10000.0f, 100.0f);
        scene.cameras.emplace_back(id, config);
    }
}

} // namespace

int64_t SceneSpec::indexOf(uint32_t id) const
{
    // The search returns the first id not below the wanted one, so equality must still be tested:
    // with ids 1, 4 and 9, looking for 5 stops at 9 and gives -1. The bodies must already be
    // sorted.
    auto it = std::lower_bound(bodies.begin(), bodies.end(), id,
        [](const BodySpec& body, uint32_t value) { return body.id < value; });
    return it != bodies.end() && it->id == id ? int64_t(it - bodies.begin()) : -1;
}

SceneSpec parseScene(const std::string& text)
{
    // Strict: no comments, nothing but white space after the value.
    Json root = Json::parse(text, nullptr, false, false);
    // Exceptions are switched off in the parser, so a syntax error comes back as a discarded value
    // and is turned into the same exception type as the other failures.
    if (root.is_discarded()) {
        fail("Invalid spatial scene JSON");
    }
    if (!root.is_object()) {
        missing();
    }
    SceneSpec scene;
    const int64_t version = integerField(root, "version", 1, 3);
    vectorField(root, "gravity", -100.0f, 100.0f, scene.gravity);
    // Must be set before readStaticMoves, which derives its tick limit from it.
    scene.maxEpisodeSteps = uint32_t(integerField(root, "max_episode_steps", 1, 1000000));
    readBodies(root, scene);
    readStaticMoves(root, version, scene);
    readGoal(root, scene);
    readForbiddenContacts(root, version, scene);
    readCameras(root, scene);
    return scene;
}

SceneSpec loadScene(const std::string& path)
{
    std::vector<uint8_t> bytes;
    // The size cap goes to the reader, so an oversized file comes back as a status. fail never
    // returns, so the cases need no break and only a Read status reaches the parser.
    switch (Solvarin::ReadDiskFileBytes(path, bytes, MaxSceneBytes)) {
    case Solvarin::FileReadStatus::Read:
        break;
    case Solvarin::FileReadStatus::Empty:
    case Solvarin::FileReadStatus::TooLarge:
        fail("Scene must be 1 byte .. 1 MiB");
    default:
        fail("Cannot open spatial scene");
    }
    return parseScene(std::string(bytes.begin(), bytes.end()));
}

SceneSpec builtInScene()
{
    SceneSpec scene;
    BodySpec floor;
    floor.id = 1;
    floor.semanticClass = 1;
    floor.cellId = 1;
    // With a half height of 0.5 this puts the top of the floor at y = 0. The agent's underside
    // starts at 1.5 - 0.25 = 1.25, and resting on the floor its centre is at 0.25, the height of
    // the goal.
    floor.position[1] = -0.5f;
    floor.halfExtents[0] = 10.0f;
    floor.halfExtents[1] = 0.5f;
    floor.halfExtents[2] = 10.0f;
    floor.mass = 0.0f;
    floor.friction = 0.5f;
    BodySpec agent;
    agent.id = 2;
    agent.semanticClass = 2;
    agent.cellId = 1;
    agent.position[1] = 1.5f;
    agent.halfExtents[0] = agent.halfExtents[1] = agent.halfExtents[2] = 0.25f;
    agent.mass = 1.0f;
    agent.spawnJitter = 0.125f;
    agent.friction = 0.5f;
    // The list is not sorted here, so it has to be written in ascending id order for indexOf to
    // work.
    scene.bodies = {floor, agent};
    scene.gravity[1] = -9.81f;
    scene.goalPosition[0] = 2.0f;
    scene.goalPosition[1] = 0.25f;
    scene.agentId = 2;
    scene.goalRadius = 0.5f;
    scene.maxEpisodeSteps = 600;
    return scene;
}

} // namespace Solvarin::Spatial
