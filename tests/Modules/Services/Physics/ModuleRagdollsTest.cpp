/*
 * Drives three service tables, for ragdolls, body motion and collider bounds, against a live
 * physics world and checks their return codes, their output and the state they leave behind. The
 * fixture sets up a scene with a floor and a dynamic owner box; tests add further bodies through a
 * helper and call flushPending before relying on them. Ragdoll tests build a chain of capsule
 * parts, wrap it in a description that points into that vector, and pass it to create. Many tests
 * pair a refused call with a look at the world afterwards, so a call that returns failure but
 * still changes something is caught too.
 */
#include "Core/Math/Quaternion.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/SlotFrame.h"
#include "Physics/PhysicsWorld.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Components/Physics/Rigidbody.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include "Support/NonFinite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

// One simulated step in seconds. A test that runs 240 steps therefore covers 4 seconds.
constexpr float kRagdollStep = 1.0f / 60.0f;
constexpr float kPi = 3.14159265f;
using Solvarin::Testing::kNaN;

// Places a unit box in the scene and returns its entity. When an entity is passed in, it is reused
// and the name is ignored. The caller still has to run flushPending before relying on the body in
// the physics world.
Entity* addBody(Scene& scene, const std::string& name, Math::Vector3 position, RigidbodyType type,
    Entity* entity = nullptr)
{
    Entity* e = entity ? entity : scene.createEntity(name);
    e->getTransform()->setLocalPosition(position);
    e->addComponent<PhysicsCollider>()->setSize({1, 1, 1});
    // A static body is expressed by a collider with no Rigidbody at all, so tests that look up a
    // Rigidbody must not ask for the static type.
    if (type != RigidbodyType::Static)
        e->addComponent<Rigidbody>()->setType(type);
    return e;
}

SVVec3 svVec3(const Math::Vector3& v)
{
    return {v.x, v.y, v.z};
}
Math::Quaternion quaternion(const SVQuaternion& q)
{
    return {q.x, q.y, q.z, q.w};
}

/// `count` capsules of length 0.4 along +x from `start`, each the child of the one before; from the
/// third on each turns `bend` degrees about the vertical.
std::vector<SVRagdollPartDescription> chain(size_t count, Math::Vector3 start, float bend = 0.0f)
{
    std::vector<SVRagdollPartDescription> parts(count);
    // The parts lie in the horizontal plane, because the only turn applied is about the vertical
    // axis. That keeps the direction perpendicular to the downward vector given to LookRotation
    // below.
    Math::Vector3 direction {1, 0, 0};
    // Steps back half a part length so that the centre of part 0, not its joint, lands on start.
    // With start x = 0 the joints are at -0.2, 0.2 and 0.6, and the centres of a straight chain at
    // 0, 0.4 and 0.8.
    Math::Vector3 joint = start - direction * 0.2f;
    for (size_t i = 0; i < count; ++i) {
        // The turn is applied to the running direction, so it accumulates: with bend 35, part 2
        // points 35 degrees away from part 1 and part 3 would point 70 degrees away. Parts 0 and 1
        // stay in line.
        if (i >= 2)
            direction = Math::Quaternion::FromAxisAngle({0, 1, 0}, bend * kPi / 180.0f) * direction;
        SVRagdollPartDescription& p = parts[i];
        // Gives part 0 the parent -1, which marks the root. Each later part names the part just
        // before it, so a parent comes earlier in the list than its child.
        p.parent = int32_t(i) - 1;
        p.jointPosition = svVec3(joint);
        p.position = svVec3(joint + direction * 0.2f);
        // Passing the chain direction as the up vector turns the capsule's long axis, its local y,
        // along the chain.
        const Math::Quaternion r = Math::Quaternion::LookRotation({0, -1, 0}, direction).normalized();
        p.rotation = {r.x, r.y, r.z, r.w};
        p.radius = 0.08f;
        // Half the cylinder plus the radius of the cap is 0.12 + 0.08 = 0.2, so a capsule is 0.4
        // long from tip to tip and meets its neighbours at the joints.
        p.halfHeight = 0.12f;
        p.mass = 3.0f;
        p.swingLimitDegrees = 40.0f;
        p.twistLimitDegrees = 30.0f;
        joint = joint + direction * 0.4f;
    }
    return parts;
}

