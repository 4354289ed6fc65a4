/*
 * Runs the ragdoll calls of the physics world in small scenes and checks what they return and how
 * the parts move. Each test builds its own RagdollScene, lays out part descriptions with chain and
 * hands them to createRagdoll, which returns an id, or 0 when it refuses. The id is then used to
 * drive, push, read or destroy the ragdoll, with run stepping the world between those calls where
 * motion matters. Poses come back as one matrix per part, in the order of the descriptions, and
 * are judged by height, by travel or by swingDegrees. Contacts reach the tests through a
 * CollisionNameLog, which has to sit on the entity whose hooks are wanted.
 */
#include "Physics/PhysicsWorld.h"
#include "Scene/Component.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "Support/NonFinite.h"
#include "Core/Math/MathConstants.h"
#include "Support/TestSteps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace Solvarin;
using Part = PhysicsWorld::RagdollPartDesc;

namespace {

using Solvarin::Testing::kFrameStep;
using Solvarin::Math::kPi;
using Solvarin::Testing::kNaN;

/// Logs "<entity>:<other>" for every collision hook.
class CollisionNameLog : public Component {
public:
    std::string getTypeName() const override { return "ContactLog"; }
    std::type_index getTypeIndex() const override { return std::type_index(typeid(CollisionNameLog)); }
    uint64_t getFastTypeId() const override { return ComponentFastTypeId<CollisionNameLog>(); }

    // Enter and stay both append here, so a touch that lasts can repeat the same line. Tests
    // therefore ask whether a line is present or absent, not how often a given touch happened.
    std::vector<std::string> lines;

    void OnCollisionEnter(const PhysicsContact& c) override { log(c); }
    void OnCollisionStay(const PhysicsContact& c) override { log(c); }

private:
    void log(const PhysicsContact& c)
    {
        // A contact without another entity is logged as "?", so it cannot pass for a named one.
        lines.push_back(getEntity()->getName() + ":" + (c.other ? c.other->getName() : "?"));
    }
};

// A scene with a floor whose top face is at y = 0, and one entity, "Doll", for ragdolls that need
// an owner. The member order matters: world is taken from scene and owner is created in it, so
// scene has to be declared first.
struct RagdollScene {
    Scene scene {"Ragdolls"};
    PhysicsWorld& world = *scene.getPhysicsWorld();
    Entity* owner = scene.createEntity("Doll");

    RagdollScene()
    {
        Entity* floor = scene.createEntity("Floor");
        // The box is 1 high and centred at -0.5, which puts its top at 0. A part lying flat
        // therefore rests with its centre at its own radius, and a height below 0 means it fell
        // through.
        floor->getTransform()->setLocalPosition({0, -0.5f, 0});
        floor->addComponent<PhysicsCollider>()->setSize({40, 1, 40});
        world.flushPending();
    }

    void run(int steps)
    {
        // Steps are fixed, so the counts used by the tests are times: 120 steps are 2 seconds.
        for (int i = 0; i < steps; ++i)
            world.update(kFrameStep, true);
    }
};

/// `count` capsules of length 0.4 laid out from `start` along +x, each the child of the one
/// before; from the third on each turns `bend` degrees about the vertical.
std::vector<Part> chain(int count, Math::Vector3 start, float bend = 0.0f)
{
    std::vector<Part> parts(static_cast<size_t>(count));
    Math::Vector3 direction {1, 0, 0};
    // start is the centre of part 0, so its joint lies half a length behind it. With start at x =
    // 0 the joints are at -0.2, 0.2, 0.6 and the centres at 0, 0.4, 0.8 while the chain is
    // straight.
    Math::Vector3 joint = start - direction * 0.2f;
    for (int i = 0; i < count; ++i) {
        // The turn adds up because direction keeps it: with a bend of 50, part 2 points 50 degrees
        // off the x axis and a part 3 would point 100 degrees off. The axis is vertical, so the
        // chain stays level and the downward forward vector below stays perpendicular to it.
        if (i >= 2)
            direction = Math::Quaternion::FromAxisAngle({0, 1, 0}, bend * kPi / 180.0f) * direction;
        Part& p = parts[size_t(i)];
        p.name = "part" + std::to_string(i);
        // Part 0 gets -1, which makes it the root.
        p.parent = i - 1;
        p.jointPosition = joint;
        p.position = joint + direction * 0.2f;
        // The capsule's axis (local Y) along the chain.
        p.rotation = Math::Quaternion::LookRotation({0, -1, 0}, direction).normalized();
        joint = joint + direction * 0.4f;
    }
    return parts;
}

// Rebuilds the rotation from two columns of a pose matrix and ignores the translation.
// LookRotation takes the direction of local -Z as forward, hence the negated column 2; column 1 is
// up. It expects a matrix without shear or mirroring.
Math::Quaternion rotationOf(const Math::Matrix4x4& m)
{
    const Math::Vector4 f = m.column(2);
    const Math::Vector4 u = m.column(1);
    return Math::Quaternion::LookRotation({-f.x, -f.y, -f.z}, {u.x, u.y, u.z}).normalized();
}

/// Angle in degrees between the twist axes of a joint's two bodies, as they were joined.
float swingDegrees(const std::vector<Part>& parts, const std::vector<Math::Matrix4x4>& now, size_t child)
{
    // The child must have a valid parent. For a root the -1 would turn into a huge index.
    const size_t parent = size_t(parts[child].parent);
    // The line from the parent's centre to the child's in the starting pose serves as the shared
    // axis. Each body keeps it in its own local frame and turns it by its current rotation, so the
    // result is 0 in the starting pose even for a bent chain, and grows only as the joint moves.
    const Math::Vector3 twist = (parts[child].position - parts[parent].position).normalized();
    const Math::Vector3 inParent = parts[parent].rotation.inverse() * twist;
    const Math::Vector3 inChild = parts[child].rotation.inverse() * twist;
    const Math::Vector3 a = rotationOf(now[parent]) * inParent;
    const Math::Vector3 b = rotationOf(now[child]) * inChild;
    // Rounding can push the dot product just past 1, where acos would give NaN, so it is clamped
    // first.
    return std::acos(std::clamp(a.dot(b), -1.0f, 1.0f)) * 180.0f / kPi;
}

// The starting pose as world matrices of unit scale, in part order, which is the form
// driveRagdollPose takes.
std::vector<Math::Matrix4x4> posesOf(const std::vector<Part>& parts)
{
    std::vector<Math::Matrix4x4> poses;
    for (const Part& p : parts)
        poses.push_back(Math::Matrix4x4::TRS(p.position, p.rotation, {1, 1, 1}));
    return poses;
}

} // namespace

