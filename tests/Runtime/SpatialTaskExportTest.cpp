/*
 * Exercises how a scene becomes a JSON task for a spatial simulation, how eligible entities are
 * catalogued, and how an authoring request is checked before a task is built. The tests fill a
 * SpatialTaskWorld, pass its scene to an Authoring function and compare the returned JSON, where
 * "ok" tells whether to read the result or its "errors". Bodies and cameras come out in UUID
 * order, so the hex ids picked in a test fix the body numbers and list positions it expects. Many
 * comparisons cover whole JSON values, so a reworded message or an extra member fails them.
 */
#include "Runtime/SpatialTaskExport.h"

#include "Core/Math/Quaternion.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Components/Physics/Rigidbody.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace Solvarin;
using Json = nlohmann::json;

namespace {

/// A small World: entities get the UUIDs asked for, so the sorted order is known.
class SpatialTaskWorld {
public:
    // The scene name shows up in results: the catalogue test expects it back as "scene_name".
    Scene scene {"Push"};

    // The integer goes through the same UUID(id) conversion as in uuidText, so a test can name one
    // entity by number both when creating it and when checking the output.
    Entity& make(uint64_t id, const std::string& name)
    {
        return *scene.createEntityWithUUIDState(UUID(id), name, true);
    }
    /// A unit box collider; with `mass`, also a dynamic rigid body.
    Entity& box(uint64_t id, const std::string& name, const Math::Vector3& at, std::optional<float> mass = std::nullopt)
    {
        // The collider keeps its default size, which the first test sees as half extents of 0.5.
        // Tests that need another size change it on the returned entity.
        Entity& entity = make(id, name);
        entity.getTransform()->setLocalPosition(at);
        entity.addComponent<PhysicsCollider>();
        // This asks whether a mass was passed, not whether it is nonzero. Without one there is no
        // Rigidbody at all, which is what makes the box static and lets a test add its own
        // Rigidbody later.
        if (mass)
            entity.addComponent<Rigidbody>()->setMass(*mass);
        return entity;
    }
    Entity& camera(uint64_t id, const std::string& name, float aspect)
    {
        Entity& entity = make(id, name);
        entity.addComponent<Camera>()->setAspectRatio(aspect);
        return entity;
    }
};

std::string uuidText(uint64_t id)
{
    return UUID(id).toString();
}

// Finds the first error by entity name, so names must be unique within a test. With no match it
// returns a null Json, which differs from any expected reason list and so fails the comparison
// instead of throwing.
Json reasonsOf(const Json& result, const std::string& entity)
{
    for (const Json& error : result.at("errors"))
        if (error.at("entity") == entity)
            return error.at("reasons");
    return Json();
}

TEST(SpatialTaskExport, APlainExportListsBodiesCamerasGoalAndSourceWithFloatVectors)
{
    SpatialTaskWorld world;
    // Wall is created before Crate but has the higher UUID, so body order in the result can't come
    // from creation order. The cameras below are reversed in the same way.
    world.box(0x30, "Wall", {0.1f, 0.5f, 0.0f});
    world.box(0x20, "Crate", {1.0f, 0.5f, 0.0f}, 2.0f);
    world.camera(0x50, "Wide", 16.0f / 9.0f);
    world.camera(0x40, "Tall", 0.5f);
    const Json result = Authoring::spatialTask(&world.scene, uuidText(0x20), 7, "");
    ASSERT_EQ(result.at("ok"), true) << result.dump();
    EXPECT_EQ(result.at("note"), "Collision geometry and perspective camera poses are exported for Spatial sensors.");
    const Json& spec = result.at("spec");
    EXPECT_EQ(spec.at("version"), 1);
    // Comparing the dumped text pins the number types too: a float -9.81 widened to double would
    // print extra digits, and floating-point zeros would print as 0.0.
    EXPECT_EQ(spec.at("gravity").dump(), "[0,-9.81,0]");
    EXPECT_EQ(spec.at("max_episode_steps"), 600);
    // Bodies in UUID order: the crate first; the static wall has mass 0 and class 1.
    ASSERT_EQ(spec.at("bodies").size(), 2u);
    // Body ids start at 1 and follow UUID order: Crate (0x20) is 1 and Wall (0x30) is 2. The
    // goal's entity_id and the keys of entity_uuids below use the same numbers.
    EXPECT_EQ(spec["bodies"][0].at("id"), 1);
    EXPECT_EQ(spec["bodies"][0].at("semantic_class"), 2);
    EXPECT_EQ(spec["bodies"][0].at("mass"), 2.0);
    EXPECT_EQ(spec["bodies"][1].at("semantic_class"), 1);
    EXPECT_EQ(spec["bodies"][1].at("mass"), 0.0);
    // Positions are floats widened to double, so the expected value is the double nearest nothing
    // but 0.1f itself, about 0.1000000015. Comparing with the literal 0.1 would fail.
    EXPECT_EQ(spec["bodies"][1].at("position")[0].get<double>(), static_cast<double>(0.1f));
    EXPECT_EQ(spec["bodies"][1].at("half_extents"), Json::array({0.5, 0.5, 0.5}));
    EXPECT_EQ(spec.at("goal").at("entity_id"), 1);
    // No marker was given, so the goal is placed relative to the agent: Crate at x = 1 gives a
    // goal at x = 3, with y and z unchanged.
    EXPECT_EQ(spec.at("goal").at("position"), Json::array({3.0, 0.5, 0.0}));
    EXPECT_EQ(spec.at("goal").at("radius"), 0.5);
    ASSERT_EQ(spec.at("cameras").size(), 2u);
    EXPECT_EQ(spec["cameras"][0].at("name"), "Tall");
    // The longer image side is 256 and the aspect ratio sets the other: 0.5 gives 256 * 0.5 = 128
    // wide, and 16/9 gives 256 / (16/9) = 144 high.
    EXPECT_EQ(spec["cameras"][0].at("width"), 128);
    EXPECT_EQ(spec["cameras"][0].at("height"), 256);
    EXPECT_EQ(spec["cameras"][1].at("width"), 256);
    EXPECT_EQ(spec["cameras"][1].at("height"), 144);
    EXPECT_EQ(spec["cameras"][1].at("channels"), 15);
    EXPECT_EQ(spec["cameras"][1].at("forward"), Json::array({0.0, 0.0, -1.0}));
    const Json& source = spec.at("source");
    EXPECT_EQ(source.at("kind"), "world_physics_projection");
    EXPECT_EQ(source.at("scene_uuid"), world.scene.getUUID().toString());
    EXPECT_EQ(source.at("revision"), 7);
    EXPECT_EQ(source.at("entity_uuids"), Json({{"1", uuidText(0x20)}, {"2", uuidText(0x30)}}));
    // These two members appear only when a marker is chosen; the goal marker test checks their
    // contents.
    EXPECT_FALSE(source.contains("goal_marker"));
    EXPECT_FALSE(source.contains("entity_names"));
    // Keys are written in byte order.
    const std::string text = result.dump();
    // The order comes from nlohmann::json keeping object keys sorted. An insertion-ordered JSON
    // type would make the output depend on the order in which the exporter fills the object.
    EXPECT_LT(text.find("\"bodies\""), text.find("\"cameras\""));
    EXPECT_LT(text.find("\"cameras\""), text.find("\"gravity\""));
}

TEST(SpatialTaskExport, EveryRefusedBodyIsListedWithAllItsReasonsAndTheMissingAgentLast)
{
    // One refused box: its name is the key for looking up the error, spoil makes it ineligible,
    // and reasons is the exact ordered list expected back.
    struct Case {
        const char* name;
        std::function<void(Entity&)> spoil;
        std::vector<std::string> reasons;
    };
    // The boxes are built without a mass, so the Rigidbody cases add the component themselves. The
    // size limits apply to half extents after scaling: Flat gives 0.01 / 2 = 0.005, below 0.01,
    // and Stretched gives 1 * 4000 / 2 = 2000, above 1000.
    const std::vector<Case> cases = {
        {"Ball", [](Entity& e) { e.getComponent<PhysicsCollider>()->setShapeType(PhysicsCollider::ShapeType::Sphere); },
            {"Spatial physics requires box colliders"}},
        {"Sensor",
            [](Entity& e) {
                // Two faults on one entity show that checking goes on after the first reason, and
                // that both land in a single entry.
                e.getComponent<PhysicsCollider>()->setTrigger(true);
                e.getComponent<PhysicsCollider>()->setRestitution(0.5f);
            },
            {"triggers are unsupported", "restitution is unsupported"}},
        {"Turned",
            [](Entity& e) {
                // A quarter turn leaves a unit cube filling the same space, yet it is refused: the
                // rotation itself is tested, not the resulting shape.
                e.getTransform()->setLocalRotation(Math::Quaternion::FromAxisAngle({0, 1, 0}, 1.5707964f));
            },
            {"rotated colliders are unsupported"}},
        {"Tilted", [](Entity& e) { e.getComponent<PhysicsCollider>()->setRotation({0.0f, 0.001f, 0.0f}); },
            {"rotated colliders are unsupported"}},
        {"Layered", [](Entity& e) { e.getComponent<PhysicsCollider>()->setCollisionMask(1); },
            {"custom collision layers/masks are unsupported"}},
        {"Lifted", [](Entity& e) { e.addComponent<Rigidbody>()->setType(RigidbodyType::Kinematic); },
            {"disabled/kinematic/gravity-free bodies are unsupported"}},
        {"Floating", [](Entity& e) { e.addComponent<Rigidbody>()->setUseGravity(false); },
            {"disabled/kinematic/gravity-free bodies are unsupported"}},
        {"Flat", [](Entity& e) { e.getComponent<PhysicsCollider>()->setSize({1.0f, 0.01f, 1.0f}); },
            {"box half extents must be 0.01–1000 metres"}},
        {"Stretched", [](Entity& e) { e.getTransform()->setLocalScale({4000.0f, 1.0f, 1.0f}); },
            {"box half extents must be 0.01–1000 metres"}},
    };
    SpatialTaskWorld world;
    // Ids rise with the case order, so Ball gets 0x100. That makes it the first error and also the
    // agent passed to the export below.
    uint64_t id = 0x100;
    for (const Case& c : cases)
        c.spoil(world.box(id++, c.name, {0, 0, 0}));
    // Accepted beside them: a thin box of size 0.02 and a rotation within 1e-5.
    world.box(id++, "Thin", {0, 0, 0})
        .getComponent<PhysicsCollider>()
        ->setSize({0.02f, 1.0f, 1.0f});
    // The thin box above sits exactly on the lower limit: half of 0.02f is 0.01f, which is
    // slightly less than the double 0.01, so the limit has to hold for float values.
    world.box(id++, "Nearly", {0, 0, 0}).getTransform()->setLocalRotation(Math::Quaternion(0.0f, 0.000009f, 0.0f, 1.0f));
    const Json result = Authoring::spatialTask(&world.scene, uuidText(0x100), 0, "");
    ASSERT_EQ(result.at("ok"), false);
    // One entry per case plus one for the agent. An entry for Thin or Nearly would raise the count
    // and fail here.
    ASSERT_EQ(result.at("errors").size(), cases.size() + 1) << result.dump(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reasonsOf(result, c.name), Json(c.reasons));
    }
    EXPECT_EQ(result["errors"][0].at("uuid"), uuidText(0x100));
    // Ball is the chosen agent but is a sphere without a Rigidbody, so it is reported twice: under
    // its own name and as "Agent" at the end.
    EXPECT_EQ(result["errors"].back(),
        Json({{"entity", "Agent"}, {"reasons", {"Select an enabled dynamic box with a Rigidbody in World before exporting"}}}));
}

