/*
 * Projects a scene's active entities into a JSON task: box bodies, perspective cameras, an agent
 * and a goal. A catalogue call lists candidate entities by role, and an authoring call checks a
 * request, runs the export with a goal marker and then overwrites some of the defaults in the
 * result. The export numbers bodies in UUID order and stores the id-to-UUID map under "source";
 * the authoring call reads that map to turn chosen UUIDs back into ids. Refusals come back as JSON
 * with "ok" false, while an unsuitable camera is only listed as omitted.
 */
#include "Runtime/SpatialTaskExport.h"

#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector4.h"
#include "Physics/RigidbodyType.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Components/Physics/Rigidbody.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace Solvarin::Authoring {

using Json = nlohmann::json;

namespace {

// Exceeding this refuses the whole task, whereas cameras past their own cap are merely left out
// and reported.
constexpr size_t kTaskExportMaxBodies = 256;
constexpr size_t kTaskExportMaxCameras = 16;
constexpr const char* kTaskExportNote = "Collision geometry and perspective camera poses are exported for Spatial sensors.";
constexpr const char* kTaskExportNoScene = "Open a scene and stop Play before creating a task.";

bool taskExportEligible(const Entity& entity)
{
    return !entity.isEditorOnly() && !entity.isTransient() && entity.isActiveInHierarchy();
}

// Null for a disabled collider as well as a missing one, so callers treat both as no collider.
PhysicsCollider* taskExportCollider(const Entity& entity)
{
    auto* collider = entity.getComponent<PhysicsCollider>();
    return collider && collider->isEnabled() ? collider : nullptr;
}

Camera* taskExportCamera(const Entity& entity)
{
    auto* camera = entity.getComponent<Camera>();
    return camera && camera->isEnabled() && !camera->isEditorCamera() ? camera : nullptr;
}

// Perspective divide with a guard: when w is within 1e-8 of zero the components are returned
// undivided rather than blown up to infinity. For example (2, 4, 6, 2) gives (1, 2, 3).
Math::Vector3 taskExportDivided(const Math::Vector4& p)
{
    if (std::fabs(p.w) > 1e-8f)
        return {p.x / p.w, p.y / p.w, p.z / p.w};
    return {p.x, p.y, p.z};
}

/// The parent's world matrix applied to the local position; the local position for a root.
Math::Vector3 taskExportWorldPosition(const Entity& entity)
{
    const Transform* transform = entity.getTransform();
    if (!transform)
        return Math::Vector3::Zero;
    const Entity* parent = entity.getParent();
    if (!parent || !parent->getTransform())
        return transform->getLocalPosition();
    return taskExportDivided(parent->getTransform()->getWorldMatrix() * Math::Vector4(transform->getLocalPosition(), 1.0f));
}

Math::Quaternion taskExportWorldRotation(const Entity& entity)
{
    return entity.getTransform() ? entity.getTransform()->getRotation() : Math::Quaternion::Identity;
}

// True when every component lies in [-limit, limit]. A NaN component fails its comparison, so the
// result is false for it too.
bool taskExportWithin(const Math::Vector3& v, float limit)
{
    return std::fabs(v.x) <= limit && std::fabs(v.y) <= limit && std::fabs(v.z) <= limit;
}

// Compares UUID texts, which makes exported ids independent of the order in which the scene holds
// its entities.
bool taskExportByUUID(const Entity* a, const Entity* b)
{
    return a->getUUIDString() < b->getUUIDString();
}

Json taskExportEntry(const Entity& entity)
{
    return {{"uuid", entity.getUUIDString()}, {"name", entity.getName()}};
}

/// The nearest integer, halves away from zero, at least 1.
uint32_t taskExportPixels(double value)
{
    const double rounded = std::round(value);
    // The finite test is needed for NaN and infinity, which pass the first comparison; casting
    // them to an integer would be undefined.
    return rounded < 1.0 || !std::isfinite(rounded) ? 1u : static_cast<uint32_t>(rounded);
}

} // namespace

Json vector(const Math::Vector3& value)
{
    return Json::array({static_cast<double>(value.x), static_cast<double>(value.y), static_cast<double>(value.z)});
}