// The limits are checked after each of the 300 steps, not only at the end, because a joint could
// overshoot during the fall and settle back. Rest, height and contacts are checked once the 5
// seconds are over.
TEST(PhysicsRagdolls, DroppedChainComesToRestWithinItsLimitsAndNeverTouchesItself)
{
    RagdollScene s;
    auto* log = s.owner->addComponent<CollisionNameLog>();
    std::vector<Part> parts = chain(3, {0, 3, 0}, 50.0f);
    // The last part starts with a spin about the vertical, so its joint is swung hard towards its
    // limit while the chain is still falling.
    parts[2].angularVelocity = {0, 12, 0};
    const uint64_t id = s.world.createRagdoll(parts, s.owner, false, nullptr);
    ASSERT_NE(id, 0u);
    // Holds the worst overshoot past the 55 degrees that a part gets when it sets no swing limit.
    // It starts at 0, so joints within the limit leave it alone; 3 degrees of give are accepted
    // for the solver.
    float excess = 0.0f;
    std::vector<Math::Matrix4x4> now;
    for (int step = 0; step < 300; ++step) {
        s.run(1);
        ASSERT_TRUE(s.world.getRagdollTransforms(id, now));
        // Starts at 1, as the root has no parent to measure a swing against.
        for (size_t i = 1; i < parts.size(); ++i)
            excess = std::max(excess, swingDegrees(parts, now, i) - 55.0f);
    }
    EXPECT_LE(excess, 3.0f);
    std::vector<Math::Vector3> linear, angular;
    ASSERT_TRUE(s.world.getRagdollVelocities(id, linear, angular));
    ASSERT_EQ(linear.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_LT(linear[i].length(), 0.05f) << "part " << i;
        EXPECT_LT(angular[i].length(), 0.2f) << "part " << i;
        // 0.08 is the radius of a part that sets none, so this height means the part lies flat on
        // the floor.
        EXPECT_NEAR(now[i].getTranslation().y, 0.08f, 0.03f) << "part " << i;
    }
    EXPECT_NE(std::find(log->lines.begin(), log->lines.end(), "Doll:Floor"), log->lines.end());
    // A line "Doll:Doll" would mean that two parts of this one owner touched.
    EXPECT_EQ(std::find(log->lines.begin(), log->lines.end(), "Doll:Doll"), log->lines.end());
}

// The floors are seen through their effects: the resting height shows the radius in use, and the
// speed gained from a known impulse shows the mass.
TEST(PhysicsRagdolls, TinyPartsTakeTheFloorsOfRadiusAndMass)
{
    RagdollScene s;
    std::vector<Part> parts = chain(1, {0, 0.3f, 0});
    parts[0].radius = 0.01f;
    parts[0].mass = 0.1f;
    const uint64_t id = s.world.createRagdoll(parts, nullptr, false, nullptr);
    ASSERT_NE(id, 0u);
    s.run(120);
    std::vector<Math::Matrix4x4> now;
    ASSERT_TRUE(s.world.getRagdollTransforms(id, now));
    EXPECT_NEAR(now[0].getTranslation().y, 0.025f, 0.004f) << "resting on a radius of 0.025";

    std::vector<Math::Vector3> before, after, angular;
    s.world.getRagdollVelocities(id, before, angular);
    // The push goes through the part's centre, so it adds speed without spin. No step runs between
    // the two readings, which keeps gravity and friction out of the difference: 1 / 0.25 = 4 m/s,
    // where the given mass of 0.1 would have led to 10.
    s.world.applyRagdollImpulse(id, 0, {0, 0, 1}, now[0].getTranslation());
    s.world.getRagdollVelocities(id, after, angular);
    EXPECT_NEAR(after[0].z - before[0].z, 1.0f / 0.25f, 0.01f) << "a mass of 0.25";
    // The ragdoll has only part 0, so both indices lie just outside it and the impulse must be
    // dropped. The speeds can be compared exactly because nothing has stepped since the last
    // reading.
    for (int part : {-1, 1}) {
        s.world.applyRagdollImpulse(id, part, {0, 0, 1}, now[0].getTranslation());
        std::vector<Math::Vector3> unchanged;
        s.world.getRagdollVelocities(id, unchanged, angular);
        EXPECT_EQ(unchanged[0].z, after[0].z) << "part " << part;
    }
}