// Wraps the parts in a description with values that create accepts. Fields not set here stay zero
// from the value initialisation.
SVRagdollDescription describe(const std::vector<SVRagdollPartDescription>& parts)
{
    SVRagdollDescription d {};
    d.structSize = sizeof d;
    d.collisionMask = ~0u;
    d.friction = 0.6f;
    d.restitution = 0.1f;
    d.linearDamping = 0.1f;
    d.angularDamping = 0.3f;
    // The description borrows the vector's storage and owns nothing. The vector must outlive it,
    // and replacing or growing the vector afterwards means setting this pointer and the count
    // again.
    d.parts = parts.data();
    d.partCount = parts.size();
    return d;
}

// The owner of `SlotFrame::Owner` as a dynamic box above a floor whose top is y = 0.
class ModuleRagdollsTest : public testing::Test {
protected:
    void SetUp() override
    {
        Entity* floor = o.scene.createEntity("Floor");
        // The box is 1 high and centred at -0.5, which puts its top face at y = 0. Height checks
        // in the tests rely on that.
        floor->getTransform()->setLocalPosition({0, -0.5f, 0});
        floor->addComponent<PhysicsCollider>()->setSize({40, 1, 40});
        // Gives the existing owner entity its collider and rigid body, so the empty name is never
        // used.
        addBody(o.scene, "", {5, 2, 0}, RigidbodyType::Dynamic, o.owner);
        // Makes the queued bodies exist before a test body starts; the services refuse to act on a
        // body that is still waiting to be built.
        world.flushPending();
    }
    void run(int steps)
    {
        for (int i = 0; i < steps; ++i)
            world.update(kRagdollStep, true);
    }

    // Members are built in this order and destroyed in reverse, so the execution scope is open
    // before the owner exists and closes after it is gone. The world reference below is taken from
    // the owner's scene and must stay declared after it.
    ModuleHost::ExecutionScope scope;
    SlotFrame::Owner o;
    PhysicsWorld& world = *o.scene.getPhysicsWorld();
    const SVRagdollsService& ragdolls = SlotFrame::service<SVRagdollsService>("Solvarin.Ragdolls", 1);
    const SVBodyMotionService& motion = SlotFrame::service<SVBodyMotionService>("Solvarin.BodyMotion", 1);
    const SVColliderBoundsService& bounds
        = SlotFrame::service<SVColliderBoundsService>("Solvarin.ColliderBounds", 2);
};

