/*
 * Calls the bodies service on entities of a real scene and compares its answers with the
 * components and the physics world behind it. Configuring turns a flat description into a
 * PhysicsCollider and a Rigidbody and leaves a rebuild pending; flushPending on the world then
 * builds the body, and only after that does the state report velocities. Describing reads the
 * settings back, so whole descriptions can be compared. Removing drops the body at once but leaves
 * both components attached until flushComponentRemovals, so a test has to run the flush that
 * matches what it looks at.
 */
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/SlotFrame.h"
#include "Physics/PhysicsWorld.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Components/Physics/Rigidbody.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include "Support/NonFinite.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

using Solvarin::Testing::kNaN;
using Solvarin::Testing::kInf;

// A valid dynamic box with every field away from its default.
SVBodyDescription box()
{
    // ignoredEntity keeps the 0 that the braces give it, which stands for no ignored entity. Tests
    // that need one fill it in themselves.
    SVBodyDescription d {};
    d.structSize = sizeof d;
    d.motion = 2;
    // A box takes its extent from size. radius and height are still given valid values, so the
    // round trip covers them too.
    d.shape = 1;
    d.flags = 1 | 2 | 8;
    d.size = {1, 2, 3};
    d.center = {0.5f, 0, 0};
    d.rotation = {0, 45, 0};
    d.centerOfMassOffset = {0, -0.25f, 0};
    d.radius = 0.4f;
    d.height = 1.5f;
    d.mass = 7;
    d.linearDamping = 0.2f;
    d.angularDamping = 0.3f;
    d.friction = 0.9f;
    d.restitution = 0.1f;
    d.frictionCombine = 3;
    d.restitutionCombine = 1;
    d.surfaceId = 9;
    d.collisionLayer = 4;
    d.collisionMask = 0x0Fu;
    return d;
}

const SVBodyDescription kBox = box();