Json spatialTaskError(const std::string& label, const std::string& text)
{
    return {{"ok", false}, {"errors", Json::array({{{"entity", label}, {"reasons", Json::array({text})}}})}};
}

// Collects bodies, cameras and the marker in one pass, validates each body, then builds the camera
// list and the final spec. Marker and body-count problems return at once; body refusals
// accumulate, so one call reports them together.
Json spatialTask(Scene* scene, const std::string& agent, uint64_t revision, const std::string& goalMarker)
{
    if (!scene)
        return {{"ok", false}, {"errors", Json::array({"No active world"})}};

    std::vector<const Entity*> bodies;
    std::vector<const Entity*> cameras;
    const Entity* marker = nullptr;
    for (const auto& owned : scene->getEntities()) {
        const Entity* entity = owned.get();
        if (!entity || !taskExportEligible(*entity))
            continue;
        // The marker is kept out of the bodies even if it has a collider, so it gets no body id
        // and does not count towards the cap. It can still be exported as a camera.
        if (!goalMarker.empty() && entity->getUUIDString() == goalMarker)
            marker = entity;
        else if (taskExportCollider(*entity))
            bodies.push_back(entity);
        if (taskExportCamera(*entity))
            cameras.push_back(entity);
    }
    if (!goalMarker.empty() && !marker)
        return spatialTaskError("Goal marker", "Choose an active entity in the current World.");
    // Tested separately because a marker never becomes a body: without this the user would only be
    // told that the agent is missing.
    if (marker && goalMarker == agent)
        return spatialTaskError("Goal marker", "Choose an entity other than the agent.");
    if (bodies.size() > kTaskExportMaxBodies)
        return spatialTaskError("World", "Spatial tasks support at most 256 physics boxes.");
    // Ids are handed out in this order, so an unchanged set of accepted bodies gets the same ids
    // on each export.
    std::sort(bodies.begin(), bodies.end(), taskExportByUUID);

    Json errors = Json::array();
    Json bodyList = Json::array();
    Json entityUUIDs = Json::object();
    Json entityNames = Json::object();
    std::optional<uint32_t> agentID;
    Math::Vector3 agentCentre;
    uint32_t nextID = 1;
    for (const Entity* entity : bodies) {
        // The dereference relies on the collection pass having admitted only entities with an
        // enabled collider.
        const PhysicsCollider& collider = *taskExportCollider(*entity);
        const Transform* transform = entity->getTransform();
        const Rigidbody* body = entity->getComponent<Rigidbody>();
        const Math::Quaternion rotation = taskExportWorldRotation(*entity);
        const Math::Vector3 scale = transform ? transform->getScale() : Math::Vector3::One;
        const Math::Vector3& size = collider.getSize();
        // Absolute values keep mirrored scales valid: scale -2 with size 3 gives a half extent of
        // 3.
        const Math::Vector3 half {std::fabs(scale.x * size.x) / 2.0f, std::fabs(scale.y * size.y) / 2.0f,
            std::fabs(scale.z * size.z) / 2.0f};
        Json reasons = Json::array();
        if (collider.getShapeType() != PhysicsCollider::ShapeType::Box)
            reasons.push_back("Spatial physics requires box colliders");
        if (collider.isTrigger())
            reasons.push_back("triggers are unsupported");
        // Two rotations are tested: the collider's own by squared length, and the entity's by its
        // quaternion's x, y and z. Leaving w out accepts both w = 1 and w = -1, which stand for
        // the same unrotated pose.
        const Math::Vector3& own = collider.getRotation();
        if (own.x * own.x + own.y * own.y + own.z * own.z > 1e-8f || std::fabs(rotation.x) > 1e-5f
            || std::fabs(rotation.y) > 1e-5f || std::fabs(rotation.z) > 1e-5f)
            reasons.push_back("rotated colliders are unsupported");
        if (collider.getCollisionLayer() != 0 || collider.getCollisionMask() != 0xFFFFFFFFu)
            reasons.push_back("custom collision layers/masks are unsupported");
        if (std::fabs(collider.getRestitution()) > 1e-6f)
            reasons.push_back("restitution is unsupported");
        // A collider without a Rigidbody passes here and is exported with mass 0.
        if (body && (!body->isEnabled() || body->getType() == RigidbodyType::Kinematic || !body->getUseGravity()))
            reasons.push_back("disabled/kinematic/gravity-free bodies are unsupported");
        // Both bounds are inclusive, and NaN fails them, so a broken size is refused as well.
        const auto extentOK = [](float h) { return h >= 0.01f && h <= 1000.0f; };
        if (!extentOK(half.x) || !extentOK(half.y) || !extentOK(half.z))
            reasons.push_back("box half extents must be 0.01–1000 metres");
        // A refused body takes no id, but the loop goes on so that the remaining bodies are
        // checked too.
        if (!reasons.empty()) {
            errors.push_back({{"entity", entity->getName()}, {"uuid", entity->getUUIDString()}, {"reasons", reasons}});
            continue;
        }
        // The collider's centre is an offset local to the entity, so it goes through the entity's
        // full world matrix; without a transform it is used as it stands.
        const Math::Vector3 centre = transform
            ? taskExportDivided(transform->getWorldMatrix() * Math::Vector4(collider.getCenter(), 1.0f))
            : collider.getCenter();
        // Mass above zero is what marks a moving body: it selects semantic class 2 and is required
        // of the agent. Everything but a dynamic Rigidbody gets 0.
        const float mass = body && body->getType() == RigidbodyType::Dynamic ? body->getMass() : 0.0f;
        const uint32_t id = nextID++;
        bodyList.push_back({{"id", id}, {"semantic_class", mass > 0.0f ? 2 : 1}, {"cell_id", 1},
            {"position", vector(centre)}, {"half_extents", vector(half)}, {"mass", static_cast<double>(mass)},
            {"friction", static_cast<double>(collider.getFriction())}});
        // JSON object keys are text, so id 7 is stored as "7"; authorSpatialTask parses it back
        // into a number.
        const std::string key = std::to_string(id);
        entityUUIDs[key] = entity->getUUIDString();
        if (marker)
            entityNames[key] = entity->getName();
        if (entity->getUUIDString() == agent && mass > 0.0f) {
            agentID = id;
            agentCentre = centre;
        }
    }
    // Also reached when the chosen agent was itself refused above, in which case the error list
    // holds both its own reasons and this entry.
    if (!agentID)
        errors.push_back(
            {{"entity", "Agent"}, {"reasons", Json::array({"Select an enabled dynamic box with a Rigidbody in World before exporting"})}});
    // Past this point agentID and agentCentre are set, which the goal and the spec below depend
    // on.
    if (!errors.empty())
        return {{"ok", false}, {"errors", errors}};

    std::sort(cameras.begin(), cameras.end(), taskExportByUUID);
    Json cameraList = Json::array();
    Json omitted = Json::array();
    constexpr float kDegree = static_cast<float>(3.14159265358979323846 / 180.0);
    for (const Entity* entity : cameras) {
        const Camera& camera = *taskExportCamera(*entity);
        const Math::Quaternion rotation = taskExportWorldRotation(*entity);
        const Math::Vector3 position = taskExportWorldPosition(*entity);
        const Math::Vector3 forward = rotation * Math::Vector3(0.0f, 0.0f, -1.0f);
        const Math::Vector3 up = rotation * Math::Vector3(0.0f, 1.0f, 0.0f);
        // Dividing by radians per degree turns radians into degrees: about 1.0472 becomes 60.
        const float fov = camera.getFieldOfView() / kDegree;
        const float nearClip = camera.getNearClip();
        const float farClip = camera.getFarClip();
        const float aspect = camera.getAspectRatio();
        // The first matching reason wins. The cap counts accepted cameras only, so an orthographic
        // or out-of-range camera does not use up one of the 16 places.
        const char* reason = nullptr;
        if (camera.getProjectionType() != Camera::ProjectionType::Perspective)
            reason = "Only perspective cameras are supported";
        else if (cameraList.size() >= kTaskExportMaxCameras)
            reason = "Task supports at most 16 cameras";
        else if (!(fov >= 1.0f && fov <= 175.0f) || !(nearClip >= 0.001f) || !(farClip > nearClip && farClip <= 10000.0f)
            || !(aspect > 0.0f && std::isfinite(aspect)) || !taskExportWithin(position, 10000.0f)
            || !taskExportWithin(forward, 10000.0f) || !taskExportWithin(up, 10000.0f))
            reason = "Perspective lens or world pose is outside the sensor limits";
        // An omitted camera does not fail the task; it is reported under "source" with its reason.
        if (reason) {
            omitted.push_back({{"name", entity->getName()}, {"uuid", entity->getUUIDString()}, {"reason", reason}});
            continue;
        }
        // The longer side is 256 pixels and the other follows the aspect ratio: aspect 2 gives 256
        // by 128, aspect 0.5 gives 128 by 256. Extreme ratios still get at least one pixel.
        const double a = static_cast<double>(aspect);
        cameraList.push_back({{"id", static_cast<uint32_t>(cameraList.size() + 1)}, {"name", entity->getName()},
            {"entity_uuid", entity->getUUIDString()}, {"width", taskExportPixels(256.0 * std::min(a, 1.0))},
            {"height", taskExportPixels(256.0 / std::max(a, 1.0))}, {"channels", 15u}, {"position", vector(position)},
            {"forward", vector(forward)}, {"up", vector(up)}, {"vertical_fov_degrees", static_cast<double>(fov)},
            {"near_m", static_cast<double>(nearClip)}, {"far_m", static_cast<double>(farClip)}});
    }

    // Default goal, two units along +X from the agent's centre; a marker replaces it below.
    Math::Vector3 goal {agentCentre.x + 2.0f, agentCentre.y, agentCentre.z};
    Json source = {{"kind", "world_physics_projection"}, {"scene_name", scene->getName()},
        {"scene_uuid", scene->getUUID().toString()}, {"revision", revision}, {"entity_uuids", entityUUIDs},
        {"omitted_cameras", omitted}};
    if (marker) {
        const Math::Vector3 place = taskExportWorldPosition(*marker);
        if (!taskExportWithin(place, 10000.0f))
            return spatialTaskError("Goal marker", "The marker's world position is outside the supported range.");
        goal = place;
        source["goal_marker"] = {{"entity_uuid", goalMarker}, {"name", marker->getName()}};
        source["entity_names"] = entityNames;
    }
    // Version, step limit and goal radius are the plain export's defaults, which authorSpatialTask
    // overwrites by these same keys.
    Json spec = {{"version", 1}, {"gravity", Json::array({0, -9.81, 0})}, {"max_episode_steps", 600},
        {"bodies", bodyList}, {"cameras", cameraList},
        {"goal", {{"entity_id", *agentID}, {"position", vector(goal)}, {"radius", 0.5}}}, {"source", source}};
    return {{"ok", true}, {"spec", spec}, {"note", kTaskExportNote}};
}