TEST_F(ModuleRagdollsTest, EverySlotFollowsTheFrame)
{
    const std::vector<SVRagdollPartDescription> parts = chain(2, {0, 3, 0});
    const SVRagdollDescription description = describe(parts);
    // Kept in a mutable variable because the cases capture it by reference, and the destroy case
    // puts a new id in it.
    uint64_t ragdoll = ragdolls.create(o.handle, &description);
    ASSERT_NE(ragdoll, 0u);
    Entity* target = addBody(o.scene, "Target", {-5, 2, 0}, RigidbodyType::Static);
    const uint64_t colliderId = target->getComponent<PhysicsCollider>()->getInstanceId();
    world.flushPending();
    // Results go into plain byte vectors, so the case table can carry one pointer type for four
    // different result layouts. Each is sized to the type its call writes.
    std::vector<uint8_t> countOut(sizeof(size_t)), snapshotOut(sizeof(SVBodyMotionSnapshot)),
        boundsOut(sizeof(SVColliderBounds)), stateOut(sizeof(SVColliderState));
    const SVBoxColliderUpdate box {sizeof(SVBoxColliderUpdate), {0, 0, 0}, {1, 1, 1}, 0};
    // Each call returns true only when the service reports success. The last lambda of a case,
    // where there is one, repeats the call with a null pointer in place of its input or output
    // struct.
    const std::vector<SlotFrame::Case> cases = {
        {"create", [&](uint64_t e, uint64_t) { return ragdolls.create(e, &description) != 0; }, false, false,
            nullptr, false, [&](uint64_t e) { return ragdolls.create(e, nullptr) != 0; }},
        {"readParts",
            [&](uint64_t e, uint64_t) {
                // Null parts with capacity 0 is the count query, which succeeds without any part
                // storage; the null variant below also drops the count pointer.
                return ragdolls.readParts(e, ragdoll, nullptr, 0, reinterpret_cast<size_t*>(countOut.data()))
                    == 1;
            },
            false, false, &countOut, false,
            [&](uint64_t e) { return ragdolls.readParts(e, ragdoll, nullptr, 0, nullptr) == 1; }},
        {"applyImpulse",
            [&](uint64_t e, uint64_t) {
                return ragdolls.applyImpulse(e, ragdoll, 1, {0, 1, 0}, {0, 3, 0}) == 1;
            }},
        {"destroy",
            [&](uint64_t e, uint64_t) {
                const bool done = ragdolls.destroy(e, ragdoll) == 1;
                // A successful destroy is followed by a new create, so that later calls, including
                // a repeat of this one, still find a live ragdoll under the captured id.
                if (done)
                    ragdoll = ragdolls.create(e, &description);
                return done;
            }},
        {"sample",
            [&](uint64_t e, uint64_t) {
                return motion.sample(
                           e, {5, 2, 0}, reinterpret_cast<SVBodyMotionSnapshot*>(snapshotOut.data()))
                    == 1;
            },
            false, false, &snapshotOut, false,
            [&](uint64_t e) {
                return motion.sample(e, {5, 2, 0}, nullptr) == 1;
            }},
        {"teleport",
            [&](uint64_t e, uint64_t) {
                return motion.teleport(e, {5, 2, 0}, {0, 0, 0, 1}, 0) == 1;
            }},
        {"setMotion",
            [&](uint64_t e, uint64_t) {
                return motion.setMotion(e, {5, 2, 0}, {0, 0, 0}, {0, 0, 0}) == 1;
            }},
        {"read",
            [&](uint64_t e, uint64_t s) {
                return bounds.read(e, s, reinterpret_cast<SVColliderBounds*>(boundsOut.data())) == 1;
            },
            false, true, &boundsOut, true,
            [&](uint64_t e) { return bounds.read(e, handleFor(target), nullptr) == 1; }},
        {"setBox",
            [&](uint64_t e, uint64_t s) {
                return bounds.setBox(e, {s, colliderId}, &box) == 1;
            },
            false, true, nullptr, true,
            [&](uint64_t e) {
                return bounds.setBox(e, {handleFor(target), colliderId}, nullptr) == 1;
            }},
        {"readState",
            [&](uint64_t e, uint64_t s) {
                return bounds.readState(
                           e, {s, colliderId}, reinterpret_cast<SVColliderState*>(stateOut.data()))
                    == 1;
            },
            false, true, &stateOut, true,
            [&](uint64_t e) {
                return bounds.readState(e, {handleFor(target), colliderId}, nullptr) == 1;
            }},
        {"setEnabled",
            [&](uint64_t e, uint64_t s) {
                return bounds.setEnabled(e, {s, colliderId}, 1) == 1;
            },
            false, true, nullptr, true},
    };
    SlotFrame::World frame = o.world();
    // The collider cases pair the handle they receive as s with colliderId, so the second entity
    // has to be the one that owns that collider. The null variants receive only e and therefore
    // name the target themselves.
    frame.second = handleFor(target);
    SlotFrame::check(cases, frame);
}