// Runs once at the limit and once just above it. The agent counts as a box, so the loop adds count
// - 1 others, for example 255 beside the agent for 256.
TEST(SpatialTaskExport, TheBoxLimitCountsEveryActiveColliderBeforeTheirReasons)
{
    for (const size_t count : {size_t {256}, size_t {257}}) {
        SCOPED_TRACE(count);
        SpatialTaskWorld world;
        world.box(1, "Agent", {0, 0, 0}, 1.0f);
        Entity* last = nullptr;
        for (size_t i = 1; i < count; ++i)
            last = &world.box(100 + i, "Box", {float(i) * 2, 0, 0});
        // A defect on the last box shows which check comes first: at 257 only the limit error is
        // returned, while at 256 the trigger is reported.
        last->getComponent<PhysicsCollider>()->setTrigger(true);
        const Json result = Authoring::spatialTask(&world.scene, uuidText(1), 0, "");
        if (count == 257) {
            EXPECT_EQ(result, Authoring::spatialTaskError("World", "Spatial tasks support at most 256 physics boxes."));
            continue;
        }
        ASSERT_EQ(result.at("errors").size(), 1u);
        EXPECT_EQ(result["errors"][0].at("reasons"), Json::array({"triggers are unsupported"}));
        // With the trigger cleared the same 256 boxes are accepted, so the limit is inclusive.
        last->getComponent<PhysicsCollider>()->setTrigger(false);
        const Json accepted = Authoring::spatialTask(&world.scene, uuidText(1), 0, "");
        ASSERT_EQ(accepted.at("ok"), true);
        EXPECT_EQ(accepted.at("spec").at("bodies").size(), 256u);
    }
}