// Every eligible entity is a possible marker, and agents are a subset of obstacles. Only some of
// the export's rules are applied: rotation, size, layers and restitution are not looked at, so a
// listed body may still be refused by spatialTask.
Json spatialTaskCatalog(Scene* scene, uint64_t revision)
{
    if (!scene)
        return spatialTaskError("World", kTaskExportNoScene);
    Json agents = Json::array(), markers = Json::array(), obstacles = Json::array(), cameras = Json::array();
    for (const auto& owned : scene->getEntities()) {
        const Entity* entity = owned.get();
        if (!entity || !taskExportEligible(*entity))
            continue;
        const Json entry = taskExportEntry(*entity);
        markers.push_back(entry);
        if (const Camera* camera = taskExportCamera(*entity);
            camera && camera->getProjectionType() == Camera::ProjectionType::Perspective)
            cameras.push_back(entry);
        const PhysicsCollider* collider = taskExportCollider(*entity);
        if (collider && collider->getShapeType() == PhysicsCollider::ShapeType::Box && !collider->isTrigger()) {
            obstacles.push_back(entry);
            const Rigidbody* body = entity->getComponent<Rigidbody>();
            if (body && body->isEnabled() && body->getType() == RigidbodyType::Dynamic && body->getUseGravity())
                agents.push_back(entry);
        }
    }
    return {{"ok", true}, {"scene_uuid", scene->getUUID().toString()}, {"scene_name", scene->getName()},
        {"revision", revision}, {"agents", agents}, {"markers", markers}, {"obstacles", obstacles},
        {"cameras", cameras}};
}