TEST_F(ModuleRagdollsTest, CreateChecksEveryValueBeforeBuilding)
{
    // Each case starts from a valid three-part chain and changes one thing. Several come in pairs
    // that pin a limit from both sides, such as 64 parts accepted and 65 refused, or layer 31
    // accepted and 32 refused.
    const struct {
        const char* name;
        std::function<void(SVRagdollDescription&, std::vector<SVRagdollPartDescription>&)> edit;
        bool created;
    } cases[] = {
        {"valid", [](auto&, auto&) {}, true},
        {"negative zero friction", [](auto& d, auto&) { d.friction = -0.0f; }, true},
        {"64 parts",
            [](auto&, auto& p) {
                p = chain(64, {0, 3, 0});
            },
            true},
        {"65 parts",
            [](auto&, auto& p) {
                p = chain(65, {0, 3, 0});
            },
            false},
        {"no parts", [](auto& d, auto&) { d.partCount = 0; }, false},
        {"null parts", [](auto& d, auto&) { d.parts = nullptr; }, false},
        {"structSize 44", [](auto& d, auto&) { d.structSize = 44; }, false},
        {"layer 32", [](auto& d, auto&) { d.collisionLayer = 32; }, false},
        {"layer 31", [](auto& d, auto&) { d.collisionLayer = 31; }, true},
        {"negative friction", [](auto& d, auto&) { d.friction = -0.01f; }, false},
        {"NaN friction", [](auto& d, auto&) { d.friction = kNaN; }, false},
        {"restitution above 1", [](auto& d, auto&) { d.restitution = 1.01f; }, false},
        {"linear damping above 1", [](auto& d, auto&) { d.linearDamping = 1.01f; }, false},
        {"angular damping NaN", [](auto& d, auto&) { d.angularDamping = kNaN; }, false},
        {"part 0 parent 0", [](auto&, auto& p) { p[0].parent = 0; }, false},
        {"part 2 parent 2", [](auto&, auto& p) { p[2].parent = 2; }, false},
        {"part 2 parent -1", [](auto&, auto& p) { p[2].parent = -1; }, false},
        {"part 2 parent 0", [](auto&, auto& p) { p[2].parent = 0; }, true},
        {"NaN position", [](auto&, auto& p) { p[1].position.y = kNaN; }, false},
        {"far joint", [](auto&, auto& p) { p[1].jointPosition.x = 1000001.0f; }, false},
        {"fast part", [](auto&, auto& p) { p[2].linearVelocity.z = 10001.0f; }, false},
        {"infinite spin",
            [](auto&, auto& p) { p[2].angularVelocity.x = std::numeric_limits<float>::infinity(); }, false},
        {"thin part", [](auto&, auto& p) { p[1].radius = 0.024f; }, false},
        {"short part", [](auto&, auto& p) { p[1].halfHeight = 0.009f; }, false},
        {"light part", [](auto&, auto& p) { p[1].mass = 0.24f; }, false},
        {"swing below 5", [](auto&, auto& p) { p[1].swingLimitDegrees = 4.9f; }, false},
        {"swing above 175", [](auto&, auto& p) { p[1].swingLimitDegrees = 175.1f; }, false},
        {"twist below 3", [](auto&, auto& p) { p[1].twistLimitDegrees = 2.9f; }, false},
        {"zero rotation",
            [](auto&, auto& p) {
                p[1].rotation = {0, 0, 0, 0};
            },
            false},
        {"long rotation",
            [](auto&, auto& p) {
                p[1].rotation = {0, 0, 0, 1e6f};
            },
            true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SVRagdollPartDescription> parts = chain(3, {0, 3, 0});
        SVRagdollDescription d = describe(parts);
        c.edit(d, parts);
        // An edit may have replaced the whole vector, as the 64-part case does, which leaves the
        // old pointer and count stale. Both are refreshed here, except where the case set them to
        // null or zero on purpose.
        if (d.parts)
            d.parts = parts.data();
        if (d.partCount != 0)
            d.partCount = parts.size();
        const size_t before = world.ragdollsOf(o.owner).size();
        const uint64_t id = ragdolls.create(o.handle, &d);
        EXPECT_EQ(id != 0, c.created);
        // The world's own list is compared as well as the id, so a refused create that left a
        // ragdoll behind would fail here.
        EXPECT_EQ(world.ragdollsOf(o.owner).size(), before + (c.created ? 1 : 0));
        // Removes the ragdoll so that the next case does not build its chain on top of this one.
        if (id)
            ragdolls.destroy(o.handle, id);
    }
}

TEST_F(ModuleRagdollsTest, PartsAreReadCountFirstAndBelongToTheirOwner)
{
    const std::vector<SVRagdollPartDescription> parts = chain(3, {0, 3, 0});
    const SVRagdollDescription d = describe(parts);
    const uint64_t id = ragdolls.create(o.handle, &d);
    ASSERT_NE(id, 0u);
    const uint64_t stranger = handleFor(o.scene.createEntity("Stranger"));

    // Starts at a value that is neither the part count nor zero, so the checks show that the call
    // really wrote it.
    size_t count = 99;
    EXPECT_EQ(ragdolls.readParts(o.handle, id, nullptr, 0, &count), 1);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(ragdolls.readParts(o.handle, id, nullptr, 1, &count), -1) << "null parts with a capacity";
    EXPECT_EQ(count, 0u);
    SVRagdollPartState states[3];
    std::memset(states, 0xAB, sizeof states);
    // Room for 2 of 3 parts gives result 0, distinct from -1 for a bad request: the count still
    // reports the 3 that are needed, so a caller can resize and ask again.
    EXPECT_EQ(ragdolls.readParts(o.handle, id, states, 2, &count), 0);
    EXPECT_EQ(count, 3u);
    uint8_t first = 0;
    std::memcpy(&first, &states[0], 1);
    EXPECT_EQ(first, 0xAB) << "nothing written";
    ASSERT_EQ(ragdolls.readParts(o.handle, id, states, 3, &count), 1);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(states[i].position.x, parts[i].position.x, 1e-4f) << i;
        EXPECT_NEAR(states[i].position.y, 3.0f, 1e-4f) << i;
    }
    // Another entity gets the same answer as for an unknown id, -1 with the count cleared, even
    // though the ragdoll exists.
    EXPECT_EQ(ragdolls.readParts(stranger, id, states, 3, &count), -1);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(ragdolls.readParts(o.handle, id + 1000, nullptr, 0, &count), -1);

    // Impulses reach a part the ragdoll has, with finite, bounded values.
    EXPECT_EQ(ragdolls.applyImpulse(o.handle, id, 3, {0, 50, 0}, {0, 3, 0}), 0u);
    EXPECT_EQ(ragdolls.applyImpulse(o.handle, id, 2, {0, kNaN, 0}, {0, 3, 0}), 0u);
    EXPECT_EQ(ragdolls.applyImpulse(o.handle, id, 2, {0, 2000000, 0}, {0, 3, 0}), 0u);
    EXPECT_EQ(ragdolls.applyImpulse(stranger, id, 2, {0, 50, 0}, {0, 3, 0}), 0u);
    ASSERT_EQ(ragdolls.readParts(o.handle, id, states, 3, &count), 1);
    // Exact zero can be expected because no step has run since create, so gravity has not yet
    // added any velocity.
    EXPECT_EQ(states[2].linearVelocity.y, 0.0f) << "refused impulses changed nothing";
    // The point is the centre of part 2, so the push adds no spin. With mass 3 an impulse of 50
    // gives roughly 50 / 3 = 16.7 upward, well over the threshold below.
    EXPECT_EQ(
        ragdolls.applyImpulse(o.handle, id, 2, {0, 50, 0}, svVec3(Math::Vector3(parts[2].position.x, 3, 0))),
        1u);
    ASSERT_EQ(ragdolls.readParts(o.handle, id, states, 3, &count), 1);
    EXPECT_GT(states[2].linearVelocity.y, 1.0f);

    // Only the owner destroys it.
    EXPECT_EQ(ragdolls.destroy(stranger, id), 0u);
    EXPECT_EQ(world.projectRagdollPartCount(o.owner, id), 3u);
    EXPECT_EQ(ragdolls.destroy(o.handle, id), 1u);
    EXPECT_EQ(world.projectRagdollPartCount(o.owner, id), 0u);
    EXPECT_EQ(ragdolls.destroy(o.handle, id), 0u);
}