// Compares raw bytes, so fields a test does not name count as well, and 0.0f differs from -0.0f.
bool same(const SVBodyDescription& a, const SVBodyDescription& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

class ModuleBodiesTest : public testing::Test {
protected:
    PhysicsWorld& world() { return *slots.scene.getPhysicsWorld(); }
    // Uses EXPECT because a fatal ASSERT returns without a value, which a function with a result
    // cannot do. A refusal therefore marks the test as failed but lets it go on.
    SVBodyDescription describe(uint64_t handle)
    {
        SVBodyDescription out;
        EXPECT_EQ(bodies.describe(handle, &out), 1u);
        return out;
    }

    ModuleHost::ExecutionScope scope;
    // The members below are initialised in declaration order and build on this one: entity needs
    // the scene, handle needs entity.
    SlotFrame::Owner slots;
    Entity* entity = slots.scene.createEntity("Body");
    uint64_t handle = handleFor(entity);
    const SVBodiesService& bodies = SlotFrame::service<SVBodiesService>("Solvarin.Bodies", 1);
};

TEST_F(ModuleBodiesTest, EverySlotFollowsTheFrame)
{
    std::vector<uint8_t> describeOut(sizeof(SVBodyDescription)), stateOut(sizeof(SVBodyState));
    Entity* second = slots.scene.createEntity("Second");
    const std::vector<SlotFrame::Case> cases = {
        {"configure",
            [&](uint64_t e, uint64_t ignored) {
                // The second handle becomes the ignored entity, so the shared handle checks reach
                // that field as well. This is the one row that uses its second handle, and the one
                // whose second flag is true.
                SVBodyDescription d = box();
                d.ignoredEntity = ignored;
                return bodies.configure(e, &d) == 1;
            },
            false, true, nullptr, false, [&](uint64_t e) { return bodies.configure(e, nullptr) == 1; }},
        {"describe",
            [&](uint64_t e, uint64_t) {
                return bodies.describe(e, reinterpret_cast<SVBodyDescription*>(describeOut.data())) == 1;
            },
            false, false, &describeOut, false, [&](uint64_t e) { return bodies.describe(e, nullptr) == 1; }},
        {"state",
            [&](uint64_t e, uint64_t) {
                return bodies.state(e, reinterpret_cast<SVBodyState*>(stateOut.data())) == 1;
            },
            false, false, &stateOut, false, [&](uint64_t e) { return bodies.state(e, nullptr) == 1; }},
    };
    SlotFrame::World frame = slots.world();
    // Supplies an entity of the same scene as the second handle, one that configure can accept as
    // ignored.
    frame.second = handleFor(second);
    SlotFrame::check(cases, frame);
}

TEST_F(ModuleBodiesTest, ConfigureAndDescribeRoundTrip)
{
    Entity* ignored = slots.scene.createEntity("Ignored");
    SVBodyDescription d = box();
    d.ignoredEntity = handleFor(ignored);
    ASSERT_EQ(bodies.configure(handle, &d), 1u);
    EXPECT_TRUE(same(describe(handle), d));
    // The description carries a handle but the collider stores a UUID. Configure translates one
    // way and describe the other, which is how an entity that has since been destroyed can come
    // back as 0.
    EXPECT_EQ(entity->getComponent<PhysicsCollider>()->ignoredEntity, ignored->getUUID());
    EXPECT_FALSE(entity->getComponent<PhysicsCollider>()->autoFitOnCreate);
    EXPECT_TRUE(world().isRebuildPending(entity->getUUID()));

    // The setters' clamps show: a sphere of no size keeps the smallest box size.
    d = box();
    d.shape = 2;
    // Accepted because a sphere is measured by its radius; the 0.001 minimum on size is enforced
    // for boxes and ramps. The collider still raises the stored value, so 0 goes in and 0.001
    // comes out.
    d.size = {0, 0, 0};
    d.flags = 0;
    ASSERT_EQ(bodies.configure(handle, &d), 1u);
    const SVBodyDescription sphere = describe(handle);
    EXPECT_EQ(sphere.size.x, 0.001f);
    EXPECT_EQ(sphere.size.z, 0.001f);
    EXPECT_EQ(sphere.flags, 0u);
    EXPECT_FALSE(entity->getComponent<Rigidbody>()->isEnabled());

    // An ignored entity that went away describes as none.
    slots.scene.destroyEntity(ignored);
    EXPECT_EQ(describe(handle).ignoredEntity, 0u);
}

TEST_F(ModuleBodiesTest, DescribeWithoutRigidbodyGivesItsDefaults)
{
    // With only a collider present, motion, mass and damping have no component to come from, so
    // describe fills them with fixed defaults.
    auto* collider = entity->addComponent<PhysicsCollider>();
    collider->setTrigger(true);
    const SVBodyDescription d = describe(handle);
    EXPECT_EQ(d.motion, 1u);
    EXPECT_EQ(d.shape, 1u);
    // Bit 1 follows the enabled state and bit 16 the trigger setting: an enabled trigger gives 17,
    // and disabling the collider below leaves 16.
    EXPECT_EQ(d.flags, 1u | 16u);
    EXPECT_EQ(d.mass, 1.0f);
    EXPECT_EQ(d.linearDamping, 0.05f);
    EXPECT_EQ(d.angularDamping, 0.05f);
    // The struct's full size in bytes. The refusal rows try 119 and 121, one to either side, so
    // the size has to match exactly.
    EXPECT_EQ(d.structSize, 120u);
    collider->setEnabled(false);
    EXPECT_EQ(describe(handle).flags, 16u);
}

// Each refusal leaves an entity configured before exactly as it was, and adds nothing to a bare one.
TEST_F(ModuleBodiesTest, RefusedDescriptionsChangeNothing)
{
    Entity* foreignScene = slots.otherScene.createEntity("Elsewhere");
    struct Row {
        const char* name;
        // Applied to a fresh valid box, so a refusal can be put down to this edit alone.
        std::function<void(SVBodyDescription&)> edit;
        bool accepted;
    };
    // Many limits are probed from both sides: mass 0.0099 is refused and 0.01 accepted, layer 32
    // refused and 31 accepted, flags 32 refused and 31, all five lower bits, accepted. A capsule
    // must be at least two radii high: with radius 0.5 that is 1.0, so 1.0 passes and 0.999 does
    // not.
    const std::vector<Row> rows = {
        {"structSize 119", [](auto& d) { d.structSize = 119; }, false},
        {"structSize 121", [](auto& d) { d.structSize = 121; }, false},
        {"motion 0", [](auto& d) { d.motion = 0; }, false},
        {"motion 4", [](auto& d) { d.motion = 4; }, false},
        {"motion 3", [](auto& d) { d.motion = 3; }, true},
        {"shape 0", [](auto& d) { d.shape = 0; }, false},
        {"shape 5 needs a mesh", [](auto& d) { d.shape = 5; }, false},
        {"ramp", [](auto& d) { d.shape = 4; }, true},
        {"flags 32", [](auto& d) { d.flags = 32; }, false},
        {"flags 31", [](auto& d) { d.flags = 31; }, true},
        {"NaN size", [](auto& d) { d.size.y = kNaN; }, false},
        {"infinite center", [](auto& d) { d.center.z = -kInf; }, false},
        {"rotation squared length overflows",
            [](auto& d) {
                // 2e19 is a finite float, but its square, 4e38, is beyond the largest float of
                // about 3.4e38. Checking the fields for finiteness alone would let it through; the
                // capsule height row uses the same value for the same reason.
                d.rotation = {2e19f, 0, 0};
            },
            false},
        {"NaN centre of mass", [](auto& d) { d.centerOfMassOffset.x = kNaN; }, false},
        {"negative radius", [](auto& d) { d.radius = -0.1f; }, false},
        {"negative zero height", [](auto& d) { d.height = -0.0f; }, true},
        {"mass just under 0.01", [](auto& d) { d.mass = 0.0099f; }, false},
        {"mass 0.01", [](auto& d) { d.mass = 0.01f; }, true},
        {"linear damping past 1", [](auto& d) { d.linearDamping = 1.001f; }, false},
        {"angular damping 1", [](auto& d) { d.angularDamping = 1.0f; }, true},
        {"NaN angular damping", [](auto& d) { d.angularDamping = kNaN; }, false},
        {"negative friction", [](auto& d) { d.friction = -0.5f; }, false},
        {"infinite friction", [](auto& d) { d.friction = kInf; }, false},
        {"restitution past 1", [](auto& d) { d.restitution = 1.5f; }, false},
        {"friction combine 4", [](auto& d) { d.frictionCombine = 4; }, false},
        {"restitution combine 4", [](auto& d) { d.restitutionCombine = 4; }, false},
        {"negative surface", [](auto& d) { d.surfaceId = -1; }, false},
        {"layer 32", [](auto& d) { d.collisionLayer = 32; }, false},
        {"layer 31", [](auto& d) { d.collisionLayer = 31; }, true},
        {"box under 0.001", [](auto& d) { d.size.x = 0.0009f; }, false},
        {"ramp under 0.001", [](auto& d) { d.shape = 4, d.size.z = 0.0009f; }, false},
        {"sphere radius under 0.001", [](auto& d) { d.shape = 2, d.radius = 0.0009f; }, false},
        {"sphere radius 0.001", [](auto& d) { d.shape = 2, d.radius = 0.001f; }, true},
        {"capsule shorter than its caps", [](auto& d) { d.shape = 3, d.radius = 0.5f, d.height = 0.999f; },
            false},
        {"capsule of caps only", [](auto& d) { d.shape = 3, d.radius = 0.5f, d.height = 1.0f; }, true},
        {"capsule height squared overflows", [](auto& d) { d.shape = 3, d.height = 2e19f; }, false},
        {"unknown ignored entity", [](auto& d) { d.ignoredEntity = 0xDEAD; }, false},
        {"ignored entity of another scene", [&](auto& d) { d.ignoredEntity = handleFor(foreignScene); },
            false},
    };
    // Differs from box() in shape, radius, size and mass, so a refused row that had stored part of
    // its description would show in the byte comparison.
    SVBodyDescription before = box();
    before.shape = 2;
    before.radius = 0.25f;
    before.size = {4, 4, 4};
    before.mass = 3;
    Entity* configured = slots.scene.createEntity("Configured");
    const uint64_t configuredHandle = handleFor(configured);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Applied again for each row, because an accepted row overwrites this entity's settings.
        ASSERT_EQ(bodies.configure(configuredHandle, &before), 1u);
        SVBodyDescription d = box();
        row.edit(d);
        // New for each row, since an accepted row leaves components and a pending rebuild behind.
        Entity* bare = slots.scene.createEntity("Bare");
        EXPECT_EQ(bodies.configure(handleFor(bare), &d), row.accepted ? 1u : 0u);
        EXPECT_EQ(bare->getComponent<PhysicsCollider>() != nullptr, row.accepted);
        EXPECT_EQ(bare->getComponent<Rigidbody>() != nullptr, row.accepted);
        EXPECT_EQ(world().isRebuildPending(bare->getUUID()), row.accepted);
        EXPECT_EQ(bodies.configure(configuredHandle, &d), row.accepted ? 1u : 0u);
        if (!row.accepted) {
            EXPECT_TRUE(same(describe(configuredHandle), before));
        }
    }
}