TEST(SpatialTaskExport, GoalMarkersAndCamerasAreCheckedInTheirOrder)
{
    SpatialTaskWorld world;
    world.box(0x10, "Crate", {0, 0.5f, 0}, 1.0f);
    world.box(0x11, "Pad", {5, 0.5f, 1});
    Entity& far = world.make(0x12, "Far");
    far.getTransform()->setLocalPosition({20000.0f, 0, 0});
    Entity& off = world.make(0x13, "Off");
    off.setActive(false);
    const std::string agent = uuidText(0x10);
    // The error is compared whole, so it must be the only one returned. The agent stays valid
    // throughout, leaving the marker as the sole cause in these three calls.
    EXPECT_EQ(Authoring::spatialTask(&world.scene, agent, 0, uuidText(0x13)),
        Authoring::spatialTaskError("Goal marker", "Choose an active entity in the current World."));
    EXPECT_EQ(Authoring::spatialTask(&world.scene, agent, 0, agent),
        Authoring::spatialTaskError("Goal marker", "Choose an entity other than the agent."));
    EXPECT_EQ(Authoring::spatialTask(&world.scene, agent, 0, uuidText(0x12)),
        Authoring::spatialTaskError("Goal marker", "The marker's world position is outside the supported range."));
    // A box marker is no body; its position is the goal.
    const Json marked = Authoring::spatialTask(&world.scene, agent, 0, uuidText(0x11));
    ASSERT_EQ(marked.at("ok"), true) << marked.dump();
    // Pad has a collider and would otherwise be exported, but choosing it as the marker removes it
    // from the bodies and leaves only Crate.
    EXPECT_EQ(marked["spec"]["bodies"].size(), 1u);
    EXPECT_EQ(marked["spec"]["goal"]["position"], Json::array({5.0, 0.5, 1.0}));
    EXPECT_EQ(marked["spec"]["source"]["goal_marker"], Json({{"entity_uuid", uuidText(0x11)}, {"name", "Pad"}}));
    EXPECT_EQ(marked["spec"]["source"]["entity_names"], Json({{"1", "Crate"}}));

    // Creates 17 valid cameras, one over the limit. Their ids run from 0x100 to 0x110, so Cam16 is
    // the last in UUID order and the one left out.
    for (uint64_t i = 0; i < 17; ++i)
        world.camera(0x100 + i, "Cam" + std::to_string(i), 1.0f);
    world.camera(0x200, "Ortho", 1.0f).getComponent<Camera>()->setProjectionType(Camera::ProjectionType::Orthographic);
    // Wide sorts before the other cameras and is refused for its lens. It takes none of the 16
    // places, otherwise Cam15 would be omitted as well.
    world.camera(0x0F, "Wide", 1.0f).getComponent<Camera>()->setFieldOfView(3.2f);
    const Json cams = Authoring::spatialTask(&world.scene, agent, 0, "");
    ASSERT_EQ(cams.at("ok"), true);
    EXPECT_EQ(cams["spec"]["cameras"].size(), 16u);
    // Omitted cameras are listed in UUID order and don't make the export fail. Ortho comes after
    // the limit is reached but still gets its projection reason, so that check precedes the count.
    EXPECT_EQ(cams["spec"]["source"]["omitted_cameras"],
        Json::array({{{"name", "Wide"}, {"uuid", uuidText(0x0F)},
                         {"reason", "Perspective lens or world pose is outside the sensor limits"}},
            {{"name", "Cam16"}, {"uuid", uuidText(0x110)}, {"reason", "Task supports at most 16 cameras"}},
            {{"name", "Ortho"}, {"uuid", uuidText(0x200)}, {"reason", "Only perspective cameras are supported"}}}));
    // A null scene yields a plain string in "errors" here, unlike the "World" error that the
    // catalogue and authoring calls return.
    EXPECT_EQ(Authoring::spatialTask(nullptr, agent, 0, ""), Json({{"ok", false}, {"errors", {"No active world"}}}));
}