TEST_F(ModuleRagdollsTest, DroppedPartsKeepTheirSwingLimit)
{
    // The bend of 35 degrees and the spin on the last part load its joint from the start, while
    // the chain falls from y = 3 onto the floor.
    std::vector<SVRagdollPartDescription> parts = chain(3, {0, 3, 0}, 35.0f);
    parts[2].angularVelocity = {0, 12, 0};
    const SVRagdollDescription d = describe(parts);
    const uint64_t id = ragdolls.create(o.handle, &d);
    ASSERT_NE(id, 0u);
    SVRagdollPartState states[3];
    size_t count = 0;
    // Holds the largest value of swing minus limit over all steps and joints. It starts below
    // anything a sample can give, as a swing of 0 against a limit of 40 already yields -40.
    float excess = -180.0f;
    for (int step = 0; step < 240; ++step) {
        run(1);
        ASSERT_EQ(ragdolls.readParts(o.handle, id, states, 3, &count), 1);
        for (size_t i = 1; i < 3; ++i) {
            const SVRagdollPartDescription& child = parts[i];
            const SVRagdollPartDescription& parent = parts[size_t(child.parent)];
            // Line from the parent's centre to the child's centre at creation, used as the shared
            // reference axis for the joint.
            const Math::Vector3 twist = (Math::Vector3(child.position.x, child.position.y, child.position.z)
                - Math::Vector3(parent.position.x, parent.position.y, parent.position.z))
                                            .normalized();
            // The twist axis in each body as joined, then in the world now.
            const Math::Vector3 a
                = quaternion(states[child.parent].rotation) * (quaternion(parent.rotation).inverse() * twist);
            const Math::Vector3 b
                = quaternion(states[i].rotation) * (quaternion(child.rotation).inverse() * twist);
            // Rounding can push the dot product just past 1, where acos returns NaN. std::max
            // would then keep the old excess and the sample would be lost silently, hence the
            // clamp.
            const float swing = std::acos(std::clamp(a.dot(b), -1.0f, 1.0f)) * 180.0f / kPi;
            excess = std::max(excess, swing - child.swingLimitDegrees);
        }
    }
    // Allows 3 degrees of overshoot: with the limit at 40, a measured swing of 43 still passes.
    EXPECT_LE(excess, 3.0f);
    EXPECT_GT(excess, -40.0f) << "the joints moved";
    for (const SVRagdollPartState& s : states)
        EXPECT_GT(s.position.y, 0.0f);
}