TEST_F(ModuleBodiesTest, ACharacterAllowsOnlyKinematicBodiesWithoutGravity)
{
    entity->addComponent<CharacterController>();
    struct Row {
        uint32_t motion;
        uint32_t flags;
        bool accepted;
    };
    // Motion 3 is not enough by itself: with flag 2, gravity, it is refused, and without it
    // accepted. The accepted row has to stay last, because it puts a collider on the shared entity
    // and the earlier rows expect none.
    for (const Row row : {Row {2, 1, false}, Row {1, 1, false}, Row {3, 1 | 2, false}, Row {3, 1, true}}) {
        SCOPED_TRACE(std::to_string(row.motion) + " flags " + std::to_string(row.flags));
        SVBodyDescription d = box();
        d.motion = row.motion;
        d.flags = row.flags;
        EXPECT_EQ(bodies.configure(handle, &d), row.accepted ? 1u : 0u);
        EXPECT_EQ(entity->getComponent<PhysicsCollider>() != nullptr, row.accepted);
    }
}

TEST_F(ModuleBodiesTest, AVehicleKeepsItsBody)
{
    SVBodyDescription d = box();
    d.mass = 1500;
    ASSERT_EQ(bodies.configure(handle, &d), 1u);
    // Builds the queued body first, so that the vehicle is created on a body that exists.
    world().flushPending();
    PhysicsWorld::VehicleSettings car;
    car.wheelPositions = {{{-0.5f, -0.5f, 1}, {0.5f, -0.5f, 1}, {-0.5f, -0.5f, -1}, {0.5f, -0.5f, -1}}};
    ASSERT_TRUE(world().createVehicle(entity, car));
    d.mass = 900;
    // The new mass would be valid on its own; it is the vehicle that makes configure refuse, and
    // the component keeps its 1500.
    EXPECT_EQ(bodies.configure(handle, &d), 0u);
    EXPECT_EQ(entity->getComponent<Rigidbody>()->getMass(), 1500.0f);
    world().destroyVehicle(entity);
}

