// `Authoring::spatialTask` on a World of 24 boxes and 4 cameras beside a bare loop that reads the same
// components and writes the same JSON (no eligibility walk, no reasons, no sorting).
#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Vector4.h"
#include "Runtime/SpatialTaskExport.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Components/Physics/Rigidbody.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace Solvarin;
using Json = nlohmann::json;

namespace {

// Times the spatial task export of a small scene against a hand-written loop that gathers similar
// fields into JSON. Both benchmarks construct their own ExportWorld before timing starts, so scene
// creation is not counted. The entity pointers stored here refer to entities made by the scene
// member, so they are to be used only while that object lives.
struct ExportWorld {
    Scene scene {"SpatialExportBench"};
    std::vector<Entity*> boxes;
    std::vector<Entity*> cameras;
    std::string agent;

    ExportWorld()
    {
        for (int i = 0; i < 24; ++i) {
            Entity* box = scene.createEntity("Box " + std::to_string(i));
            // Six boxes to a row, 2 units apart: box 13 is in column 1 of row 2 and stands at (2,
            // 0.5, 4).
            box->getTransform()->setLocalPosition({float(i % 6) * 2.0f, 0.5f, float(i / 6) * 2.0f});
            box->addComponent<PhysicsCollider>();
            // Boxes 0, 3, 6 and on to 21 get a Rigidbody, eight of the 24, so both the bodies with
            // one and those without are exercised.
            if (i % 3 == 0)
                box->addComponent<Rigidbody>();
            boxes.push_back(box);
        }
        // Box 0 is the agent. It has a Rigidbody, and it is the box that the bare loop numbers 1
        // and names as the goal's entity.
        agent = boxes.front()->getUUIDString();
        for (int i = 0; i < 4; ++i) {
            Entity* camera = scene.createEntity("Camera " + std::to_string(i));
            camera->addComponent<Camera>();
            // The position comes before lookAt, since the direction to the target depends on where
            // the camera stands.
            camera->getTransform()->setLocalPosition({float(i), 4.0f, -6.0f});
            camera->getTransform()->lookAt({0, 0, 0});
            cameras.push_back(camera);
        }
    }
};

Json bareVector(const Math::Vector3& v)
{
    return Json::array({double(v.x), double(v.y), double(v.z)});
}

void BM_SpatialTaskExport(benchmark::State& state)
{
    ExportWorld world;
    for (auto _ : state)
        benchmark::DoNotOptimize(Authoring::spatialTask(&world.scene, world.agent, 3, ""));
}
BENCHMARK(BM_SpatialTaskExport)->Unit(benchmark::kMicrosecond);

void BM_SpatialTaskBareLoop(benchmark::State& state)
{
    ExportWorld world;
    for (auto _ : state) {
        Json bodies = Json::array();
        Json uuids = Json::object();
        // Ids start at 1 and follow the order of world.boxes, which is why the goal's entity_id of
        // 1 means box 0.
        uint32_t id = 1;
        for (Entity* entity : world.boxes) {
            // Used below without a null test, as the constructor gives every box a collider. The
            // Rigidbody may be absent, and then the mass is 0 and the semantic class 1.
            const auto* collider = entity->getComponent<PhysicsCollider>();
            const auto* body = entity->getComponent<Rigidbody>();
            const Transform* t = entity->getTransform();
            // The fourth component of 1 makes the matrix apply its translation to the collider's
            // centre.
            const Math::Vector4 p = t->getWorldMatrix() * Math::Vector4(collider->getCenter(), 1.0f);
            const Math::Vector3 s = t->getScale();
            const Math::Vector3& size = collider->getSize();
            const float mass = body ? body->getMass() : 0.0f;
            bodies.push_back({{"id", id}, {"semantic_class", mass > 0 ? 2 : 1}, {"cell_id", 1},
                {"position", bareVector({p.x, p.y, p.z})},
                {"half_extents", bareVector({s.x * size.x / 2, s.y * size.y / 2, s.z * size.z / 2})},
                {"mass", double(mass)}, {"friction", double(collider->getFriction())}});
            // The id is advanced here, after the body above has used it, so a body and its uuid
            // entry share one number.
            uuids[std::to_string(id++)] = entity->getUUIDString();
        }
        Json cameras = Json::array();
        uint32_t cameraID = 1;
        for (Entity* entity : world.cameras) {
            const auto* camera = entity->getComponent<Camera>();
            const Math::Quaternion r = entity->getTransform()->getRotation();
            // Forward and up are the rotated -Z and +Y axes. The field of view is multiplied by
            // 180/pi, so 1.0472 radians becomes about 60 degrees.
            cameras.push_back({{"id", cameraID++}, {"name", entity->getName()}, {"entity_uuid", entity->getUUIDString()},
                {"width", 256}, {"height", 144}, {"channels", 15},
                {"position", bareVector(entity->getTransform()->getLocalPosition())},
                {"forward", bareVector(r * Math::Vector3(0, 0, -1))}, {"up", bareVector(r * Math::Vector3(0, 1, 0))},
                {"vertical_fov_degrees", double(camera->getFieldOfView() * 57.29578f)},
                {"near_m", double(camera->getNearClip())}, {"far_m", double(camera->getFarClip())}});
        }
        Json spec = {{"version", 1}, {"gravity", Json::array({0, -9.81, 0})}, {"max_episode_steps", 600},
            {"bodies", bodies}, {"cameras", cameras},
            {"goal", {{"entity_id", 1}, {"position", bareVector({2, 0.5f, 0})}, {"radius", 0.5}}},
            {"source", {{"kind", "world_physics_projection"}, {"scene_name", world.scene.getName()},
                           {"scene_uuid", world.scene.getUUID().toString()}, {"revision", 3}, {"entity_uuids", uuids},
                           {"omitted_cameras", Json::array()}}}};
        benchmark::DoNotOptimize(Json {{"ok", true}, {"spec", spec}, {"note", "x"}});
    }
}
BENCHMARK(BM_SpatialTaskBareLoop)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