TEST_F(ModuleRagdollsTest, MotionSamplesAnyBodyAndMovesOnlyDynamicOnes)
{
    Entity* fixed = addBody(o.scene, "Static", {0, 2, 5}, RigidbodyType::Static);
    Entity* kinematic = addBody(o.scene, "Kinematic", {0, 2, -5}, RigidbodyType::Kinematic);
    world.flushPending();
    // Pairs each body type with the motion code that sample reports and with the result expected
    // from teleport and setMotion, which is 1 for the dynamic body alone.
    const struct {
        const char* name;
        uint64_t handle;
        uint32_t motion;
        uint32_t moves;
    } bodies[] = {
        {"static", handleFor(fixed), 1, 0},
        {"dynamic", o.handle, 2, 1},
        {"kinematic", handleFor(kinematic), 3, 0},
    };
    for (const auto& b : bodies) {
        SCOPED_TRACE(b.name);
        SVBodyMotionSnapshot s;
        ASSERT_EQ(motion.sample(b.handle, {0, 0, 0}, &s), 1u);
        EXPECT_EQ(s.motion, b.motion);
        EXPECT_EQ(motion.teleport(b.handle, {1, 2, 3}, {0, 0, 0, 1}, 0), b.moves);
        EXPECT_EQ(motion.setMotion(b.handle, {1, 2, 3}, {0, 1, 0}, {0, 0, 0}), b.moves);
    }

    // The dynamic body moved and now carries the velocity; the rotation came normalised.
    const float half = 0.70710678f;
    // This quaternion has length 4. Normalised, it is a quarter turn about y with y = 0.7071,
    // which is the value checked below.
    ASSERT_EQ(motion.teleport(o.handle, {4, 5, 6}, {0, half * 4, 0, half * 4}, 0), 1u);
    // No step runs between this call and the sample, so gravity and damping cannot disturb the
    // velocity. With zero spin the velocity at the sampled point equals the linear one.
    ASSERT_EQ(motion.setMotion(o.handle, {4, 5, 6}, {1, 0, 0}, {0, 0, 0}), 1u);
    SVBodyMotionSnapshot s;
    ASSERT_EQ(motion.sample(o.handle, {4, 5, 6}, &s), 1u);
    EXPECT_NEAR(s.position.x, 4.0f, 1e-4f);
    EXPECT_NEAR(s.rotation.y, half, 1e-4f);
    EXPECT_NEAR(s.pointVelocity.x, 1.0f, 1e-4f);

    const struct {
        const char* name;
        std::function<uint32_t()> call;
    } refused[] = {
        {"keepVelocity 2",
            [&] {
                return motion.teleport(o.handle, {4, 5, 6}, {0, 0, 0, 1}, 2);
            }},
        {"zero rotation",
            [&] {
                return motion.teleport(o.handle, {4, 5, 6}, {0, 0, 0, 0}, 0);
            }},
        {"far position",
            [&] {
                return motion.teleport(o.handle, {2000000, 0, 0}, {0, 0, 0, 1}, 1);
            }},
        {"fast velocity",
            [&] {
                return motion.setMotion(o.handle, {0, 0, 0}, {10001, 0, 0}, {0, 0, 0});
            }},
        {"NaN pivot",
            [&] {
                return motion.setMotion(o.handle, {kNaN, 0, 0}, {0, 0, 0}, {0, 0, 0});
            }},
        {"NaN sample point",
            [&] {
                SVBodyMotionSnapshot snapshot;
                return motion.sample(o.handle, {kNaN, 0, 0}, &snapshot);
            }},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.call(), 0u);
    }
    ASSERT_EQ(motion.sample(o.handle, {4, 5, 6}, &s), 1u);
    EXPECT_NEAR(s.position.x, 4.0f, 1e-4f) << "refused calls moved nothing";
    EXPECT_NEAR(s.linearVelocity.x, 1.0f, 1e-4f);

    // A body waiting for its rebuild, and one under an inactive parent, are not touched.
    for (const char* state : {"rebuild pending", "inactive parent"}) {
        SCOPED_TRACE(state);
        if (std::string(state) == "rebuild pending")
            world.queueBodyRebuild(o.owner);
        else
            o.parent->setActive(false);
        // Called before the flush, while the rebuild is still queued.
        EXPECT_EQ(motion.sample(o.handle, {0, 0, 0}, &s), 0u);
        EXPECT_EQ(motion.teleport(o.handle, {0, 9, 0}, {0, 0, 0, 1}, 0), 0u);
        EXPECT_EQ(motion.setMotion(o.handle, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}), 0u);
        world.flushPending();
    }
}