Json authorSpatialTask(Scene* scene, const Json& request, uint64_t revision)
{
    if (!scene)
        return spatialTaskError("World", kTaskExportNoScene);
    try {
        // Thrown so that a non-object request ends in the same catch, and the same message, as a
        // missing or mistyped member.
        if (!request.is_object())
            throw Json::type_error::create(302, "request is not an object", nullptr);
        // Both members are optional and checked only when present. The comparison is between JSON
        // values, so a revision sent as the text "5" does not match the number 5.
        const auto uuid = request.find("scene_uuid");
        const auto given = request.find("revision");
        if ((uuid != request.end() && *uuid != Json(scene->getUUID().toString()))
            || (given != request.end() && *given != Json(revision)))
            return spatialTaskError("World", "World changed. Refresh the entity list and review your choices.");
        const std::string agent = request.at("agent").get<std::string>();
        const std::string marker = request.at("marker").get<std::string>();
        // An empty marker would make spatialTask produce a plain export with the default goal, so
        // it is refused first.
        if (marker.empty())
            return spatialTaskError("Goal marker", "Choose an active goal marker.");
        const Json& radius = request.at("radius");
        const Json& steps = request.at("steps");
        if (!radius.is_number() || !(radius.get<double>() >= 0.01 && radius.get<double>() <= 1000.0))
            return spatialTaskError("Goal radius", "Enter a radius from 0.01 to 1000 metres.");
        // Unsigned and signed values are read in their own type, so a huge unsigned number cannot
        // wrap into range. A float such as 600.0 is refused, though it is whole.
        const bool stepsOK = steps.is_number_unsigned()
            ? steps.get<uint64_t>() >= 1 && steps.get<uint64_t>() <= 1000000
            : steps.is_number_integer() && steps.get<int64_t>() >= 1 && steps.get<int64_t>() <= 1000000;
        if (!stepsOK)
            return spatialTaskError("Episode limit", "Enter a whole number from 1 to 1,000,000 ticks.");
        const Json& avoid = request.at("avoid");
        // 255 is the cap of 256 bodies less the agent.
        if (!avoid.is_array() || avoid.size() > 255)
            return spatialTaskError("Avoid contact", "Choose up to 255 distinct box bodies.");
        Json task = spatialTask(scene, agent, revision, marker);
        if (!task.at("ok").get<bool>())
            return task;
        // References into the task, so the edits below change the object that is returned.
        Json& spec = task.at("spec");
        const Json& entityUUIDs = spec.at("source").at("entity_uuids");
        std::vector<uint32_t> ids;
        for (const Json& element : avoid) {
            const std::string body = element.get<std::string>();
            std::optional<uint32_t> found;
            // The agent is never looked up, so naming it fails like an unknown UUID. The marker
            // fails too, having no entry in the map.
            if (body != agent)
                for (const auto& [key, value] : entityUUIDs.items())
                    if (value.get<std::string>() == body) {
                        // The keys were written by std::to_string, so stoul can parse them; its
                        // exceptions would not be caught by the JSON handler below.
                        found = static_cast<uint32_t>(std::stoul(key));
                        break;
                    }
            if (!found)
                return spatialTaskError(
                    "Avoid contact", "Choose box bodies included in the task, other than the agent.");
            ids.push_back(*found);
        }
        // Sorting brings duplicates together for adjacent_find: 3, 1, 3 becomes 1, 3, 3 and is
        // refused. It also makes the output independent of the request's order.
        std::sort(ids.begin(), ids.end());
        if (std::adjacent_find(ids.begin(), ids.end()) != ids.end())
            return spatialTaskError("Avoid contact", "Choose each body only once.");
        spec["version"] = 3;
        spec["forbidden_contacts"] = ids;
        spec["max_episode_steps"] = steps;
        spec["goal"]["radius"] = radius;
        return task;
    } catch (const Json::exception&) {
        return spatialTaskError("Task", "Task needs an agent, goal marker, goal radius, tick limit and avoid list.");
    }
}

} // namespace Solvarin::Authoring