TEST(PhysicsRagdolls, SwingLimitIsClampedBeforeTheJointHoldsIt)
{
    // A kinematic root holds a horizontal child that sags under gravity onto its cone.
    struct Case {
        float given;
        float expected;
    };
    // A limit of 2 is raised to 5, while 30 is kept as given. The check below allows 2.5 degrees
    // either way, so the lowest angle accepted for the first case is 2.5 and a joint resting at 2
    // would fail.
    for (const Case c : {Case {2.0f, 5.0f}, Case {30.0f, 30.0f}}) {
        SCOPED_TRACE(c.given);
        RagdollScene s;
        std::vector<Part> parts = chain(2, {0, 2, 0});
        parts[0].kinematic = true;
        parts[1].swingLimitDegrees = c.given;
        // Created as powered but never driven, so no motor carries the child and only the cone
        // stops its sag.
        const uint64_t id = s.world.createRagdoll(parts, nullptr, true, nullptr);
        ASSERT_NE(id, 0u);
        s.run(120);
        std::vector<Math::Matrix4x4> now;
        ASSERT_TRUE(s.world.getRagdollTransforms(id, now));
        EXPECT_NEAR(swingDegrees(parts, now, 1), c.expected, 2.5f);
        EXPECT_NEAR(now[0].getTranslation().y, 2.0f, 1e-5f) << "the kinematic root stays";
    }
}

// One drive call sets the motors and their target, and the steps that follow rely on them staying
// on. The undriven ragdoll at the end is the control: it shows that the child would sag if the
// motors did nothing.
TEST(PhysicsRagdolls, DrivenPoseHoldsAgainstGravityWithTheStrengthsFrequency)
{
    struct Case {
        float strength;
        float frequency;
    };
    // The expected values fit 4.5 + 4 * strength, with the strength held to 0 to 1: 0.5 gives 6.5
    // and 2 gives the same 8.5 as 1. A negative strength and NaN both count as 0 and still leave a
    // motor of 4.5.
    for (const Case c : {Case {1.0f, 8.5f}, Case {2.0f, 8.5f}, Case {0.5f, 6.5f}, Case {-1.0f, 4.5f},
             Case {kNaN, 4.5f}}) {
        SCOPED_TRACE(c.strength);
        RagdollScene s;
        std::vector<Part> parts = chain(2, {0, 2, 0});
        parts[0].kinematic = true;
        const uint64_t id = s.world.createRagdoll(parts, nullptr, true, nullptr);
        ASSERT_NE(id, 0u);
        EXPECT_EQ(s.world.ragdollMotorFrequency(id, 1), 0.0f) << "motors off until driven";
        s.world.driveRagdollPose(id, posesOf(parts), kFrameStep, c.strength);
        EXPECT_EQ(s.world.ragdollMotorFrequency(id, 1), c.frequency);
        EXPECT_EQ(s.world.ragdollMotorFrequency(id, 0), 0.0f) << "the root has no joint";
        s.run(120);
        std::vector<Math::Matrix4x4> now;
        ASSERT_TRUE(s.world.getRagdollTransforms(id, now));
        // Only full strength has to hold the pose to within 10 degrees. The weaker cases are
        // checked by their frequency alone.
        if (c.strength == 1.0f) {
            EXPECT_LT(swingDegrees(parts, now, 1), 10.0f);
        }
    }
    // Undriven, the same child sags onto its 55 degree cone.
    RagdollScene s;
    std::vector<Part> parts = chain(2, {0, 2, 0});
    parts[0].kinematic = true;
    const uint64_t id = s.world.createRagdoll(parts, nullptr, true, nullptr);
    s.run(120);
    std::vector<Math::Matrix4x4> now;
    s.world.getRagdollTransforms(id, now);
    // The cone stops the child at about 55 degrees, far from the 10 allowed above, so the two
    // outcomes cannot be confused.
    EXPECT_GT(swingDegrees(parts, now, 1), 45.0f);
}

