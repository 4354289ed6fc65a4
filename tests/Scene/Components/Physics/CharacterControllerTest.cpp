#include "Scene/Components/Physics/CharacterController.h"
#include "Physics/PhysicsWorld.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Components/Physics/Rigidbody.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Support/TestSteps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace Solvarin;

namespace {

using Solvarin::Testing::kFrameStep;

Entity* addBox(Scene& scene, const std::string& name, Math::Vector3 position, Math::Vector3 size)
{
    Entity* e = scene.createEntity(name);
    e->getTransform()->setLocalPosition(position);
    e->addComponent<PhysicsCollider>()->setSize(size);
    return e;
}

float horizontalSpeed(const CharacterController& c)
{
    return std::sqrt(c.velocity.x * c.velocity.x + c.velocity.z * c.velocity.z);
}

// A floor whose top is y = 0 and a capsule character standing on it at the origin,
// facing -Z, driven by its own input fields.
struct Walk {
    Scene scene {"Walk"};
    PhysicsWorld& world = *scene.getPhysicsWorld();
    Entity* floor = addBox(scene, "Floor", {0, -0.5f, 0}, {40, 1, 40});
    Entity* body = nullptr;
    CharacterController* controller = nullptr;

    Walk()
    {
        body = scene.createEntity("Character");
        body->getTransform()->setLocalPosition({0, 1.02f, 0});
        controller = body->addComponent<CharacterController>();
        controller->useInput = false;
    }

    Math::Vector3 position() const { return body->getTransform()->getPosition(); }

    void frame()
    {
        world.update(kFrameStep, true);
        controller->OnUpdate(kFrameStep);
    }