TEST_F(ModuleRagdollsTest, ColliderBoundsReadAndEditOnlyWhatPasses)
{
    Entity* target = o.scene.createEntity("Pill");
    auto* collider = target->addComponent<PhysicsCollider>();
    // The capsule shape and the trigger flag are the opposite of what the update below would set,
    // so a refused update that was applied in part shows up in either check.
    collider->setShapeType(PhysicsCollider::ShapeType::Capsule);
    collider->setCenter({0, 1, 0});
    collider->setHeight(2.5f);
    collider->setTrigger(true);
    world.flushPending();
    const uint64_t th = handleFor(target);
    const SVComponentHandle handle {th, collider->getInstanceId()};

    SVColliderBounds b;
    ASSERT_EQ(bounds.read(o.handle, th, &b), 1u);
    EXPECT_EQ(b.collider.entity, th);
    EXPECT_EQ(b.collider.component, collider->getInstanceId());
    EXPECT_EQ(b.center.y, 1.0f);
    EXPECT_EQ(b.trigger, 1u);
    SVColliderState state;
    ASSERT_EQ(bounds.readState(o.handle, handle, &state), 1u);
    EXPECT_EQ(state.height, 2.5f);
    EXPECT_EQ(state.enabled, 1u);

    const SVBoxColliderUpdate good {sizeof(SVBoxColliderUpdate), {0, 0.5f, 0}, {2, 1, 3}, 0};
    const struct {
        const char* name;
        std::function<void(SVBoxColliderUpdate&)> edit;
        SVComponentHandle handle;
    } refused[] = {
        {"structSize 28", [](SVBoxColliderUpdate& u) { u.structSize = 28; }, handle},
        {"zero size", [](SVBoxColliderUpdate& u) { u.size.y = 0; }, handle},
        {"negative size", [](SVBoxColliderUpdate& u) { u.size.x = -1; }, handle},
        {"NaN center", [](SVBoxColliderUpdate& u) { u.center.z = kNaN; }, handle},
        {"squared center overflows", [](SVBoxColliderUpdate& u) { u.center.x = 1e30f; }, handle},
        {"trigger 2", [](SVBoxColliderUpdate& u) { u.trigger = 2; }, handle},
        {"another component id", [](SVBoxColliderUpdate&) {}, {th, collider->getInstanceId() + 1}},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        SVBoxColliderUpdate u = good;
        r.edit(u);
        EXPECT_EQ(bounds.setBox(o.handle, r.handle, &u), 0u);
        EXPECT_EQ(collider->getShapeType(), PhysicsCollider::ShapeType::Capsule);
        EXPECT_TRUE(collider->isTrigger());
    }
    ASSERT_EQ(bounds.setBox(o.handle, handle, &good), 1u);
    EXPECT_EQ(collider->getShapeType(), PhysicsCollider::ShapeType::Box);
    EXPECT_EQ(collider->getSize(), Math::Vector3(2, 1, 3));
    EXPECT_FALSE(collider->isTrigger());

    // The current value changes nothing; a new one flips the flag and queues the body.
    world.flushPending();
    EXPECT_EQ(bounds.setEnabled(o.handle, handle, 1), 1u);
    EXPECT_FALSE(world.isBodyRebuildPending(target));
    EXPECT_EQ(bounds.setEnabled(o.handle, handle, 2), 0u);
    EXPECT_EQ(bounds.setEnabled(o.handle, handle, 0), 1u);
    EXPECT_FALSE(collider->isEnabled());
    EXPECT_TRUE(world.isBodyRebuildPending(target));

    // The first version's table stops after setBox.
    const auto& v1 = SlotFrame::service<SVColliderBoundsService>("Solvarin.ColliderBounds", 1);
    EXPECT_EQ(v1.size, 24u);
    EXPECT_EQ(v1.read, bounds.read);
}