// A kinematic root would jump to its target at once and a driven joint would get a frequency, so
// both are watched after a row of calls that must be ignored.
TEST(PhysicsRagdolls, DrivingWithNoTimeOrAWrongMatrixCountChangesNothing)
{
    RagdollScene s;
    std::vector<Part> parts = chain(3, {0, 2, 0});
    parts[0].kinematic = true;
    const uint64_t id = s.world.createRagdoll(parts, nullptr, true, nullptr);
    ASSERT_NE(id, 0u);
    // The target is the starting pose shifted by 1 m along x in world space. Multiplying from the
    // left leaves the rotations as they are.
    std::vector<Math::Matrix4x4> moved = posesOf(parts);
    for (Math::Matrix4x4& m : moved)
        m = Math::Matrix4x4::Translation({1, 0, 0}) * m;
    // One matrix short: 2 for a ragdoll of 3 parts.
    std::vector<Math::Matrix4x4> short1(moved.begin(), moved.end() - 1);
    s.world.driveRagdollPose(id, moved, 0.0f, 1.0f);
    s.world.driveRagdollPose(id, moved, -kFrameStep, 1.0f);
    s.world.driveRagdollPose(id, moved, kNaN, 1.0f);
    s.world.driveRagdollPose(id, short1, kFrameStep, 1.0f);
    s.world.driveRagdollPose(id, {}, kFrameStep, 1.0f);
    s.world.driveRagdollPose(id + 1000, moved, kFrameStep, 1.0f);
    std::vector<Math::Matrix4x4> now;
    ASSERT_TRUE(s.world.getRagdollTransforms(id, now));
    // No step has run, so even one accepted call would show here as x = 1.
    EXPECT_EQ(now[0].getTranslation().x, 0.0f);
    EXPECT_EQ(s.world.ragdollMotorFrequency(id, 1), 0.0f);
    // The same ragdoll and the same target with a valid time step do take effect, which proves
    // that the calls before were turned down for their arguments. The move is visible without
    // stepping the world.
    s.world.driveRagdollPose(id, moved, kFrameStep, 1.0f);
    ASSERT_TRUE(s.world.getRagdollTransforms(id, now));
    EXPECT_NEAR(now[0].getTranslation().x, 1.0f, 1e-5f) << "a kinematic part is moved to its target";
    EXPECT_EQ(s.world.ragdollMotorFrequency(id, 2), 8.5f);
}

TEST(PhysicsRagdolls, PartsWithoutAnEarlierParentAreRoots)
{
    RagdollScene s;
    std::vector<Part> parts = chain(4, {0, 2, 0});
    // Part 1 names itself and part 2 names a later part, so both lose their joint. Part 3 names
    // part 0, which comes before it, and keeps its joint although it is not the next part in the
    // row. A frequency of 0 after driving is the sign of a part without a joint.
    parts[1].parent = 1;
    parts[2].parent = 3;
    parts[3].parent = 0;
    const uint64_t id = s.world.createRagdoll(parts, nullptr, false, nullptr);
    ASSERT_NE(id, 0u);
    s.world.driveRagdollPose(id, posesOf(parts), kFrameStep, 1.0f);
    EXPECT_EQ(s.world.ragdollMotorFrequency(id, 1), 0.0f);
    EXPECT_EQ(s.world.ragdollMotorFrequency(id, 2), 0.0f);
    EXPECT_EQ(s.world.ragdollMotorFrequency(id, 3), 8.5f);
}

