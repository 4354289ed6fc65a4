/*
 * Checks what the physics world sends to a debug renderer by handing it a recorder that stores
 * colours and end points instead of drawing. Each test builds a small scene, sometimes flushes
 * pending changes so that bodies exist, and then calls one of the world's debug draw methods. The
 * results are judged by the number of lines per colour, since a colour tells which part of the
 * picture a line belongs to. Where positions matter, the first line of a colour is looked up and
 * its end points are compared with values worked out from the shape's size.
 */
#include "Core/DebugDraw.h"
#include "Core/Math/Vector4.h"
#include "Gameplay/Player/FirstPersonController.h"
#include "Physics/PhysicsWorld.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Components/Physics/Rigidbody.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

using namespace Solvarin;

namespace {

/// Keeps the colour of every line and triangle it is asked to draw.
class RecordingDraw final : public DebugDraw {
public:
    std::vector<Math::Vector4> lines;
    std::vector<Math::Vector4> triangles;
    // Runs parallel to `lines`: entry i holds the end points of the line whose colour is
    // `lines[i]`. `firstLine` relies on the two having equal length and order.
    std::vector<std::pair<Math::Vector3, Math::Vector3>> segments;

    void drawLine(const Math::Vector3& from, const Math::Vector3& to, const Math::Vector4& color) override
    {
        // Both vectors grow in the same call. Pushing to one alone would shift the indices and
        // pair colours with the wrong end points.
        lines.push_back(color);
        segments.push_back({from, to});
    }
    void drawTriangle(const Math::Vector3&, const Math::Vector3&, const Math::Vector3&, const Math::Vector4& color) override
    {
        // Triangles go to a list of their own, so filled faces don't disturb the line counts.
        // Their corners are dropped because the tests ask just whether any were drawn.
        triangles.push_back(color);
    }
};

// The expected palette. Recorded colours are matched against these with ==, so a colour changed in
// the world's drawing code has to be changed here as well, or the counts drop to 0.
const Math::Vector4 kSelected {0.2f, 1.0f, 0.45f, 1.0f};
const Math::Vector4 kTrigger {1.0f, 0.45f, 0.12f, 1.0f};
const Math::Vector4 kDynamic {0.15f, 0.8f, 1.0f, 1.0f};
const Math::Vector4 kStatic {0.65f, 0.7f, 0.75f, 1.0f};
const Math::Vector4 kCharacter {0.72f, 0.2f, 0.92f, 1.0f};
const Math::Vector4 kCharacterSelected {1.0f, 0.18f, 0.82f, 1.0f};
const Math::Vector4 kHeightMarker {0.92f, 0.95f, 1.0f, 1.0f};
const Math::Vector4 kFacing {0.2f, 0.9f, 1.0f, 1.0f};
const Math::Vector4 kStepHeight {1.0f, 0.55f, 0.12f, 1.0f};
const Math::Vector4 kGrounded {0.25f, 1.0f, 0.35f, 1.0f};
const Math::Vector4 kAirborne {1.0f, 0.22f, 0.18f, 1.0f};
const Math::Vector4 kEye {1.0f, 0.92f, 0.12f, 1.0f};
// Has the same red, green and blue as `kEye` and differs in alpha alone, which is what lets the
// stem be counted apart from the eye marker.
const Math::Vector4 kEyeStem {1.0f, 0.92f, 0.12f, 0.65f};

size_t countOf(const RecordingDraw& draw, const Math::Vector4& color)
{
    return size_t(std::count(draw.lines.begin(), draw.lines.end(), color));
}

/// Lines of an upright capsule with that many segments, as the debug renderer draws it.
size_t capsuleLines(float radius, float height, int segments)
{
    RecordingDraw reference;
    // Drawn through the same `drawCapsule` helper, so the expected count follows the helper if its
    // line layout changes. The colour has no effect here, as the total is what gets returned.
    reference.drawCapsule({}, {0, 1, 0}, radius, height, kCharacter, segments);
    return reference.lines.size();
}

/// The first line drawn in `color`.
std::pair<Math::Vector3, Math::Vector3> firstLine(const RecordingDraw& draw, const Math::Vector4& color)
{
    for (size_t i = 0; i < draw.lines.size(); ++i) {
        if (draw.lines[i] == color)
            return draw.segments[i];
    }
    // A colour that was not drawn gives a default pair, not a failure. Callers therefore check the
    // count first or look up a colour only when the case expects it.
    return {};
}

Entity* collider(Scene& scene, PhysicsCollider::ShapeType shape, bool dynamic)
{
    Entity* e = scene.createEntity("C");
    e->addComponent<PhysicsCollider>()->setShapeType(shape);
    // The rigidbody decides the motion type: without one the collider is expected in the static
    // colour, with one in the dynamic colour.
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
    // Bodies are created here. Without the flush, `findBody` below would have nothing to return,
    // and its result is dereferenced at once.
    world.flushPending();

    // With the flag still at its default and nothing selected, the world must draw no line at all.
    RecordingDraw off;
    world.debugDraw(&off, {});
    EXPECT_TRUE(off.lines.empty());

    struct Case {
        Entity* entity;
        Math::Vector4 color;
    };
    world.debugDrawEnabled = true;
    // The trigger also carries a rigidbody, so its row shows that the trigger colour wins over the
    // dynamic one.
    for (const Case& c : {Case {box, kStatic}, Case {trigger, kTrigger}, Case {dynamic, kDynamic}}) {
        RecordingDraw draw;
        world.drawColliderDebug(&draw, c.entity, world.findBody(c.entity->getUUID())->type, false);
        // Twelve is the number of edges of a box. It is an ASSERT because the next line reads
        // element 0.
        ASSERT_EQ(draw.lines.size(), 12u);
        EXPECT_EQ(draw.lines[0], c.color);
    }
    RecordingDraw all;
    world.debugDraw(&all, {trigger});
    // Three boxes; the selected one adds its three axes.
    EXPECT_EQ(all.lines.size(), 3u * 12u + 3u);
    // The selected box is the trigger, so selection beats the trigger colour. Exactly 12 also
    // shows that the three axes are drawn in other colours.
    EXPECT_EQ(std::count(all.lines.begin(), all.lines.end(), kSelected), 12);
}

TEST(PhysicsDebugDraw, SelectedCollidersWithoutBodiesAreDrawnInflated)
{
    Scene scene("Draw");
    PhysicsWorld& world = *scene.getPhysicsWorld();
    Entity* e = collider(scene, PhysicsCollider::ShapeType::Box, false);
    e->getTransform()->setLocalScale({2, 1, 1});
    // A disabled collider gets no body in the flush, which the ASSERT below confirms. The flag
    // stays off too, so whatever is drawn comes from the selection alone.
    e->getComponent<PhysicsCollider>()->setEnabled(false);
    world.flushPending();
    ASSERT_EQ(world.findBody(e->getUUID()), nullptr);
    RecordingDraw draw;
    world.debugDraw(&draw, {e});
    // 12 box edges followed by 3 axes. The checks below depend on this order: indices 0 to 11 are
    // edges and index 12 is the X axis.
    ASSERT_EQ(draw.lines.size(), 15u);
    EXPECT_EQ(draw.lines[0], kSelected);
    float maxX = 0.0f;
    for (size_t i = 0; i < 12; ++i)
        maxX = std::max({maxX, draw.segments[i].first.x, draw.segments[i].second.x});
    // A default box is 1 wide, so scale 2 gives a half width of 1, and the inflation moves the
    // face from 1.0 to 1.015. The axes are left out of the maximum above.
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
    // A sphere is three circles, of 16 segments normally and 24 when selected: 48 lines, or 72
    // plus 3 axes. A ramp is a wedge with 9 edges, and selecting it adds 3 lines and also filled
    // triangles.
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
        // No flush is needed because the motion type is passed in and not read from a body.
        world.drawColliderDebug(&draw, e, RigidbodyType::Static, c.selected);
        EXPECT_EQ(draw.lines.size(), c.lines);
        EXPECT_EQ(!draw.triangles.empty(), c.triangles);
    }
}

