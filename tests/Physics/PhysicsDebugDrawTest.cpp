#include "Core/DebugDraw.h"
#include "Core/Math/Vector4.h"
#include "Physics/PhysicsWorld.h"
#include "Scene/Components/PhysicsCollider.h"
#include "Scene/Components/Rigidbody.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Solvarin;

namespace {

/// Keeps the colour of every line and triangle it is asked to draw.
class RecordingDraw final : public DebugDraw {
public:
    std::vector<Math::Vector4> lines;
    std::vector<Math::Vector4> triangles;
    std::vector<std::pair<Math::Vector3, Math::Vector3>> segments;

    void drawLine(const Math::Vector3& from, const Math::Vector3& to, const Math::Vector4& color) override
    {
        lines.push_back(color);
        segments.push_back({from, to});
    }
    void drawTriangle(const Math::Vector3&, const Math::Vector3&, const Math::Vector3&, const Math::Vector4& color) override
    {
        triangles.push_back(color);
    }
};

const Math::Vector4 kSelected {0.2f, 1.0f, 0.45f, 1.0f};
const Math::Vector4 kTrigger {1.0f, 0.45f, 0.12f, 1.0f};
const Math::Vector4 kDynamic {0.15f, 0.8f, 1.0f, 1.0f};
const Math::Vector4 kStatic {0.65f, 0.7f, 0.75f, 1.0f};

Entity* collider(Scene& scene, PhysicsCollider::ShapeType shape, bool dynamic)
{
    Entity* e = scene.createEntity("C");
    e->addComponent<PhysicsCollider>()->setShapeType(shape);
    if (dynamic)
        e->addComponent<Rigidbody>();
    return e;
}

} // namespace

TEST(PhysicsDebugDraw, ColoursFollowSelectionTriggerAndMotion)
{
    Scene scene("Draw");
    PhysicsWorld& world = *scene.getPhysicsWorld();
    Entity* box = collider(scene, PhysicsCollider::ShapeType::Box, false);
    Entity* trigger = collider(scene, PhysicsCollider::ShapeType::Box, true);
    trigger->getComponent<PhysicsCollider>()->setTrigger(true);
    Entity* dynamic = collider(scene, PhysicsCollider::ShapeType::Box, true);
    world.flushPending();

    RecordingDraw off;
    world.debugDraw(&off, {});
    EXPECT_TRUE(off.lines.empty());

    struct Case {
        Entity* entity;
        Math::Vector4 color;
    };
    world.debugDrawEnabled = true;
    for (const Case& c : {Case {box, kStatic}, Case {trigger, kTrigger}, Case {dynamic, kDynamic}}) {
        RecordingDraw draw;
        world.drawColliderDebug(&draw, c.entity, world.findBody(c.entity->getUUID())->type, false);
        ASSERT_EQ(draw.lines.size(), 12u);
        EXPECT_EQ(draw.lines[0], c.color);
    }
    RecordingDraw all;
    world.debugDraw(&all, {trigger});
    // Three boxes; the selected one adds its three axes.
    EXPECT_EQ(all.lines.size(), 3u * 12u + 3u);
    EXPECT_EQ(std::count(all.lines.begin(), all.lines.end(), kSelected), 12);
}

TEST(PhysicsDebugDraw, SelectedCollidersWithoutBodiesAreDrawnInflated)
{
    Scene scene("Draw");
    PhysicsWorld& world = *scene.getPhysicsWorld();
    Entity* e = collider(scene, PhysicsCollider::ShapeType::Box, false);
    e->getTransform()->setLocalScale({2, 1, 1});
    e->getComponent<PhysicsCollider>()->setEnabled(false);
    world.flushPending();
    ASSERT_EQ(world.findBody(e->getUUID()), nullptr);
    RecordingDraw draw;
    world.debugDraw(&draw, {e});
    ASSERT_EQ(draw.lines.size(), 15u);
    EXPECT_EQ(draw.lines[0], kSelected);
    float maxX = 0.0f;
    for (size_t i = 0; i < 12; ++i)
        maxX = std::max({maxX, draw.segments[i].first.x, draw.segments[i].second.x});
    EXPECT_FLOAT_EQ(maxX, 1.0f * 1.015f);
    // Axis lines of length 0.25 x the largest scale.
    EXPECT_FLOAT_EQ(draw.segments[12].second.x - draw.segments[12].first.x, 0.5f);
}

TEST(PhysicsDebugDraw, ShapesUseTheirSegmentsAndTheRampItsArrow)
{
    Scene scene("Draw");
    PhysicsWorld& world = *scene.getPhysicsWorld();
    struct Case {
        PhysicsCollider::ShapeType shape;
        bool selected;
        size_t lines;
        bool triangles;
    };
    const Case cases[] = {
        {PhysicsCollider::ShapeType::Sphere, false, 3u * 16u, false},
        {PhysicsCollider::ShapeType::Sphere, true, 3u * 24u + 3u, false},
        {PhysicsCollider::ShapeType::Ramp, false, 9u, false},
        {PhysicsCollider::ShapeType::Ramp, true, 9u + 3u, true},
        // A mesh collider without any render mesh draws its box.
        {PhysicsCollider::ShapeType::Mesh, false, 12u, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.shape));
        Entity* e = collider(scene, c.shape, false);
        RecordingDraw draw;
        world.drawColliderDebug(&draw, e, RigidbodyType::Static, c.selected);
        EXPECT_EQ(draw.lines.size(), c.lines);
        EXPECT_EQ(!draw.triangles.empty(), c.triangles);
    }
}