// One bad number in any of these fields makes createRagdoll refuse the whole ragdoll with 0, as an
// empty part list does.
TEST(PhysicsRagdolls, NonFinitePartDataIsRefused)
{
    RagdollScene s;
    struct Case {
        const char* name;
        void (*spoil)(Part&);
    };
    const Case cases[] = {
        {"position", [](Part& p) { p.position.y = kNaN; }},
        {"rotation", [](Part& p) { p.rotation.w = std::numeric_limits<float>::infinity(); }},
        {"joint position", [](Part& p) { p.jointPosition.x = kNaN; }},
        {"linear velocity", [](Part& p) { p.linearVelocity.z = kNaN; }},
        {"angular velocity", [](Part& p) { p.angularVelocity.x = -std::numeric_limits<float>::infinity(); }},
        {"radius", [](Part& p) { p.radius = kNaN; }},
        {"mass", [](Part& p) { p.mass = kNaN; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Part> parts = chain(2, {0, 2, 0});
        // The second part is spoiled and the first left valid, so checking the root alone would
        // not be enough to pass.
        c.spoil(parts[1]);
        EXPECT_EQ(s.world.createRagdoll(parts, nullptr, false, nullptr), 0u);
    }
    EXPECT_EQ(s.world.createRagdoll({}, nullptr, false, nullptr), 0u);
    // A zero rotation is the identity.
    std::vector<Part> parts = chain(1, {0, 2, 0});
    parts[0].rotation = {0, 0, 0, 0};
    const uint64_t id = s.world.createRagdoll(parts, nullptr, false, nullptr);
    ASSERT_NE(id, 0u);
    std::vector<Math::Matrix4x4> now;
    // Read before any step, so the rotation can be compared exactly.
    s.world.getRagdollTransforms(id, now);
    EXPECT_EQ(rotationOf(now[0]), Math::Quaternion::Identity);
}

// Project ragdolls are those created with a settings pointer. The test fills one limit at a time
// and keeps clear of the others, so that each refusal can have only one cause.
TEST(PhysicsRagdolls, ProjectRagdollLimitsAndOwnership)
{
    RagdollScene s;
    const PhysicsWorld::ProjectRagdollSettings project;
    const std::vector<Part> one = chain(1, {0, 2, 0});
    std::vector<Entity*> owners;
    for (int i = 0; i < 9; ++i)
        owners.push_back(s.scene.createEntity("Owner" + std::to_string(i)));
    Entity* stranger = s.scene.createEntity("Stranger");

    EXPECT_EQ(s.world.createRagdoll(one, nullptr, false, &project), 0u) << "no owner";
    EXPECT_EQ(s.world.createRagdoll(one, owners[0], true, &project), 0u) << "powered";
    Scene other("Other");
    Entity* foreign = other.createEntity("Foreign");
    EXPECT_EQ(s.world.createRagdoll(one, foreign, false, &project), 0u) << "of another scene";
    // 64 parts are the most for one project ragdoll, as the blocks further down show by creating
    // that size.
    EXPECT_EQ(s.world.createRagdoll(chain(65, {0, 2, 0}), owners[0], false, &project), 0u) << "65 parts";

    // 32 per entity.
    std::vector<uint64_t> ids;
    for (int i = 0; i < 32; ++i)
        ids.push_back(s.world.createRagdoll(one, owners[0], false, &project));
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 0u), 0);
    EXPECT_EQ(s.world.createRagdoll(one, owners[0], false, &project), 0u) << "the 33rd of one entity";
    EXPECT_EQ(s.world.projectRagdollPartCount(owners[0], ids[0]), 1u);
    EXPECT_EQ(s.world.projectRagdollPartCount(stranger, ids[0]), 0u);
    // The array has room for 2 so that the call asking for 2 is refused for its count, which must
    // match the ragdoll's single part, and not for lack of space.
    PhysicsWorld::RagdollPartState state[2];
    EXPECT_TRUE(s.world.readProjectRagdoll(owners[0], ids[0], state, 1));
    EXPECT_NEAR(state[0].position.y, 2.0f, 1e-5f);
    EXPECT_FALSE(s.world.readProjectRagdoll(owners[0], ids[0], state, 2));
    EXPECT_FALSE(s.world.readProjectRagdoll(stranger, ids[0], state, 1));

    // 256 per world.
    for (int owner = 1; owner < 8; ++owner) {
        // Seven more owners with 32 each bring the world to 8 * 32 = 256. The ninth owner still
        // has none, so its refusal comes from the world's limit and not from the limit per entity.
        for (int i = 0; i < 32; ++i)
            ASSERT_NE(s.world.createRagdoll(one, owners[size_t(owner)], false, &project), 0u);
    }
    EXPECT_EQ(s.world.createRagdoll(one, owners[8], false, &project), 0u) << "the 257th";
    EXPECT_NE(s.world.createRagdoll(one, owners[8], false, nullptr), 0u) << "plain ragdolls are not counted";
    // Frees all 256 places, so the next block starts from zero project ragdolls.
    for (int owner = 0; owner < 8; ++owner)
        s.world.destroyProjectRagdolls(owners[size_t(owner)]);
    EXPECT_EQ(s.world.projectRagdollPartCount(owners[0], ids[0]), 0u);

    // 4096 parts in all.
    const std::vector<Part> big = chain(64, {0, 2, 0});
    // 64 ragdolls of 64 parts are exactly 4096. Spread over 8 owners that is 8 each, well under 32
    // per entity and 256 per world, so only the part total can refuse the next one.
    for (int i = 0; i < 64; ++i)
        ASSERT_NE(s.world.createRagdoll(big, owners[size_t(i % 8)], false, &project), 0u) << i;
    EXPECT_EQ(s.world.createRagdoll(one, owners[8], false, &project), 0u) << "4097 parts";
    // Gives back 8 * 64 = 512 parts, which leaves room for one more.
    s.world.destroyProjectRagdolls(owners[0]);
    EXPECT_NE(s.world.createRagdoll(one, owners[8], false, &project), 0u);
}

TEST(PhysicsRagdolls, UnknownIdsReadNothing)
{
    RagdollScene s;
    // The output vectors start out filled, so the checks show that a failed read empties them and
    // does not leave old values behind.
    std::vector<Math::Matrix4x4> out(3);
    std::vector<Math::Vector3> linear(2), angular(2);
    EXPECT_FALSE(s.world.getRagdollTransforms(12345, out));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(s.world.getRagdollVelocities(12345, linear, angular));
    EXPECT_TRUE(linear.empty() && angular.empty());
    // Destroying 0 or an unknown id has to do nothing.
    s.world.destroyRagdoll(0);
    s.world.destroyRagdoll(12345);
    const uint64_t id = s.world.createRagdoll(chain(2, {0, 2, 0}), s.owner, false, nullptr);
    ASSERT_NE(id, 0u);
    s.world.destroyRagdoll(id);
    EXPECT_FALSE(s.world.getRagdollTransforms(id, out));
    Math::Vector3 l, a;
    // The owner's only ragdoll is gone, so there is no motion left to sample for it.
    EXPECT_FALSE(s.world.sampleRagdollMotion(s.owner, {}, l, a));
}

TEST(PhysicsRagdolls, ProjectPartsCollideAndAreFoundByTheirOwnLayerAndMask)
{
    struct Case {
        uint32_t mask;
        bool restsOnFloor;
    };
    // The second mask leaves out layer 0, where the floor is, so the part falls through. After 90
    // steps a resting part is near 0.08 and a falling one far below 0.
    for (const Case c : {Case {0xFFFFFFFFu, true}, Case {~1u, false}}) {
        SCOPED_TRACE(c.mask);
        RagdollScene s;
        PhysicsWorld::ProjectRagdollSettings project;
        project.collisionLayer = 5;
        project.collisionMask = c.mask;
        const uint64_t id = s.world.createRagdoll(chain(1, {0, 1, 0}), s.owner, false, &project);
        ASSERT_NE(id, 0u);
        s.run(90);
        std::vector<Math::Matrix4x4> now;
        s.world.getRagdollTransforms(id, now);
        EXPECT_EQ(now[0].getTranslation().y > 0.0f, c.restsOnFloor) << now[0].getTranslation().y;
        if (!c.restsOnFloor)
            continue;
        PhysicsRaycastHit hit;
        const Math::Vector3 above = now[0].getTranslation() + Math::Vector3(0, 2, 0);
        // The same ray is cast twice from 2 m above the part. A mask with only bit 5 finds the
        // part; a mask with every bit but 5 passes through it to the floor.
        EXPECT_TRUE(s.world.raycast(above, {0, -1, 0}, 5.0f, hit, 1u << 5));
        EXPECT_EQ(hit.entity, s.owner);
        EXPECT_TRUE(s.world.raycast(above, {0, -1, 0}, 5.0f, hit, ~(1u << 5)));
        EXPECT_NE(hit.entity, s.owner) << "the floor, below the part";
    }
}