TEST(PhysicsDebugDraw, CharacterControllersWithTheFlagOrThroughASelectedChild)
{
    Scene scene("Draw");
    PhysicsWorld& world = *scene.getPhysicsWorld();
    Entity* hero = scene.createEntity("Hero");
    hero->addComponent<CharacterController>();
    Entity* hand = scene.createEntity("Hand");
    hand->getTransform()->setParent(hero->getTransform());
    world.flushPending();

    struct Case {
        const char* name;
        bool flag;
        std::vector<Entity*> selected;
        size_t plain;
        size_t highlighted;
    };
    // A plain capsule uses 20 segments and a highlighted one 32, so the counts check both colour
    // and detail. In the last row the child and its character are both selected, yet the count is
    // that of one capsule: the character must not be drawn twice.
    const Case cases[] = {
        {"flag off, nothing selected", false, {}, 0, 0},
        {"flag off, child selected", false, {hand}, 0, capsuleLines(0.5f, 2.0f, 32)},
        {"flag on", true, {}, capsuleLines(0.5f, 2.0f, 20), 0},
        {"flag on, child and character selected", true, {hand, hero}, 0, capsuleLines(0.5f, 2.0f, 32)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world.debugDrawEnabled = c.flag;
        RecordingDraw draw;
        world.debugDraw(&draw, c.selected);
        EXPECT_EQ(countOf(draw, kCharacter), c.plain);
        // With nothing to show, the whole recording must be empty, which is stricter than a count
        // of 0 for one colour.
        if (c.selected.empty() && !c.flag) {
            EXPECT_TRUE(draw.lines.empty());
        } else {
            EXPECT_EQ(countOf(draw, kCharacterSelected), c.selected.empty() ? 0u : c.highlighted);
        }
    }
}

TEST(PhysicsDebugDraw, SelectedCharacterShowsItsHeightFacingStepProbeAndEye)
{
    struct Case {
        const char* name;
        // Runs after the controller has been added and before drawing. The world is not updated in
        // between, so a value such as `grounded` is still as the row set it.
        std::function<void(Entity&, CharacterController&)> setup;
        size_t step;
        size_t grounded;
        size_t airborne;
        size_t eye;
    };
    // The numbers are line counts per colour: 24 for the step height, 13 for the ground probe in
    // either its grounded or its airborne colour, and 18 for the eye.
    const Case cases[] = {
        {"defaults", [](Entity&, CharacterController&) {}, 24, 0, 13, 0},
        {"grounded without stepping",
            [](Entity&, CharacterController& c) {
                c.grounded = true;
                c.enableStep = false;
            },
            0, 13, 0, 0},
        {"no probe and no step height",
            [](Entity&, CharacterController& c) {
                // With both of these at 0 the probe has no length, so neither of its colours may
                // appear. A step offset of 0 hides the step lines although `enableStep` is left
                // alone.
                c.groundCheckDistance = 0.0f;
                c.skinWidth = 0.0f;
                c.stepOffset = 0.0f;
            },
            0, 0, 0, 0},
        {"own first-person controller",
            [](Entity& e, CharacterController&) { e.addComponent<FirstPersonController>(); }, 24, 0, 13, 18},
        {"first-person controller on a child",
            [](Entity& e, CharacterController&) {
                Entity* camera = e.getScene()->createEntity("Camera");
                camera->getTransform()->setParent(e.getTransform());
                camera->addComponent<FirstPersonController>();
            },
            24, 0, 13, 18},
        // The own controller is found first and decides.
        {"own controller without eye height",
            [](Entity& e, CharacterController&) {
                e.addComponent<FirstPersonController>()->useEyeHeight = false;
                // The row above shows that such a child controller alone yields 18 eye lines.
                // Getting 0 here proves that the search doesn't go on to the child.
                Entity* camera = e.getScene()->createEntity("Camera");
                camera->getTransform()->setParent(e.getTransform());
                camera->addComponent<FirstPersonController>();
            },
            24, 0, 13, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene("Draw");
        PhysicsWorld& world = *scene.getPhysicsWorld();
        Entity* hero = scene.createEntity("Hero");
        // The default capsule is 2 high with radius 0.5. Centred at y = 1 it spans y = 0 to 2,
        // which the positions checked below build on.
        hero->getTransform()->setLocalPosition({0, 1, 0});
        auto* controller = hero->addComponent<CharacterController>();
        c.setup(*hero, *controller);
        RecordingDraw draw;
        world.drawCharacterControllerDebug(&draw, hero, true);
        EXPECT_EQ(countOf(draw, kCharacterSelected), capsuleLines(0.5f, 2.0f, 32));
        EXPECT_EQ(countOf(draw, kHeightMarker), 3u);
        EXPECT_EQ(countOf(draw, kStepHeight), c.step);
        EXPECT_EQ(countOf(draw, kGrounded), c.grounded);
        EXPECT_EQ(countOf(draw, kAirborne), c.airborne);
        EXPECT_EQ(countOf(draw, kEye), c.eye);
        EXPECT_EQ(countOf(draw, kEyeStem), c.eye ? 1u : 0u);

        // Height marker 0.62 m to the right, from the capsule's bottom to its top.
        const auto marker = firstLine(draw, kHeightMarker);
        EXPECT_EQ(marker.first, Math::Vector3(0.62f, 0.0f, 0.0f));
        EXPECT_EQ(marker.second, Math::Vector3(0.62f, 2.0f, 0.0f));
        // Facing from the top of the cylinder, one radius forward.
        const auto facing = firstLine(draw, kFacing);
        EXPECT_EQ(facing.first, Math::Vector3(0.0f, 1.5f, 0.0f));
        // Forward is -Z. The start height 1.5 is the top at 2 less the cap radius 0.5.
        EXPECT_EQ(facing.second, Math::Vector3(0.0f, 1.5f, -0.5f));
        if (c.step) {
            // The step offset of 0.4 is measured from the capsule's bottom, here y = 0.
            EXPECT_FLOAT_EQ(firstLine(draw, kStepHeight).first.y, 0.4f);
        }
        if (c.airborne) {
            const auto probe = firstLine(draw, kAirborne);
            EXPECT_FLOAT_EQ(probe.first.y, 0.0f);
            EXPECT_FLOAT_EQ(probe.second.y, -0.1f);
        }
        if (c.eye) {
            // Eye height 1.6 above the entity; the stem runs from the entity to it.
            const auto stem = firstLine(draw, kEyeStem);
            EXPECT_EQ(stem.first, Math::Vector3(0.0f, 1.0f, 0.0f));
            // Entity height 1 plus eye height 1.6.
            EXPECT_NEAR(stem.second.y, 2.6f, 1e-5f);
            // Cross lines of half-length max(0.7 r, 0.22).
            const auto cross = firstLine(draw, kEye);
            // For radius 0.5 the half-length is max(0.35, 0.22) = 0.35, so a full line is 0.7
            // long.
            EXPECT_NEAR(cross.second.x - cross.first.x, 0.7f, 1e-5f);
        }
    }
}