// Each entity differs from an eligible one in one respect, so its place in the four lists shows
// what a list requires. One entity may appear in several: Crate is agent, marker and obstacle.
TEST(SpatialTaskExport, TheCatalogueClassifiesEligibleEntitiesInSceneOrder)
{
    SpatialTaskWorld world;
    world.box(0x30, "Crate", {0, 0, 0}, 1.0f);
    world.box(0x31, "Floaty", {0, 0, 0}, 1.0f).getComponent<Rigidbody>()->setUseGravity(false);
    world.box(0x32, "Zone", {0, 0, 0}).getComponent<PhysicsCollider>()->setTrigger(true);
    world.camera(0x33, "Cam", 1.0f);
    Entity& parent = world.make(0x34, "Hidden");
    Entity& child = world.box(0x35, "Child", {0, 0, 0});
    child.getTransform()->setParent(parent.getTransform(), false);
    // Only the parent is switched off. Child is missing from the result because activity is judged
    // through the hierarchy, not by the entity's own flag.
    parent.setActive(false);
    world.make(0x36, "Helper").setEditorOnly(true);
    const Json catalogue = Authoring::spatialTaskCatalog(&world.scene, 9);
    const auto entry = [](uint64_t id, const char* name) { return Json({{"uuid", uuidText(id)}, {"name", name}}); };
    // Floaty is no agent without gravity but remains an obstacle. Zone, a trigger, is offered only
    // as a marker. Hidden, Child and the editor-only Helper appear nowhere.
    EXPECT_EQ(catalogue, Json({{"ok", true}, {"scene_uuid", world.scene.getUUID().toString()}, {"scene_name", "Push"},
                             {"revision", 9}, {"agents", {entry(0x30, "Crate")}},
                             {"markers", {entry(0x30, "Crate"), entry(0x31, "Floaty"), entry(0x32, "Zone"), entry(0x33, "Cam")}},
                             {"obstacles", {entry(0x30, "Crate"), entry(0x31, "Floaty")}}, {"cameras", {entry(0x33, "Cam")}}}));
    EXPECT_EQ(Authoring::spatialTaskCatalog(nullptr, 0),
        Authoring::spatialTaskError("World", "Open a scene and stop Play before creating a task."));
}