TEST(PhysicsRagdolls, APartOnALayerPastTheLastIsInNoMask)
{
    RagdollScene s;
    PhysicsWorld::ProjectRagdollSettings project;
    // A mask has bits for layers 0 to 31, so no mask can name layer 32, not even one with all bits
    // set.
    project.collisionLayer = 32;
    ASSERT_NE(s.world.createRagdoll(chain(1, {0, 1, 0}), s.owner, false, &project), 0u);
    s.run(1);
    PhysicsRaycastHit hit;
    // After one step the part is still near y = 1, between the start of the ray at 3 and the
    // floor. The ray would meet it first if it could be found.
    EXPECT_TRUE(s.world.raycast({0, 3, 0}, {0, -1, 0}, 5.0f, hit, 0xFFFFFFFFu));
    EXPECT_NE(hit.entity, s.owner) << "the floor, below the part";
    EXPECT_TRUE(s.world.raycastColliders({0, 3, 0}, {0, -1, 0}, 5.0f, hit, 0xFFFFFFFFu));
    EXPECT_NE(hit.entity, s.owner);
}

TEST(PhysicsRagdolls, PoweredPartsPassThroughCharacters)
{
    for (bool powered : {false, true}) {
        SCOPED_TRACE(powered ? "powered" : "plain");
        RagdollScene s;
        Entity* character = s.scene.createEntity("Character");
        character->getTransform()->setLocalPosition({0, 1, 0});
        // The character's box reaches up to y = 1.1, so a part held by it stays above 1 while one
        // that passes through ends on the floor near 0.08.
        character->addComponent<PhysicsCollider>()->setSize({2, 0.2f, 2});
        character->addComponent<CharacterController>();
        s.world.flushPending();
        const uint64_t id = s.world.createRagdoll(chain(1, {0, 2, 0}), nullptr, powered, nullptr);
        ASSERT_NE(id, 0u);
        s.run(90);
        std::vector<Math::Matrix4x4> now;
        s.world.getRagdollTransforms(id, now);
        EXPECT_EQ(now[0].getTranslation().y > 1.0f, !powered) << now[0].getTranslation().y;
        EXPECT_GT(now[0].getTranslation().y, 0.0f) << "the floor still holds the part";
    }
}

namespace {

enum class DollKind { Plain, Powered, Project };

const char* kindName(DollKind kind)
{
    return kind == DollKind::Plain ? "plain" : kind == DollKind::Powered ? "powered" : "project";
}

// Turns a kind into the two arguments that decide it, the powered flag and the settings pointer. A
// project doll is never powered, a pairing createRagdoll refuses. Each doll belongs to the scene's
// owner.
uint64_t createDoll(RagdollScene& s, DollKind kind, std::vector<Part> parts)
{
    const PhysicsWorld::ProjectRagdollSettings project;
    return s.world.createRagdoll(
        parts, s.owner, kind == DollKind::Powered, kind == DollKind::Project ? &project : nullptr);
}

/// The owner's collider, far from the parts, so only the values it lends them can matter.
PhysicsCollider* ownerCollider(RagdollScene& s)
{
    s.owner->getTransform()->setLocalPosition({20, 5, 20});
    return s.owner->addComponent<PhysicsCollider>();
}

} // namespace

TEST(PhysicsRagdolls, APartAnswersForItsOwnerInThePairCheck)
{
    struct Case {
        DollKind kind;
        // Set through ignoredEntity with the owner's id: the shelf names the entity, and its parts
        // are expected to be ignored with it.
        bool shelfIgnoresDoll;
        /// 0: the owner has no collider.
        uint32_t ownerMask;
        bool restsOnShelf;
    };
    const Case cases[] = {
        {DollKind::Plain, false, 0, true},
        {DollKind::Plain, true, 0, false},
        {DollKind::Powered, true, 0, false},
        {DollKind::Project, true, 0, false},
        {DollKind::Plain, true, 0xFFFFFFFFu, false},
        // The owner's mask leaves out the shelf's layer 1; a project part keeps its own rule.
        {DollKind::Plain, false, ~2u, false},
        {DollKind::Powered, false, ~2u, false},
        {DollKind::Project, false, ~2u, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(kindName(c.kind)) + (c.shelfIgnoresDoll ? " ignored" : "") + " owner mask "
            + std::to_string(c.ownerMask));
        RagdollScene s;
        if (c.ownerMask != 0)
            ownerCollider(s)->setCollisionMask(c.ownerMask);
        Entity* shelf = s.scene.createEntity("Shelf");
        shelf->getTransform()->setLocalPosition({0, 1, 0});
        auto* collider = shelf->addComponent<PhysicsCollider>();
        collider->setSize({2, 0.2f, 2});
        collider->setCollisionLayer(1);
        if (c.shelfIgnoresDoll)
            collider->ignoredEntity = s.owner->getUUID();
        auto* log = shelf->addComponent<CollisionNameLog>();
        s.world.flushPending();
        const uint64_t id = createDoll(s, c.kind, chain(1, {0, 2, 0}));
        ASSERT_NE(id, 0u);
        s.run(90);
        std::vector<Math::Matrix4x4> now;
        ASSERT_TRUE(s.world.getRagdollTransforms(id, now));
        const float y = now[0].getTranslation().y;
        // A part on the shelf rests near 1.1 + 0.08 = 1.18 and one on the floor near 0.08, so 0.6
        // tells them apart.
        EXPECT_EQ(y > 0.6f, c.restsOnShelf) << y;
        EXPECT_GT(y, 0.0f) << "the floor holds every part";
        // Powered parts raise no contacts.
        EXPECT_EQ(!log->lines.empty(), c.restsOnShelf && c.kind != DollKind::Powered) << log->lines.size();
    }
}