    void run(int frames)
    {
        for (int i = 0; i < frames; ++i)
            frame();
    }
};

TEST(CharacterController, ReachesFullSpeedOnFlatGroundFromAnyStickDeflection)
{
    for (const float stick : {1.0f, 0.5f}) {
        SCOPED_TRACE(stick);
        Walk w;
        w.controller->moveInput = {0.0f, stick};
        w.run(30);
        EXPECT_NEAR(horizontalSpeed(*w.controller), 5.0f, 0.1f);
        EXPECT_TRUE(w.controller->grounded);
        EXPECT_LT(w.controller->velocity.z, 0.0f);
        EXPECT_NEAR(w.position().y, 1.02f, 0.03f);
    }
}

TEST(CharacterController, StepsOverLowLedgesOnly)
{
    struct Case {
        const char* name;
        float ledge;
        bool enableStep;
        bool climbs;
    };
    const Case cases[] = {
        {"0.3 m", 0.3f, true, true},
        {"0.6 m", 0.6f, true, false},
        {"0.3 m without stepping", 0.3f, false, false},
        // Its edge is too steep to walk: sliding along it must not lift a grounded capsule either.
        {"0.22 m without stepping", 0.22f, false, false},
        {"0.22 m", 0.22f, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Walk w;
        addBox(w.scene, "Ledge", {0, c.ledge * 0.5f, -6.0f}, {10, c.ledge, 8});
        w.controller->enableStep = c.enableStep;
        w.controller->moveInput = {0.0f, 1.0f};
        w.run(90);
        if (c.climbs) {
            EXPECT_LT(w.position().z, -2.5f);
            EXPECT_NEAR(w.position().y, 1.02f + c.ledge, 0.05f);
            EXPECT_TRUE(w.controller->grounded);
        } else {
            EXPECT_GT(w.position().z, -1.7f);
            EXPECT_NEAR(w.position().y, 1.02f, 0.05f);
        }
    }
}

TEST(CharacterController, TryStepHeadRoomAndRise)
{
    struct Case {
        const char* name;
        float height;
        float stepOffset;
        /// Gap between the capsule's top and a ceiling above it; 0 for none.
        float ceilingGap;
        /// Height of a ledge whose edge is 0.2 m ahead of the capsule; 0 for flat ground.
        float ledge;
        bool steps;
    };
    const Case cases[] = {
        {"low ledge", 2.0f, 0.4f, 0.0f, 0.1f, true},
        {"no step offset", 2.0f, 0.0f, 0.0f, 0.1f, false},
        // The landing point is no higher than the start.
        {"flat ground", 2.0f, 0.4f, 0.0f, 0.0f, false},
        // A climb of 0.4 + skin needs 0.42 m of head room.
        {"ceiling 0.36 m up", 2.0f, 0.4f, 0.36f, 0.1f, false},
        // Half of 0.6 caps the step at 0.3, which fits under it.
        {"short capsule, ceiling 0.36 m up", 0.6f, 0.4f, 0.36f, 0.1f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Walk w;
        w.controller->height = c.height;
        w.controller->stepOffset = c.stepOffset;
        const float centre = std::max(c.height * 0.5f, w.controller->radius) + 0.02f;
        w.body->getTransform()->setLocalPosition({0, centre, 0});
        if (c.ledge > 0.0f)
            addBox(w.scene, "Ledge", {0, c.ledge * 0.5f, -2.7f}, {4, c.ledge, 4});
        if (c.ceilingGap > 0.0f) {
            const float top = centre + std::max(c.height * 0.5f, w.controller->radius);
            addBox(w.scene, "Ceiling", {0, top + c.ceilingGap + 0.5f, 0}, {4, 1, 4});
        }
        w.world.update(kFrameStep, false);
        const Math::Vector3 start = w.position();
        Math::Vector3 landed = start;
        w.controller->grounded = false;
        EXPECT_EQ(w.controller->tryStep(&w.world, start, {0, 0, -1}, 1.0f, landed), c.steps);
        if (c.steps) {
            EXPECT_NEAR(landed.y - start.y, c.ledge, 0.01f);
            EXPECT_NEAR(landed.z, start.z - 1.0f, 1e-3f);
            EXPECT_TRUE(w.controller->grounded);
        } else {
            EXPECT_EQ(landed, start);
            EXPECT_FALSE(w.controller->grounded);
        }
    }
}

// On the ground the capsule speeds up at `acceleration`, in the air at `airAcceleration`.
TEST(CharacterController, SpeedsUpAtItsOwnRateOnTheGroundAndInTheAir)
{
    struct Case {
        const char* name;
        float height;
        int frames;
        float speed;
    };
    // 30 m/s^2 for 0.1 s; 10 m/s^2 for 0.25 s, far above the floor.
    for (const Case& c : {Case {"ground", 1.02f, 6, 3.0f}, Case {"air", 50.0f, 15, 2.5f}}) {
        SCOPED_TRACE(c.name);
        Walk w;
        w.body->getTransform()->setLocalPosition({0, c.height, 0});
        w.controller->moveOverrideActive = true;
        w.controller->moveOverride = {1, 0, 0};
        w.run(c.frames);
        EXPECT_NEAR(horizontalSpeed(*w.controller), c.speed, 0.02f);
    }
}

// In the air the last step lands on the override's full speed, horizontal whatever the override's own height:
// 7 m/s^2 reaches 5 m/s in no whole number of frames.
TEST(CharacterController, InTheAirTheSpeedSettlesOnTheOverride)
{
    for (const Math::Vector3 override : {Math::Vector3(1, 0, 0), Math::Vector3(1, 1, 0)}) {
        SCOPED_TRACE(override.y);
        Walk w;
        w.body->getTransform()->setLocalPosition({0, 50, 0});
        w.controller->airAcceleration = 7.0f;
        w.controller->moveOverrideActive = true;
        w.controller->moveOverride = override;
        w.run(60);
        EXPECT_NEAR(horizontalSpeed(*w.controller), 5.0f, 1e-3f);
        EXPECT_NEAR(w.controller->velocity.z, 0.0f, 1e-4f);
    }
}

// Rising, however slowly, the capsule stands on nothing, even within the ground probe's reach.
TEST(CharacterController, ARisingCapsuleIsNotGroundedEvenSlowly)
{
    Walk w;
    w.run(2);
    ASSERT_TRUE(w.controller->grounded);
    const float start = w.position().y;
    w.controller->grounded = false;
    w.controller->velocity = {0, 0.5f, 0};
    w.frame();
    EXPECT_FALSE(w.controller->grounded);
    EXPECT_GT(w.position().y, start);
}

TEST(CharacterController, JumpOnlyFromGroundAndNeverBuffered)
{
    // From exactly resting on the floor the first rising frame is still within the ground probe's reach.
    for (const float restY : {1.0f, 1.02f}) {
        SCOPED_TRACE(restY);
        Walk w;
        w.body->getTransform()->setLocalPosition({0, restY, 0});
        w.run(2);
        w.controller->jumpRequested = true;
        w.run(12);
        EXPECT_GT(w.position().y, restY + 0.5f);
        EXPECT_FALSE(w.controller->grounded);
    }
    Walk w;
    w.run(2);
    w.controller->jumpRequested = true;
    w.frame();
    EXPECT_GT(w.controller->velocity.y, 4.0f);
    EXPECT_FALSE(w.controller->jumpRequested);
    w.run(5);
    ASSERT_FALSE(w.controller->grounded);
    const float rising = w.controller->velocity.y;
    w.controller->jumpRequested = true; // pressed in the air
    w.frame();
    EXPECT_FALSE(w.controller->jumpRequested);
    EXPECT_LT(w.controller->velocity.y, rising);
    // Lands without jumping again.
    w.run(90);
    EXPECT_TRUE(w.controller->grounded);
    EXPECT_NEAR(w.position().y, 1.02f, 0.03f);
}

// Only a grounded capsule steps: one in the air that meets a ledge it could step onto slides down its face.
TEST(CharacterController, NoStepsInTheAir)
{
    Walk w;
    // A 1 m ledge whose face is at z = -1; the falling capsule's bottom is 0.3 m below its top, 0.05 m from
    // its face, low enough for a step.
    addBox(w.scene, "Ledge", {0, 0.5f, -3}, {10, 1, 4});
    w.body->getTransform()->setLocalPosition({0, 1.7f, -0.45f});
    w.world.update(kFrameStep, true);
    w.controller->velocity = {0, -3, -5};
    w.controller->moveOverrideActive = true;
    w.controller->moveOverride = {0, 0, -1};
    w.run(60);
    EXPECT_GT(w.position().z, -0.6f) << "still before the face";
    EXPECT_NEAR(w.position().y, 1.02f, 0.05f) << "on the floor";
}

// A jump needs walkable ground: on a slope too steep to stand on the request is dropped.
TEST(CharacterController, NoJumpFromASteepSlope)
{
    Walk w;
    Entity* slope = addBox(w.scene, "Slope", {0, 4, -6}, {10, 1, 20});
    const float angle = 60.0f * 0.017453292f;
    slope->getTransform()->setLocalEulerAngles({angle, 0, 0});
    const Math::Vector3 normal {0, std::cos(angle), std::sin(angle)};
    w.body->getTransform()->setLocalPosition(
        Math::Vector3 {0, 4, -6} + normal * 1.03f + Math::Vector3 {0, 0.5f, 0});
    w.world.update(kFrameStep, true);
    w.frame();
    ASSERT_FALSE(w.controller->grounded);
    const Math::Vector3 start = w.position();
    w.controller->jumpRequested = true;
    w.frame();
    EXPECT_FALSE(w.controller->jumpRequested);
    EXPECT_LT(w.controller->velocity.y, 0.0f);
    EXPECT_LT(w.position().y, start.y);
}

TEST(CharacterController, SlidesAlongAWallHitAtAnAngle)
{
    Walk w;
    addBox(w.scene, "Wall", {0, 2, -2.5f}, {40, 4, 1});
    w.controller->moveOverrideActive = true;
    w.controller->moveOverride = {1, 0, -1};
    w.run(90);
    EXPECT_GT(w.position().z, -1.6f);
    EXPECT_GT(w.controller->velocity.x, 2.0f);
    EXPECT_GT(w.position().x, 3.0f);
}

TEST(CharacterController, SteepSlopeIsNotGroundAndSlidesDown)
{
    Walk w;
    // A 60 degree slope rising towards -Z: the box is tilted about X.
    Entity* slope = addBox(w.scene, "Slope", {0, 4, -6}, {10, 1, 20});
    const float angle = 60.0f * 0.017453292f;
    slope->getTransform()->setLocalEulerAngles({angle, 0, 0});
    // Just above the slope's surface on its normal.
    const Math::Vector3 normal {0, std::cos(angle), std::sin(angle)};
    const Math::Vector3 surface = Math::Vector3 {0, 4, -6} + normal * 0.5f;
    w.body->getTransform()->setLocalPosition(surface + normal * 0.53f + Math::Vector3 {0, 0.5f, 0});
    w.world.update(kFrameStep, true);
    const Math::Vector3 start = w.position();
    for (int i = 0; i < 20; ++i) {
        w.frame();
        EXPECT_FALSE(w.controller->grounded);
    }
    EXPECT_LT(w.position().y, start.y - 0.3f);
    EXPECT_GT(w.position().z, start.z);
}

// Only a fall slides along steep ground: rising into a steep overhang stops the capsule where it meets it.
TEST(CharacterController, RisingIntoASteepOverhangDoesNotSlide)
{
    Walk w;
    Entity* overhang = addBox(w.scene, "Overhang", {0, 6, -6}, {10, 1, 20});
    const float angle = 60.0f * 0.017453292f;
    overhang->getTransform()->setLocalEulerAngles({angle, 0, 0});
    const Math::Vector3 normal {0, std::cos(angle), std::sin(angle)};
    // The capsule's top sphere 0.1 m under the overhang's lower face along its normal.
    const Math::Vector3 underside = Math::Vector3 {0, 6, -6} - normal * 0.5f;
    w.body->getTransform()->setLocalPosition(underside - normal * 0.6f - Math::Vector3 {0, 0.5f, 0});
    w.world.update(kFrameStep, true);
    const Math::Vector3 start = w.position();
    w.controller->grounded = false;
    // Free, it would rise 0.7 m in these frames.
    w.controller->velocity = {0, 6, 0};
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        w.frame();
        EXPECT_NEAR(w.position().z, start.z, 1e-3f);
    }
    EXPECT_LT(w.position().y, start.y + 0.3f) << "stopped by the overhang";
}

TEST(CharacterController, PushesDynamicBodiesWithTheClampedImpulse)
{
    for (const float mass : {1.0f, 10.0f}) {
        SCOPED_TRACE(mass);
        Walk w;
        Entity* crate = addBox(w.scene, "Crate", {0, 0.5f, -1.06f}, {1, 1, 1});
        auto* rb = crate->addComponent<Rigidbody>();
        rb->setType(RigidbodyType::Dynamic);
        rb->setMass(mass);
        w.world.update(kFrameStep, true);
        w.controller->velocity = {0, 0, -5};
        Math::Vector3 before;
        Math::Vector3 angular;
        ASSERT_TRUE(w.world.getBodyMotion(crate, before, angular));
        w.controller->moveOverrideActive = true;
        w.controller->moveOverride = {0, 0, -1};
        w.controller->OnUpdate(kFrameStep);
        Math::Vector3 after;
        ASSERT_TRUE(w.world.getBodyMotion(crate, after, angular));
        const float impulse = -(after.z - before.z) * mass;
        EXPECT_NEAR(impulse, mass == 1.0f ? 0.42f : 1.35f, 0.01f);
    }
}

TEST(CharacterController, ForcesItsRigidbodyKinematicWithoutGravity)
{
    Scene scene("Kinematic");
    Entity* e = scene.createEntity("Body");
    auto* rb = e->addComponent<Rigidbody>();
    ASSERT_EQ(rb->getType(), RigidbodyType::Dynamic);
    e->addComponent<CharacterController>();
    EXPECT_EQ(rb->getType(), RigidbodyType::Kinematic);
    EXPECT_FALSE(rb->getUseGravity());
    rb->setType(RigidbodyType::Dynamic);
    rb->setUseGravity(true);
    e->getComponent<CharacterController>()->OnUpdate(kFrameStep);
    EXPECT_EQ(rb->getType(), RigidbodyType::Kinematic);
    EXPECT_FALSE(rb->getUseGravity());
}

TEST(CharacterController, VelocityIsTheRealDisplacement)
{
    Walk w;
    w.body->getTransform()->setLocalPosition({0, 3, 0});
    w.controller->moveInput = {1, 0};
    for (int i = 0; i < 60; ++i) {
        const Math::Vector3 before = w.position();
        w.frame();
        const Math::Vector3 moved = (w.position() - before) / kFrameStep;
        EXPECT_NEAR(w.controller->velocity.x, moved.x, 1e-3f);
        EXPECT_NEAR(w.controller->velocity.y, moved.y, 1e-3f);
        EXPECT_NEAR(w.controller->velocity.z, moved.z, 1e-3f);
    }
    EXPECT_TRUE(w.controller->grounded);
}

// Layer 31 holds what characters must never stand on or bump into (dead bodies among them): every sweep
// drops it from the mask, whatever the mask says. The other layers follow the mask.
TEST(CharacterController, SweepsNeverMeetLayer31)
{
    struct Case {
        const char* name;
        uint32_t floorLayer, wallLayer, mask;
        bool standsOnFloor, blockedByWall;
    };
    const Case cases[] = {
        {"floor and wall on layer 30", 30, 30, 0xFFFFFFFFu, true, true},
        {"floor on layer 31", 31, 30, 0xFFFFFFFFu, false, true},
        {"wall on layer 31", 30, 31, 0xFFFFFFFFu, true, false},
        {"a mask of layer 31 only", 31, 31, 1u << 31, false, false},
        {"a mask without the wall's layer", 30, 29, ~(1u << 29), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Walk w;
        w.floor->getComponent<PhysicsCollider>()->setCollisionLayer(c.floorLayer);
        // Reaching far below the floor, so that a falling character meets it too.
        addBox(w.scene, "Wall", {0, 0, -2.5f}, {40, 100, 1})
            ->getComponent<PhysicsCollider>()
            ->setCollisionLayer(c.wallLayer);
        w.controller->collisionMask = c.mask;
        w.controller->moveOverrideActive = true;
        w.controller->moveOverride = {0, 0, -1};
        w.run(90);
        if (c.standsOnFloor) {
            EXPECT_NEAR(w.position().y, 1.02f, 0.05f);
            EXPECT_TRUE(w.controller->grounded);
        } else {
            EXPECT_LT(w.position().y, -1.0f) << "fell through the floor";
            EXPECT_FALSE(w.controller->grounded);
        }
        if (c.blockedByWall)
            EXPECT_GT(w.position().z, -1.6f);
        else
            EXPECT_LT(w.position().z, -3.5f) << "walked through the wall";
    }
}

// Gravity adds speed until `maxFallSpeed`, then the fall goes on at that speed; a limit of 0 holds the
// character where it is.
TEST(CharacterController, FallingStopsSpeedingUpAtMaxFallSpeed)
{
    for (const float limit : {40.0f, 8.0f, 0.0f}) {
        SCOPED_TRACE(limit);
        Walk w;
        w.body->getTransform()->setLocalPosition({0, 500, 0});
        w.controller->maxFallSpeed = limit;
        float fastest = 0.0f;
        // 2.5 s: gravity alone would reach 50 m/s.
        for (int i = 0; i < 150; ++i) {
            w.frame();
            fastest = std::min(fastest, w.controller->velocity.y);
        }
        EXPECT_GE(fastest, -limit - 1e-3f);
        EXPECT_NEAR(w.controller->velocity.y, -limit, 1e-2f) << "still falling at the limit";
        EXPECT_FALSE(w.controller->grounded);
    }
}

TEST(CharacterController, BrokenConfigurationKeepsThePosition)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float CharacterController::*field : {&CharacterController::radius, &CharacterController::height,
             &CharacterController::moveSpeed, &CharacterController::gravity}) {
        Walk w;
        w.controller->moveInput = {0, 1};
        w.run(3);
        const Math::Vector3 before = w.position();
        w.controller->*field = nan;
        w.run(3);
        const Math::Vector3 after = w.position();
        EXPECT_TRUE(std::isfinite(after.x) && std::isfinite(after.y) && std::isfinite(after.z));
        EXPECT_TRUE(std::isfinite(w.controller->velocity.x) && std::isfinite(w.controller->velocity.y));
        EXPECT_LT((after - before).length(), 1.0f);
    }
}

} // namespace

// A surface the capsule touches at the start of a move blocks only a move into it.
TEST(CharacterController, TouchedSurfacesBlockOnlyMovesIntoThem)
{
    struct Case {
        const char* name;
        float centreY;
        bool wallBehind;
    };
    const Case cases[] = {
        {"standing exactly on the floor", 1.0f, false},
        {"sunk 1 cm into the floor", 0.99f, false},
        {"against a wall, walking away from it", 1.02f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Walk w;
        if (c.wallBehind)
            addBox(w.scene, "Wall", {0, 2, 1.0f}, {40, 4, 1}); // its face at z = 0.5, the capsule's back
        w.body->getTransform()->setLocalPosition({0, c.centreY, 0});
        w.controller->moveInput = {0.0f, 1.0f};
        w.controller->moveSpeed = 2.0f;
        w.run(60);
        EXPECT_LT(w.position().z, -1.8f);
        EXPECT_NEAR(w.position().y, c.centreY, 0.01f);
        EXPECT_TRUE(w.controller->grounded);
    }
}