TEST(SpatialTaskExport, AuthoringChecksInOrderAndFillsTheChosenLimits)
{
    SpatialTaskWorld world;
    world.box(0x10, "Crate", {0, 0.5f, 0}, 1.0f);
    world.box(0x11, "Wall", {3, 0.5f, 0});
    world.box(0x12, "Post", {-3, 0.5f, 0});
    world.make(0x13, "Marker").getTransform()->setLocalPosition({2, 0, 0});
    const std::string crate = uuidText(0x10), wall = uuidText(0x11), post = uuidText(0x12), marker = uuidText(0x13);
    // A valid request. The helpers below copy it and alter the copy, so a refusal can be traced to
    // the changed members.
    const Json base = {{"agent", crate}, {"marker", marker}, {"radius", 0.5}, {"steps", 600}, {"avoid", Json::array()}};
    const auto with = [&](const char* key, const Json& value) {
        Json request = base;
        request[key] = value;
        return request;
    };
    // Members of more replace those already in the request. It is taken by value, so base stays
    // intact.
    const auto merged = [](Json request, const Json& more) {
        request.update(more);
        return request;
    };
    const auto without = [&](const char* key) {
        Json request = base;
        request.erase(key);
        return request;
    };
    const Json task = Authoring::spatialTaskError("Task", "Task needs an agent, goal marker, goal radius, tick limit and avoid list.");
    const Json radius = Authoring::spatialTaskError("Goal radius", "Enter a radius from 0.01 to 1000 metres.");
    const Json limit = Authoring::spatialTaskError("Episode limit", "Enter a whole number from 1 to 1,000,000 ticks.");
    const Json changed = Authoring::spatialTaskError("World", "World changed. Refresh the entity list and review your choices.");
    const Json distinct = Authoring::spatialTaskError("Avoid contact", "Choose up to 255 distinct box bodies.");
    const Json included = Authoring::spatialTaskError("Avoid contact", "Choose box bodies included in the task, other than the agent.");
    // 256 entries exceed the limit of 255 and hit the count error, although they are duplicates
    // too. The 255-entry list below passes the count and reaches the duplicate check.
    Json many = Json::array();
    for (int i = 0; i < 256; ++i)
        many.push_back(wall);
    Json most = Json::array();
    for (int i = 0; i < 255; ++i)
        most.push_back(wall);
    const std::string sceneUUID = world.scene.getUUID().toString();
    // Pairs of request and expected error. Some break two rules to fix the order of checks: a
    // missing "steps" wins over a radius of 5000, and a foreign scene_uuid wins over all the
    // missing task members. The whole number of steps must be a JSON integer, so 600.0 is refused.
    const std::vector<std::pair<Json, Json>> refused = {
        {Json::array(), task},
        {with("radius", 0.0099), radius},
        {with("radius", 1000.5), radius},
        {with("radius", "0.5"), radius},
        {with("steps", 600.0), limit},
        {with("steps", 0), limit},
        {with("steps", 1000001), limit},
        {with("steps", -5), limit},
        {merged(without("steps"), {{"radius", 5000}}), task},
        {with("marker", ""), Authoring::spatialTaskError("Goal marker", "Choose an active goal marker.")},
        {with("agent", 7), task},
        {without("avoid"), task},
        {with("avoid", "Wall"), distinct},
        {with("avoid", many), distinct},
        {with("avoid", most), Authoring::spatialTaskError("Avoid contact", "Choose each body only once.")},
        {with("avoid", Json::array({wall, wall})), Authoring::spatialTaskError("Avoid contact", "Choose each body only once.")},
        {with("avoid", Json::array({crate})), included},
        {with("avoid", Json::array({marker})), included},
        {with("avoid", Json::array({7})), task},
        {with("scene_uuid", "0000000000000001"), changed},
        {with("revision", 4), changed},
        {Json({{"revision", 3}, {"scene_uuid", "0000000000000001"}}), changed},
    };
    for (const auto& [request, expected] : refused) {
        SCOPED_TRACE(request.dump());
        // The last argument is the current revision, so the request with revision 4 is out of date
        // while 3 matches.
        EXPECT_EQ(Authoring::authorSpatialTask(&world.scene, request, 3), expected);
    }
    // The world check runs only for members present; 3.0 equals 3 as JSON numbers.
    EXPECT_EQ(Authoring::authorSpatialTask(&world.scene, merged(base, {{"revision", 3.0}, {"scene_uuid", sceneUUID}}), 3)
                  .at("ok"),
        true);
    struct Accepted {
        Json radius;
        Json steps;
        Json avoid;
        Json forbidden;
    };
    // The rows cover both ends of the radius and step ranges. Body ids follow UUID order, Crate 1,
    // Wall 2 and Post 3, so avoiding Post then Wall gives the sorted list 2, 3.
    const std::vector<Accepted> accepted = {
        {0.01, 600, Json::array(), Json::array()},
        {1000, 1000000, Json::array({post, wall}), Json::array({2, 3})},
        {1, 1, Json::array({wall}), Json::array({2})},
    };
    for (const auto& a : accepted) {
        SCOPED_TRACE(a.radius.dump() + " " + a.steps.dump());
        Json request = base;
        request["radius"] = a.radius;
        request["steps"] = a.steps;
        request["avoid"] = a.avoid;
        const Json result = Authoring::authorSpatialTask(&world.scene, request, 3);
        ASSERT_EQ(result.at("ok"), true) << result.dump();
        const Json& spec = result.at("spec");
        // Authored tasks carry version 3, while the direct export in the first test carries
        // version 1.
        EXPECT_EQ(spec.at("version"), 3);
        EXPECT_EQ(spec.at("forbidden_contacts"), a.forbidden);
        // JSON numbers 1 and 1.0 compare equal, so the dumped text is compared to make sure that
        // the integer or floating form of the request is kept.
        EXPECT_EQ(spec.at("max_episode_steps").dump(), a.steps.dump());
        EXPECT_EQ(spec.at("goal").at("radius").dump(), a.radius.dump());
        EXPECT_EQ(spec.at("source").at("revision"), 3);
    }
    // The request itself is valid, so the missing scene alone causes this error.
    EXPECT_EQ(Authoring::authorSpatialTask(nullptr, base, 0),
        Authoring::spatialTaskError("World", "Open a scene and stop Play before creating a task."));
}

} // namespace