TEST(PhysicsRagdolls, APartSlidesAndBouncesWithItsOwnersCollider)
{
    using Mode = PhysicsCollider::CombineMode;
    struct Case {
        DollKind kind;
        // When false, the friction and bounce values of the case are not applied to anything.
        bool ownerHasCollider;
        float friction;
        Mode frictionMode;
        float restitution;
        Mode restitutionMode;
        /// Along x, after 2 s from 3 m/s.
        float minSlide, maxSlide;
        bool bounces;
    };
    // Against the floor's friction 0.5 and bounce 0; a part without a collider brings 0.68 and 0.02.
    const Case cases[] = {
        {DollKind::Plain, false, 0.5f, Mode::Average, 0.0f, Mode::Average, 0.6f, 0.9f, false},
        {DollKind::Plain, true, 0.0f, Mode::Min, 0.0f, Mode::Average, 4.0f, 10.0f, false},
        {DollKind::Plain, true, 1.0f, Mode::Max, 0.0f, Mode::Average, 0.3f, 0.5f, false},
        {DollKind::Powered, true, 0.0f, Mode::Min, 0.0f, Mode::Average, 4.0f, 10.0f, false},
        {DollKind::Plain, true, 0.5f, Mode::Average, 1.0f, Mode::Max, 0.0f, 10.0f, true},
        // A project part's own friction and bounce hold, whatever its owner's collider says.
        {DollKind::Project, true, 0.0f, Mode::Min, 1.0f, Mode::Max, 0.6f, 0.9f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(kindName(c.kind)) + " friction " + std::to_string(c.friction) + " bounce "
            + std::to_string(c.restitution));
        RagdollScene s;
        // Sliding along its own axis, so it cannot roll; a bounce case drops it instead.
        std::vector<Part> parts = chain(1, {0, c.bounces ? 1.0f : 0.08f, 0});
        if (!c.bounces)
            parts[0].linearVelocity = {3, 0, 0};
        const uint64_t id = createDoll(s, c.kind, parts);
        ASSERT_NE(id, 0u);
        // Given after the ragdoll: the parts take the collider as it is at each step.
        if (c.ownerHasCollider) {
            PhysicsCollider* collider = ownerCollider(s);
            collider->setFriction(c.friction);
            collider->setFrictionCombine(c.frictionMode);
            collider->setRestitution(c.restitution);
            collider->setRestitutionCombine(c.restitutionMode);
        }
        float highestAfterLanding = 0.0f;
        bool landed = false;
        std::vector<Math::Matrix4x4> now;
        for (int step = 0; step < 120; ++step) {
            s.run(1);
            ASSERT_TRUE(s.world.getRagdollTransforms(id, now));
            const float y = now[0].getTranslation().y;
            // Stays true once set, so only heights from the landing on are counted. Otherwise the
            // drop height of 1 would look like a bounce.
            landed = landed || y < 0.2f;
            if (landed)
                highestAfterLanding = std::max(highestAfterLanding, y);
        }
        const float slide = now[0].getTranslation().x;
        if (c.bounces) {
            EXPECT_GT(highestAfterLanding, 0.5f);
            continue;
        }
        EXPECT_GE(slide, c.minSlide);
        EXPECT_LE(slide, c.maxSlide);
        EXPECT_LT(highestAfterLanding, 0.2f) << "no bounce";
    }
}

// Two parts of one owner driven into each other: project parts tell their owner nothing of it, plain parts
// do; the floor under them reaches the owner either way.
TEST(PhysicsRagdolls, ProjectPartsTouchingTheirOwnEntityAreNotReported)
{
    for (const DollKind kind : {DollKind::Project, DollKind::Plain}) {
        SCOPED_TRACE(kindName(kind));
        RagdollScene s;
        auto* log = s.owner->addComponent<CollisionNameLog>();
        // Side by side on the floor, 0.24 m apart, closing at 4 m/s.
        std::vector<Part> parts = {chain(1, {0, 0.08f, -0.2f})[0], chain(1, {0, 0.08f, 0.2f})[0]};
        parts[0].linearVelocity = {0, 0, 2};
        parts[1].linearVelocity = {0, 0, -2};
        const uint64_t id = createDoll(s, kind, parts);
        ASSERT_NE(id, 0u);
        s.run(30);
        std::vector<Math::Matrix4x4> now;
        ASSERT_TRUE(s.world.getRagdollTransforms(id, now));
        // Parts of radius 0.08 that touch are 0.16 apart, so passing through each other would
        // bring this difference below 0.15 or make it negative.
        EXPECT_GT(now[1].getTranslation().z - now[0].getTranslation().z, 0.15f)
            << "the parts met, not passed";
        const auto count
            = [&](const std::string& line) { return std::count(log->lines.begin(), log->lines.end(), line); };
        EXPECT_GT(count("Doll:Floor"), 0);
        EXPECT_EQ(count("Doll:Doll") > 0, kind == DollKind::Plain) << count("Doll:Doll");
        // No line may name anything else, so the two counts must add up to the whole log.
        EXPECT_EQ(count("Doll:Floor") + count("Doll:Doll"), std::ptrdiff_t(log->lines.size()));
    }
}

