/*
 * Steps a skeletal ragdoll rig by hand and checks when it turns a creature into a corpse, reacts
 * to hits, spends impulses and lets go. RigCreature builds an entity in a Scene and hands the
 * runtime a profile and a fake module, whose fields the tests edit between steps to change the
 * answers the rig reads. Hits enter through intakeImpact, poseStep turns them into a powered
 * reaction, and OnUpdate carries death, corpse age and removal. The assertions read the runtime's
 * own state. The number of powered rigs is static and shared by all instances, so rigs must be
 * destroyed before another test counts them.
 */
#include "Gameplay/Damage/SkeletalRigRuntime.h"

#include "Animation/Skeleton.h"
#include "Gameplay/Damage/Health.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Physics/PhysicsWorld.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

// Only the parent varies, so three of these parts name the same bone and the valid case still
// passes: validation does not ask for distinct bone names.
SVSkeletalRigPart rigPart(int32_t parent) { return {"spine", "neck", parent, 1.0f, 10.0f, 45.0f, 30.0f, 0, 0, 0}; }

// Ignoring the second argument keeps strength equal to the amount passed in, so the tests can
// count in plain numbers. Validation refuses a profile whose function pointer is null.
float unscaledImpact(float amount, float) { return amount; }

} // namespace

TEST(SkeletalRigRuntime, ValidateProfileRules)
{
    // A chain of root, child and grandchild: the first part has parent -1, and every later part
    // names an index smaller than its own.
    SVSkeletalRigPart parts[] = {rigPart(-1), rigPart(0), rigPart(1)};
    struct Case {
        const char* name;
        // Receives the profile and the part array it points to, so one edit can spoil either.
        std::function<void(SVSkeletalRigProfile&, SVSkeletalRigPart*)> edit;
        bool valid;
    };
    // The profiles hold raw c_str() pointers into these strings, which therefore have to outlive
    // the loop. Their lengths sit on both sides of the limit: 96 characters pass, 97 do not.
    const std::string name96(96, 'n'), name97(97, 'n');
    const Case cases[] = {
        {"valid", [](auto&, auto*) {}, true},
        {"size 80", [](auto& r, auto*) { r.size = 80; }, false},
        {"no parts", [](auto& r, auto*) { r.partCount = 0; }, false},
        {"65 parts", [](auto& r, auto*) { r.partCount = 65; }, false},
        {"no impact strength", [](auto& r, auto*) { r.impactStrength = nullptr; }, false},
        {"side region 5", [](auto& r, auto*) { r.sideRegion = 5; }, false},
        {"a parameter name of 96", [&](auto& r, auto*) { r.severedMaskParameter = name96.c_str(); }, true},
        {"a parameter name of 97", [&](auto& r, auto*) { r.poweredReactionParameter = name97.c_str(); }, false},
        {"an empty reference bone", [](auto& r, auto*) { r.leftReferenceBone = ""; }, false},
        {"powered ramp 0", [](auto& r, auto*) { r.poweredRamp = 0.0f; }, false},
        {"ragdoll delay -0", [](auto& r, auto*) { r.ragdollDelay = -0.0f; }, true},
        {"follow weight NaN", [](auto& r, auto*) { r.followWeight = NAN; }, false},
        {"first part with a parent", [](auto&, auto* p) { p[0].parent = 0; }, false},
        {"a parent at its own index", [](auto&, auto* p) { p[2].parent = 2; }, false},
        {"a parent before it", [](auto&, auto* p) { p[2].parent = 0; }, true},
        {"first part with a sever mask", [](auto&, auto* p) { p[0].severMask = 1; }, false},
        {"a later part with a sever mask", [](auto&, auto* p) { p[1].severMask = 3; }, true},
        {"mass 0.2", [](auto&, auto* p) { p[1].mass = 0.2f; }, false},
        {"swing 4", [](auto&, auto* p) { p[1].swingLimit = 4.0f; }, false},
        {"twist 3", [](auto&, auto* p) { p[1].twistLimit = 3.0f; }, true},
        {"powered 2", [](auto&, auto* p) { p[1].powered = 2; }, false},
        {"side 2", [](auto&, auto* p) { p[1].side = 2; }, false},
        {"no end bone", [](auto&, auto* p) { p[1].endBone = nullptr; }, false},
        {"a bone name of 97", [&](auto&, auto* p) { p[1].bone = name97.c_str(); }, false},
        {"a bone name of 96", [&](auto&, auto* p) { p[1].bone = name96.c_str(); }, true},
        {"follow weight 1.5", [](auto& r, auto*) { r.followWeight = 1.5f; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case edits a fresh copy. With a shared array, the parent set by one case would
        // still be there in the next and could fail it for the wrong reason.
        SVSkeletalRigPart copy[3] = {parts[0], parts[1], parts[2]};
        SVSkeletalRigProfile profile {};
        profile.size = 88;
        profile.partCount = 3;
        profile.parts = copy;
        profile.poweredRamp = 0.5f;
        profile.impactStrength = &unscaledImpact;
        c.edit(profile, copy);
        EXPECT_EQ(SkeletalRigRuntime::validateProfile(profile), c.valid);
    }
}

namespace {

constexpr float kFrame = 1.0f / 60.0f;

/// Answers the rig's module questions from plain fields.
struct FakeRigModule : SkeletalRigModule {
    // The parameter travels as a double and the rig turns it into a bit mask: 4.0 becomes 0x4,
    // while 4.5 becomes 0.
    double severed = 0.0;
    double poweredSwitch = 1.0;
    // Counts the calls, so a test can tell one notification from a repeated one.
    int corpses = 0;

    float impactStrength(float amount, float) override { return amount; }
    bool readParameter(const char* name, double& value) override
    {
        // Every name other than "severed" gets the switch value, and no name is reported as
        // missing.
        value = std::string(name) == "severed" ? severed : poweredSwitch;
        return true;
    }
    void corpseTaken() override { ++corpses; }
};

// Hips, spine and head up the middle, a left arm out to the side; the arm comes off with region bit 0x4.
const SVSkeletalRigPart kParts[] = {
    {"Hips", "Spine", -1, 0.5f, 10.0f, 30.0f, 20.0f, 0, 1, 0},
    {"Spine", "Head", 0, 0.5f, 8.0f, 30.0f, 20.0f, 0, 1, 0},
    {"LeftArm", "LeftHand", 1, 0.3f, 2.0f, 60.0f, 30.0f, 0x4, 1, -1},
    {"Head", "Head", 1, 1.0f, 4.0f, 30.0f, 20.0f, 0, 1, 0},
};

// The returned struct points at kParts, which has static storage, so the pointer stays valid after
// the copy.
SVSkeletalRigProfile rigProfile()
{
    SVSkeletalRigProfile p {};
    p.size = sizeof(SVSkeletalRigProfile);
    p.partCount = 4;
    p.parts = kParts;
    p.severedMaskParameter = "severed";
    p.poweredReactionParameter = "powered";
    p.sideRegion = 0;
    // The energy of the killing hit picks between the two delays: 999 waits the 0.5 s, and 1000,
    // equal to heavyEnergy, already takes the 0.1 s.
    p.ragdollDelay = 0.5f;
    p.heavyRagdollDelay = 0.1f;
    p.heavyEnergy = 1000.0f;
    p.poweredDelay = 0.0f;
    p.poweredRamp = 0.25f;
    p.followWeight = 0.8f;
    p.impulseBudget = 100.0f;
    p.impactStrength = &unscaledImpact;
    return p;
}

// Positions in the table are absolute. The local matrix is the offset from the parent, so the head
// at 1.6 under the spine at 1.3 gets 0.3 up, and the last matrix is the negated absolute position,
// which cancels the bind position.
std::shared_ptr<Skeleton> skeleton()
{
    auto s = std::make_shared<Skeleton>();
    const struct {
        const char* name;
        int parent;
        Math::Vector3 at;
    } bones[] = {{"Hips", -1, {0, 1.0f, 0}}, {"Spine", 0, {0, 1.3f, 0}}, {"Head", 1, {0, 1.6f, 0}},
        {"LeftArm", 1, {-0.3f, 1.45f, 0}}, {"LeftHand", 3, {-0.7f, 1.45f, 0}}};
    for (const auto& b : bones) {
        const Math::Vector3 parentAt = b.parent >= 0 ? bones[b.parent].at : Math::Vector3::Zero;
        s->addBone(b.name, b.parent, Math::Matrix4x4::Translation(b.at - parentAt), Math::Matrix4x4::Translation(-b.at));
    }
    return s;
}

/// A creature with built-in health, one skinned renderer in its bind pose and a rig.
struct RigCreature {
    Entity* entity;
    Health* health;
    SkinnedMeshRenderer* renderer;
    // Owned by the rig, so this pointer is good only as long as the rig lives.
    FakeRigModule* module;
    std::unique_ptr<SkeletalRigRuntime> rig;

    RigCreature(Scene& scene, const SVSkeletalRigProfile& profile, float x = 0.0f)
    {
        entity = scene.createEntity("Zombie");
        entity->getTransform()->setLocalPosition({x, 0, 0});
        health = entity->addComponent<Health>();
        health->markStarted(true);
        // The corpse stays for its ragdoll.
        health->setDestroyOnDeath(false);
        renderer = entity->addComponent<SkinnedMeshRenderer>();
        renderer->setSkeleton(skeleton());
        renderer->boneMatrices.assign(renderer->skeleton->bones.size(), Math::Matrix4x4(1.0f));
        auto fake = std::make_unique<FakeRigModule>();
        // The raw pointer has to be taken before the move below, which leaves the unique_ptr
        // empty.
        module = fake.get();
        rig = std::make_unique<SkeletalRigRuntime>(profile, std::move(fake));
        rig->entity = entity;
        // One update while the creature is still alive, so every test starts from a rig that has
        // already run.
        rig->OnUpdate(kFrame);
    }

    /// Dies without damage, which ragdolls at the next update; true when it did.
    bool becomeCorpse()
    {
        health->restoreCurrentHealth(0.0f);
        rig->OnUpdate(kFrame);
        return rig->ragdollActive;
    }

    void kill(float energy)
    {
        BallisticImpactContext impact;
        impact.damage = 500.0f;
        impact.energy = energy;
        impact.direction = {0, 0, -1};
        health->applyDamage(impact);
    }
};

BallisticImpactContext pellet(uint64_t shotId, uint64_t impactId)
{
    // With strength passed through unscaled, a damage of 30 counts as an impulse of 30. The two
    // ids decide which hits share a budget.
    BallisticImpactContext impact;
    impact.damage = 30.0f;
    impact.point = {0, 1.2f, 0};
    impact.direction = {0, 0, -1};
    impact.shotId = shotId;
    impact.impactId = impactId;
    return impact;
}

} // namespace

TEST(PhysicalAnimation, BoundedAndAngularVelocity)
{
    // The vector of length 50 is cut to 10, the one of length 5 passes unchanged, and a NaN
    // component gives zero instead of spreading.
    EXPECT_FLOAT_EQ(PhysicalAnimation::bounded({30, 40, 0}, 10.0f).length(), 10.0f);
    EXPECT_FLOAT_EQ(PhysicalAnimation::bounded({3, 4, 0}, 10.0f).length(), 5.0f);
    EXPECT_EQ(PhysicalAnimation::bounded({NAN, 0, 0}, 10.0f), Math::Vector3::Zero);
    const Math::Matrix4x4 from(1.0f);
    const Math::Matrix4x4 quarter = Math::Matrix4x4::Rotation(Math::Quaternion::FromAxisAngle({0, 1, 0}, 0.1f));
    const Math::Matrix4x4 half = Math::Matrix4x4::Rotation(Math::Quaternion::FromAxisAngle({0, 1, 0}, 3.1f));
    // Too short an interval gives zero instead of a huge speed. Otherwise the speed is angle over
    // time: 0.1 rad in 0.1 s is 1 rad/s, while 3.1 rad in 0.05 s would be 62 and is held at 18.
    EXPECT_EQ(PhysicalAnimation::angularVelocity(from, quarter, 0.0001f), Math::Vector3::Zero);
    EXPECT_NEAR(PhysicalAnimation::angularVelocity(from, quarter, 0.1f).y, 1.0f, 1e-3f);
    EXPECT_NEAR(PhysicalAnimation::angularVelocity(from, half, 0.05f).length(), 18.0f, 1e-3f);
}

TEST(SkeletalRigRuntime, DeathRagdollsAfterTheDelayOrAtOnceWithoutDamage)
{
    struct Case {
        const char* name;
        float energy; // negative: killed without damage (revision 0)
        int updatesUntilRagdoll;
    };
    // Steps of 0.25 s: the ordinary delay of 0.5 s is reached on the second update, exactly.
    const Case cases[] = {
        {"no damage", -1.0f, 1},
        {"ordinary energy", 470.0f, 2},
        {"just below the heavy energy", 999.0f, 2},
        {"the heavy energy", 1000.0f, 1},
    };
    const SVSkeletalRigProfile profile = rigProfile();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Scene scene("Rig");
        RigCreature c(scene, profile);
        if (k.energy < 0.0f)
            c.health->restoreCurrentHealth(0.0f);
        else
            c.kill(k.energy);
        ASSERT_TRUE(c.health->isDead());
        int updates = 0;
        // The bound of 5 ends the loop when the ragdoll never starts, and the count below then
        // reports the failure.
        while (!c.rig->ragdollActive && updates < 5) {
            c.rig->OnUpdate(0.25f);
            ++updates;
        }
        EXPECT_EQ(updates, k.updatesUntilRagdoll);
        EXPECT_FALSE(c.rig->powered);
        EXPECT_EQ(c.module->corpses, 1);
        EXPECT_TRUE(c.renderer->externalPoseOverrideEnabled);
        EXPECT_EQ(c.rig->partBone.size(), 4u);
    }
}

TEST(SkeletalRigRuntime, AtMostFourRigsArePoweredAndTheFifthDropsItsHits)
{
    const SVSkeletalRigProfile profile = rigProfile();
    Scene scene("Rig");
    std::vector<std::unique_ptr<RigCreature>> creatures;
    for (int i = 0; i < 5; ++i)
        creatures.push_back(std::make_unique<RigCreature>(scene, profile, 3.0f * float(i)));
    for (auto& c : creatures) {
        // The creatures stand 3 m apart, so the hit point is moved along with each one.
        BallisticImpactContext hit = pellet(0, 0);
        hit.point = c->entity->getTransform()->getPosition() + Math::Vector3(0, 1.2f, 0);
        // Intake only queues the hit of a living creature. The following pose step either powers
        // the rig or discards the queue.
        c->rig->intakeImpact(hit);
        c->rig->poseStep(kFrame);
    }
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(creatures[i]->rig->powered) << i;
    EXPECT_FALSE(creatures[4]->rig->powered);
    EXPECT_TRUE(creatures[4]->rig->queuedImpacts.empty());
    EXPECT_EQ(SkeletalRigRuntime::poweredRigCount(), 4);
    EXPECT_TRUE(creatures[0]->renderer->hitReactionsSuppressed);
    // The ramp of 0.25 s ends the reaction of a living creature.
    for (int step = 0; step < 15 && creatures[0]->rig->powered; ++step)
        creatures[0]->rig->poseStep(kFrame);
    // Fifteen steps of 1/60 s make up the 0.25 s, and the rig's slot is free again once it lets
    // go.
    EXPECT_FALSE(creatures[0]->rig->powered);
    EXPECT_FALSE(creatures[0]->renderer->hitReactionsSuppressed);
    EXPECT_EQ(SkeletalRigRuntime::poweredRigCount(), 3);
    // Destroying a rig that is still powered has to give back its slot as well, here three of
    // them.
    creatures.clear();
    EXPECT_EQ(SkeletalRigRuntime::poweredRigCount(), 0);
}

TEST(SkeletalRigRuntime, PoweredReactionsNeedTheSwitch)
{
    const SVSkeletalRigProfile profile = rigProfile();
    Scene scene("Rig");
    RigCreature c(scene, profile);
    c.module->poweredSwitch = 0.0;
    c.rig->intakeImpact(pellet(0, 0));
    c.rig->poseStep(kFrame);
    EXPECT_FALSE(c.rig->powered);
    // With the switch off the hit is discarded, so turning it on later would not replay an old
    // one.
    EXPECT_TRUE(c.rig->queuedImpacts.empty());
}

TEST(SkeletalRigRuntime, OneShotsImpulsesStayWithinTheBudget)
{
    const SVSkeletalRigProfile profile = rigProfile();
    Scene scene("Rig");
    RigCreature c(scene, profile);
    ASSERT_TRUE(c.becomeCorpse());
    // Five pellets of 30 against a budget of 100.
    for (uint64_t i = 1; i <= 5; ++i)
        c.rig->intakeImpact(pellet(9, i));
    // The shared shot id 9 ties the pellets together although their impact ids differ: 30 + 30 +
    // 30 + 10 reaches 100 and the fifth adds nothing.
    EXPECT_FLOAT_EQ(c.rig->impulseSpent, 100.0f);
    // Without ids every impact starts a fresh budget.
    c.rig->intakeImpact(pellet(0, 0));
    EXPECT_FLOAT_EQ(c.rig->impulseSpent, 30.0f);
    c.rig->intakeImpact(pellet(0, 0));
    EXPECT_FLOAT_EQ(c.rig->impulseSpent, 30.0f);
    // The impact id is the key when the shot id is 0.
    c.rig->intakeImpact(pellet(0, 4));
    c.rig->intakeImpact(pellet(0, 4));
    // The first of the two starts a new budget and the second adds to it, 30 + 30.
    EXPECT_FLOAT_EQ(c.rig->impulseSpent, 60.0f);
}

TEST(SkeletalRigRuntime, ANewSeveredMaskRebuildsTheCorpseKeepingItsAge)
{
    const SVSkeletalRigProfile profile = rigProfile();
    Scene scene("Rig");
    RigCreature c(scene, profile);
    c.health->restoreCurrentHealth(0.0f);
    c.rig->OnUpdate(1.0f);
    c.rig->OnUpdate(1.0f);
    ASSERT_TRUE(c.rig->ragdollActive);
    // The first update creates the ragdoll at age 0, and only the second adds its 1.0 s.
    EXPECT_FLOAT_EQ(c.rig->corpseAge, 1.0f);
    const uint64_t before = c.rig->ragdollId;
    c.module->severed = 4.0;
    c.rig->OnUpdate(0.5f);
    EXPECT_NE(c.rig->ragdollId, before);
    // Bit 0x4 removes the left arm, leaving three of the four parts in a newly created ragdoll.
    EXPECT_EQ(c.rig->partBone.size(), 3u);
    EXPECT_EQ(c.rig->severedMask, 0x4u);
    EXPECT_FLOAT_EQ(c.rig->corpseAge, 1.5f);
    // A mask that is not an integer reads as none.
    c.module->severed = 4.5;
    EXPECT_EQ(c.rig->readSeveredMask(), 0u);
}

TEST(SkeletalRigRuntime, TheCorpseGoesOnceItHasLastedItsLifetime)
{
    const SVSkeletalRigProfile profile = rigProfile();
    Scene scene("Rig");
    RigCreature c(scene, profile);
    c.rig->corpseLifetime = 2.0f;
    ASSERT_TRUE(c.becomeCorpse());
    // Becoming a corpse leaves the age at 0, so three steps reach 1.5 s and the fourth reaches 2.0
    // s exactly. The search goes by name because the entity pointer is stale after the removal.
    for (int i = 0; i < 3; ++i)
        c.rig->OnUpdate(0.5f);
    ASSERT_NE(scene.findEntityByName("Zombie"), nullptr);
    c.rig->OnUpdate(0.5f);
    EXPECT_EQ(scene.findEntityByName("Zombie"), nullptr);
}

TEST(SkeletalRigRuntime, ASkeletonLackingARigBoneGetsNoRagdoll)
{
    SVSkeletalRigPart parts[] = {kParts[0], kParts[1], kParts[2], kParts[3]};
    // The skeleton has no such bone. A single unresolved part out of four is enough to refuse the
    // whole ragdoll and leave the renderer's pose alone.
    parts[3].bone = "Tail";
    SVSkeletalRigProfile profile = rigProfile();
    profile.parts = parts;
    Scene scene("Rig");
    RigCreature c(scene, profile);
    c.health->restoreCurrentHealth(0.0f);
    c.rig->OnUpdate(kFrame);
    EXPECT_FALSE(c.rig->ragdollActive);
    EXPECT_EQ(c.rig->ragdollId, 0u);
    EXPECT_FALSE(c.renderer->externalPoseOverrideEnabled);
}

TEST(SkeletalRigRuntime, ACorpseWhoseRendererWasRemovedKeepsGoing)
{
    const SVSkeletalRigProfile profile = rigProfile();
    Scene scene("Rig");
    RigCreature c(scene, profile);
    ASSERT_TRUE(c.becomeCorpse());
    c.entity->removeComponent(c.renderer);
    // The rig still lists the removed renderer at this point, and this update has to drop it from
    // both the list and the primary pointer.
    c.rig->OnUpdate(kFrame);
    EXPECT_TRUE(c.rig->renderers.empty());
    EXPECT_EQ(c.rig->primaryRenderer, nullptr);
}