TEST_F(ModuleBodiesTest, StateGivesVelocitiesOnlyOfABuiltEnabledBody)
{
    SVBodyState s;
    // With neither component on the entity there is nothing to report, and the slot answers 0.
    EXPECT_EQ(bodies.state(handle, &s), 0u);
    SVBodyDescription d = box();
    d.flags = 1;
    ASSERT_EQ(bodies.configure(handle, &d), 1u);
    ASSERT_EQ(bodies.state(handle, &s), 1u);
    // Configured but not yet built: the slot answers 1 without having velocities to give, so a
    // caller has to look at hasVelocity before using them.
    EXPECT_EQ(s.rebuildPending, 1u);
    EXPECT_EQ(s.hasVelocity, 0u);
    EXPECT_EQ(s.enabled, 1u);

    world().flushPending();
    ASSERT_TRUE(world().setBodyMotion(entity, {1, 2, 3}, {0, 0.5f, 0}, nullptr));
    ASSERT_EQ(bodies.state(handle, &s), 1u);
    EXPECT_EQ(s.rebuildPending, 0u);
    EXPECT_EQ(s.hasVelocity, 1u);
    EXPECT_NEAR(s.linearVelocity.y, 2.0f, 1e-4f);
    EXPECT_NEAR(s.angularVelocity.y, 0.5f, 1e-4f);

    // Takes effect on the next state call with no flush in between, although the velocities were
    // reported a moment before.
    entity->getComponent<Rigidbody>()->setEnabled(false);
    ASSERT_EQ(bodies.state(handle, &s), 1u);
    EXPECT_EQ(s.enabled, 0u);
    EXPECT_EQ(s.hasVelocity, 0u);
}

TEST_F(ModuleBodiesTest, RemoveQueuesBothComponentsAndDropsTheBodyAtOnce)
{
    EXPECT_EQ(bodies.remove(handle), 0u);
    ASSERT_EQ(bodies.configure(handle, &kBox), 1u);
    world().flushPending();
    ASSERT_NE(world().findBody(entity->getUUID()), nullptr);

    EXPECT_EQ(bodies.remove(handle), 1u);
    // The body is gone while both components are still attached, so finding a component does not
    // prove that a body exists.
    EXPECT_EQ(world().findBody(entity->getUUID()), nullptr);
    EXPECT_TRUE(entity->getComponent<PhysicsCollider>()->isRemovalPending());
    EXPECT_TRUE(entity->getComponent<Rigidbody>()->isRemovalPending());
    SVBodyState s;
    ASSERT_EQ(bodies.state(handle, &s), 1u);
    EXPECT_EQ(s.removalPending, 1u);
    EXPECT_EQ(s.hasVelocity, 0u);
    // Nothing more while the removal waits.
    EXPECT_EQ(bodies.remove(handle), 0u);
    // Components waiting for removal are not taken back into use; a new configure has to wait for
    // the flush.
    EXPECT_EQ(bodies.configure(handle, &kBox), 0u);

    slots.scene.flushComponentRemovals();
    EXPECT_EQ(entity->getComponent<PhysicsCollider>(), nullptr);
    EXPECT_EQ(entity->getComponent<Rigidbody>(), nullptr);
    EXPECT_EQ(bodies.remove(handle), 0u);

    // A rigid body alone is enough to remove.
    entity->addComponent<Rigidbody>();
    EXPECT_EQ(bodies.remove(handle), 1u);
}

} // namespace