// The owner's collider is read at every step: a friction, layer or mask it is given once the parts have moved
// is the one they go on with.
TEST(PhysicsRagdolls, PartsFollowTheirOwnersColliderChangedAfterTheyMoved)
{
    using Mode = PhysicsCollider::CombineMode;
    for (const DollKind kind : {DollKind::Plain, DollKind::Powered}) {
        SCOPED_TRACE(std::string(kindName(kind)) + " friction");
        RagdollScene s;
        PhysicsCollider* owner = ownerCollider(s);
        // Sliding along its own axis on the floor, so it cannot roll, without friction at first.
        owner->setFriction(0.0f);
        owner->setFrictionCombine(Mode::Min);
        std::vector<Part> parts = chain(1, {0, 0.08f, 0});
        parts[0].linearVelocity = {3, 0, 0};
        const uint64_t id = createDoll(s, kind, parts);
        ASSERT_NE(id, 0u);
        s.run(20);
        std::vector<Math::Matrix4x4> now;
        ASSERT_TRUE(s.world.getRagdollTransforms(id, now));
        const float before = now[0].getTranslation().x;
        // 20 steps at 3 m/s cover about 1 m. Less than 0.8 would mean that friction was already at
        // work before the change.
        ASSERT_GT(before, 0.8f) << "it slid freely";
        owner->setFriction(1.0f);
        owner->setFrictionCombine(Mode::Max);
        s.run(60);
        ASSERT_TRUE(s.world.getRagdollTransforms(id, now));
        // Friction 1 stops 3 m/s within about 0.46 m; without it the part goes on for 3 m.
        EXPECT_LT(now[0].getTranslation().x - before, 1.0f);
    }

    // Dropped onto a shelf on layer 1 whose mask leaves out layer 3; the owner changes while the part falls.
    struct Case {
        DollKind kind;
        uint32_t layerBefore, maskBefore;
        uint32_t layerAfter, maskAfter;
        bool restsOnShelf;
    };
    // Both sides must agree before the shelf holds the part: the owner's mask needs bit 1 for the
    // shelf's layer, and the shelf's mask needs the bit of the owner's layer. The cases switch one
    // of the two on or off in mid-fall, and the later setting decides.
    const Case cases[] = {
        {DollKind::Plain, 0, 0xFFFFFFFFu, 0, ~2u, false},
        {DollKind::Plain, 0, ~2u, 0, 0xFFFFFFFFu, true},
        {DollKind::Plain, 0, 0xFFFFFFFFu, 3, 0xFFFFFFFFu, false},
        {DollKind::Powered, 3, 0xFFFFFFFFu, 0, 0xFFFFFFFFu, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(kindName(c.kind)) + " layer " + std::to_string(c.layerBefore) + " -> "
            + std::to_string(c.layerAfter) + ", mask " + std::to_string(c.maskBefore) + " -> "
            + std::to_string(c.maskAfter));
        RagdollScene s;
        PhysicsCollider* owner = ownerCollider(s);
        owner->setCollisionLayer(c.layerBefore);
        owner->setCollisionMask(c.maskBefore);
        Entity* shelf = s.scene.createEntity("Shelf");
        shelf->getTransform()->setLocalPosition({0, 1, 0});
        auto* collider = shelf->addComponent<PhysicsCollider>();
        collider->setSize({2, 0.2f, 2});
        collider->setCollisionLayer(1);
        collider->setCollisionMask(~(1u << 3));
        s.world.flushPending();
        const uint64_t id = createDoll(s, c.kind, chain(1, {0, 3, 0}));
        ASSERT_NE(id, 0u);
        // 10 steps from y = 3 drop the part by only some 0.15 m, so the change comes well before
        // the shelf at 1.1 and cannot depend on a contact already made.
        s.run(10);
        std::vector<Math::Matrix4x4> now;
        ASSERT_TRUE(s.world.getRagdollTransforms(id, now));
        ASSERT_GT(now[0].getTranslation().y, 2.5f) << "still above the shelf";
        owner->setCollisionLayer(c.layerAfter);
        owner->setCollisionMask(c.maskAfter);
        s.run(80);
        ASSERT_TRUE(s.world.getRagdollTransforms(id, now));
        EXPECT_EQ(now[0].getTranslation().y > 0.6f, c.restsOnShelf) << now[0].getTranslation().y;
        EXPECT_GT(now[0].getTranslation().y, 0.0f) << "the floor holds it";
    }
}