TEST_F(ModuleRagdollsTest, ComponentsWaitingForRemovalAreNotActedOn)
{
    const struct {
        const char* name;
        bool collider;
    } cases[] = {{"rigid body", false}, {"collider", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Entity* e = addBody(o.scene, c.name, {0, 3, 0}, RigidbodyType::Dynamic);
        world.flushPending();
        const uint64_t h = handleFor(e);
        auto* collider = e->getComponent<PhysicsCollider>();
        const SVComponentHandle handle {h, collider->getInstanceId()};
        SVBodyMotionSnapshot s;
        SVColliderBounds b;
        ASSERT_EQ(motion.sample(h, {0, 3, 0}, &s), 1u);
        ASSERT_EQ(bounds.read(o.handle, h, &b), 1u);
        // While this scope is open, a requested removal stays queued, which leaves the component
        // attached but marked. It closes at the end of each pass, so each case has its own pending
        // removal.
        Scene::IterationScope iteration(o.scene);
        Component* removed = c.collider ? static_cast<Component*>(collider) : e->getComponent<Rigidbody>();
        ASSERT_TRUE(o.scene.requestRemoveComponent(e, removed));
        // A body's motion needs both parts, so losing either one refuses these calls. The samples
        // taken before the removal show that the same calls worked until then.
        EXPECT_EQ(motion.sample(h, {0, 3, 0}, &s), 0u);
        EXPECT_EQ(motion.setMotion(h, {0, 3, 0}, {1, 0, 0}, {0, 0, 0}), 0u);
        // Bounds depend on the collider only: with just the rigid body on its way out, reading and
        // editing still succeed.
        EXPECT_EQ(bounds.read(o.handle, h, &b), c.collider ? 0u : 1u);
        EXPECT_EQ(bounds.setEnabled(o.handle, handle, 0), c.collider ? 0u : 1u);
    }
}

TEST_F(ModuleRagdollsTest, VehicleRigsKeepTheirCollider)
{
    PhysicsWorld::VehicleSettings car;
    car.wheelPositions
        = {{{-0.4f, -0.5f, -0.4f}, {0.4f, -0.5f, -0.4f}, {-0.4f, -0.5f, 0.4f}, {0.4f, -0.5f, 0.4f}}};
    ASSERT_TRUE(world.createVehicle(o.owner, car));
    const SVComponentHandle handle {o.handle, o.owner->getComponent<PhysicsCollider>()->getInstanceId()};
    // A valid update by itself, so its refusal comes from the vehicle and not from the values.
    const SVBoxColliderUpdate box {sizeof(SVBoxColliderUpdate), {0, 0, 0}, {2, 2, 2}, 0};
    const uint64_t other = handleFor(o.scene.createEntity("Driver"));
    EXPECT_EQ(bounds.setBox(other, handle, &box), 0u);
    EXPECT_EQ(bounds.setEnabled(other, handle, 0), 0u);
    EXPECT_EQ(o.owner->getComponent<PhysicsCollider>()->getSize(), Math::Vector3(1, 1, 1));
    EXPECT_TRUE(o.owner->getComponent<PhysicsCollider>()->isEnabled());
    // The body is dynamic and was movable before createVehicle, so the vehicle is what makes
    // teleport refuse. Reading the bounds, checked last, stays allowed.
    EXPECT_EQ(motion.teleport(o.handle, {0, 5, 0}, {0, 0, 0, 1}, 0), 0u);
    SVColliderBounds b;
    EXPECT_EQ(bounds.read(other, o.handle, &b), 1u);
}

} // namespace
