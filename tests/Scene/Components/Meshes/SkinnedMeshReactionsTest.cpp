/*
 * Feeds bind poses of a small body straight into the renderer's procedural pose layers and
 * measures how far single bones turn, move or swell. The layers share a pattern: a trigger or
 * setter stores a description, bone names are resolved to indices, and an apply call edits the
 * pose passed in. Since edits add to that pose, tests hand in a fresh copy of the bind pose when
 * they measure one application. The last test runs a layer through OnUpdate, where it works on the
 * pose the renderer sampled itself.
 */
#include "Animation/AnimationLocalPose.h"
#include "Animation/Skeleton.h"
#include "Core/Time.h"
#include "Gameplay/Damage/Health.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include "Support/MathExpect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

using namespace Solvarin;
using Math::Matrix4x4;
using Math::Quaternion;
using Math::Vector3;

namespace {

/// Bone indices of `makeBody()`.
enum : int32_t {
    // The order has to stay that of the add calls in makeBody, because a bone's index is its
    // position there and these values are passed as parents.
    Root,
    Spine,
    Head,
    LeftArm,
    LeftForeArm,
    LeftHand,
    RightArm,
    RightForeArm,
    RightHand,
    LeftUpLeg,
    RightUpLeg
};

/// A small upright body built from translations: spine at 1, head at 1.6,
/// arms out along x at shoulder height 1.4, thighs at 0.9. Inverse binds make
/// the bind pose skin to identity.
std::shared_ptr<Skeleton> makeBody()
{
    auto skeleton = std::make_shared<Skeleton>();
    std::vector<Matrix4x4> global;
    // Parents must be added before their children, since the child's global bind is built from the
    // parent's entry in global; -1 marks a root. LeftHand, for example, ends at x = -0.2 - 0.3 -
    // 0.3 = -0.8 and y = 1.4, and its inverse bind undoes exactly that.
    const auto add = [&](const char* name, int32_t parent, Vector3 offset) {
        const Matrix4x4 local = Matrix4x4::Translation(offset);
        global.push_back(parent >= 0 ? global[size_t(parent)] * local : local);
        skeleton->addBone(name, parent, local, global.back().inversed());
    };
    // The rig: prefix keeps the plain names in the profiles below, such as Head, from being exact
    // matches, so they resolve by suffix.
    add("rig:Root", -1, {0, 0, 0});
    add("rig:Spine", Root, {0, 1.0f, 0});
    add("rig:Head", Spine, {0, 0.6f, 0});
    add("rig:LeftArm", Spine, {-0.2f, 0.4f, 0});
    add("rig:LeftForeArm", LeftArm, {-0.3f, 0, 0});
    add("rig:LeftHand", LeftForeArm, {-0.3f, 0, 0});
    add("rig:RightArm", Spine, {0.2f, 0.4f, 0});
    add("rig:RightForeArm", RightArm, {0.3f, 0, 0});
    add("rig:RightHand", RightForeArm, {0.3f, 0, 0});
    add("rig:LeftUpLeg", Root, {-0.1f, 0.9f, 0});
    add("rig:RightUpLeg", Root, {0.1f, 0.9f, 0});
    return skeleton;
}

SVRegionalHitReactionProfile hitProfile()
{
    SVRegionalHitReactionProfile p {};
    // Rows are head, torso, left arm, right arm, left leg and right leg, so damage regions 3 and 4
    // each span two rows and a side has to be picked. NoSuchBone stands first, which makes the
    // lookup move on to the next name.
    const char* groups[6][4] = {{"NoSuchBone", "Head", nullptr, nullptr},
        {"Spine", nullptr, nullptr, nullptr}, {"LeftArm", "LeftForeArm", "LeftHand", nullptr},
        {"RightArm", "RightForeArm", "RightHand", nullptr}, {"LeftUpLeg", nullptr, nullptr, nullptr},
        {"RightUpLeg", nullptr, nullptr, nullptr}};
    // Copies pointers to string literals, which live as long as the program, so the profile stays
    // usable after groups is gone.
    std::memcpy(p.boneNames, groups, sizeof groups);
    for (auto& region : p.regions)
        region = {0.5f, 0.4f, 0.1f, 0.5f};
    p.riseTime = 0.1f;
    p.fallStart = 0.25f;
    p.minStrength = 0.2f;
    p.maxStrength = 1.0f;
    p.headHeight = 1.5f;
    p.torsoHeight = 1.0f;
    p.parentPushShare = 0.5f;
    p.grandparentAngleShare = 0.25f;
    return p;
}

// A quaternion and its negative are the same rotation, hence the absolute dot product. Rounding
// can lift it slightly above 1, where acos would return NaN, hence the cap.
float angleBetween(const Quaternion& a, const Quaternion& b)
{
    return 2.0f * std::acos(std::min(std::fabs(a.dot(b)), 1.0f));
}

/// A renderer on an entity of its own scene at (2, 0, 0), with the body's
/// bind pose at hand.
class SkinnedMeshReactions : public ::testing::Test {
protected:
    void SetUp() override
    {
        entity = scene.createEntity("Body");
        entity->getTransform()->setLocalPosition({2, 0, 0});
        renderer = entity->addComponent<SkinnedMeshRenderer>();
        renderer->setSkeleton(makeBody());
        SampleLocalPose(*renderer->skeleton, nullptr, 0.0f, true, bind);
    }

    AnimationLocalPose freshPose() const { return bind; }

    Scene scene {"Reactions"};
    Entity* entity = nullptr;
    SkinnedMeshRenderer* renderer = nullptr;
    AnimationLocalPose bind;
};

TEST_F(SkinnedMeshReactions, HitRegionAndBoneFollowTheGroups)
{
    struct Case {
        const char* name;
        DamageRegion region;
        Vector3 point;
        bool emptyMatrices;
        DamageRegion expectedRegion;
        int32_t expectedBone;
    };
    // Points are in world space and the entity stands at x = 2, so 1.9 is x = -0.1 on the body and
    // picks the left row, while exactly 2.0 picks the right. Without matrices the height decides:
    // 1.5 still counts as head, 1.499 as torso and 0.999 as leg. Region 0 lets the method choose.
    const Case cases[] = {
        {"nearest overall is the right hand", 0, {2.85f, 1.4f, 0}, false, 3, RightHand},
        {"nearest overall is the head", 0, {2.0f, 1.7f, 0}, false, 1, Head},
        {"arm hit at negative x uses the left group", 3, {1.9f, 1.4f, 0}, false, 3, LeftArm},
        {"arm hit at zero x uses the right group", 3, {2.0f, 1.4f, 0}, false, 3, RightArm},
        {"no matrices, above head height", 0, {2.0f, 1.5f, 0}, true, 1, Head},
        {"no matrices, just below head height", 0, {2.0f, 1.499f, 0}, true, 2, Spine},
        {"no matrices, below torso height at negative x", 0, {1.9f, 0.999f, 0}, true, 4, LeftUpLeg},
        {"region past the table is torso", 9, {2.85f, 1.4f, 0}, false, 2, Spine},
    };
    const SVRegionalHitReactionProfile profile = hitProfile();
    const std::vector<Matrix4x4> matrices = renderer->boneMatrices;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        renderer->boneMatrices = c.emptyMatrices ? std::vector<Matrix4x4> {} : matrices;
        // The region goes in as a request and comes back as the one resolved, so each case passes
        // its own copy.
        DamageRegion region = c.region;
        EXPECT_EQ(renderer->resolveHitReactionBone(c.point, region, profile), c.expectedBone);
        EXPECT_EQ(region, c.expectedRegion);
    }

    // Names that match nothing leave the layer without a bone.
    SVRegionalHitReactionProfile unknown = profile;
    for (auto& group : unknown.boneNames)
        for (const char*& name : group)
            name = "Tail";
    DamageRegion region = 0;
    EXPECT_EQ(renderer->resolveHitReactionBone({2, 1, 0}, region, unknown), -1);
    renderer->triggerHitReaction({2, 1, 0}, {1, 0, 0}, 0, 1.0f, unknown);
    EXPECT_EQ(renderer->hitBone, -1);
}

TEST_F(SkinnedMeshReactions, HitReactionBendsTheChainRisesAndEnds)
{
    SVRegionalHitReactionProfile profile = hitProfile();
    // A region whose duration is 0 starts nothing, though its bone resolves.
    profile.regions[3].duration = 0.0f;
    renderer->triggerHitReaction({2.85f, 1.4f, 0}, {0, 0, -1}, 3, 1.0f, profile);
    EXPECT_EQ(renderer->hitBone, -1);

    // A zero rise time reacts at full rise on the very first frame.
    profile = hitProfile();
    profile.riseTime = 0.0f;
    // Strength 5 is cut to the profile's maximum of 1, so the angles below are the region's own
    // values.
    renderer->triggerHitReaction({2.85f, 1.4f, 0}, {0, 0, -1}, 3, 5.0f, profile);
    ASSERT_EQ(renderer->hitBone, RightHand);
    EXPECT_FLOAT_EQ(renderer->hitStrength, profile.maxStrength);
    AnimationLocalPose pose = freshPose();
    renderer->applyHitReaction(pose, 0.0f);
    // The bend fades up the arm: 0.4 at the hand, half of it at the forearm, and a quarter, by
    // grandparentAngleShare, at the upper arm.
    EXPECT_NEAR(angleBetween(pose.rotations[RightHand], bind.rotations[RightHand]), 0.4f, 1e-4f);
    EXPECT_NEAR(angleBetween(pose.rotations[RightForeArm], bind.rotations[RightForeArm]), 0.2f, 1e-4f);
    EXPECT_NEAR(angleBetween(pose.rotations[RightArm], bind.rotations[RightArm]), 0.1f, 1e-4f);
    // Pushed along the hit (forward) by push / mean scale; the parent by its share.
    expectNear(pose.translations[RightHand] - bind.translations[RightHand], {0, 0, -0.1f}, 1e-5f);
    expectNear(pose.translations[RightForeArm] - bind.translations[RightForeArm], {0, 0, -0.05f}, 1e-5f);
    expectNear(pose.translations[RightArm], bind.translations[RightArm], 1e-6f);

    // Suppressed reactions neither bend nor advance.
    renderer->hitReactionsSuppressed = true;
    pose = freshPose();
    // One second is past the 0.5 s duration, so a reaction that still advanced would have ended
    // here.
    renderer->applyHitReaction(pose, 1.0f);
    EXPECT_FLOAT_EQ(renderer->hitElapsed, 0.0f);
    renderer->hitReactionsSuppressed = false;

    // Running past the duration ends the reaction.
    renderer->applyHitReaction(pose, 0.6f);
    EXPECT_EQ(renderer->hitBone, -1);
    EXPECT_EQ(renderer->hitDuration, 0.0f);
}

TEST_F(SkinnedMeshReactions, TissueRuptureLastsBetweenATenthAndPointFortyTwoSeconds)
{
    // Pairs hold the duration asked for and the one that runs. Requests are clamped to the range
    // 0.1 to 0.42, and NaN ends up at the lower limit instead of spreading into the timing.
    for (const auto& [asked, runs] : {std::pair {5.0f, 0.42f}, {0.421f, 0.42f}, {0.42f, 0.42f}, {0.1f, 0.1f},
             {0.099f, 0.1f}, {0.01f, 0.1f}, {std::numeric_limits<float>::quiet_NaN(), 0.1f}}) {
        SCOPED_TRACE(asked);
        renderer->triggerTissueRupture({1, 0, 0}, "LeftForeArm", asked);
        EXPECT_EQ(renderer->ruptureBone, LeftForeArm);
        EXPECT_FLOAT_EQ(renderer->ruptureDuration, runs);
    }
    // Past the end the full swelling, push and tilt are held every frame.
    for (int frame = 0; frame < 3; ++frame) {
        // Every frame gets a new bind pose, so equal results mean the layer holds its end state
        // and does not build up.
        AnimationLocalPose pose = freshPose();
        renderer->applyTissueRupture(pose, 0.5f);
        expectNear(pose.scales[LeftForeArm], {1.105f, 1.055f, 1.105f}, 1e-5f);
        expectNear(pose.translations[LeftForeArm] - bind.translations[LeftForeArm], {0.055f, 0, 0}, 1e-5f);
        EXPECT_NEAR(angleBetween(pose.rotations[LeftForeArm], bind.rotations[LeftForeArm]), 0.15f, 1e-4f);
    }
    renderer->clearTissueRupture();
    AnimationLocalPose pose = freshPose();
    renderer->applyTissueRupture(pose, 0.1f);
    expectNear(pose.scales[LeftForeArm], {1, 1, 1}, 1e-6f);

    renderer->triggerTissueRupture({1, 0, 0}, "Tail", 0.3f);
    EXPECT_EQ(renderer->ruptureBone, -1);
}

TEST_F(SkinnedMeshReactions, DamageWeightsEaseAtTheProfileRate)
{
    SVRegionalDamagePoseProfile profile {};
    const char* names[6] = {"Tail", "Spine", "LeftForeArm", "RightForeArm", "Head", "LeftUpLeg"};
    // The axis of length 2 is stored at unit length, as the check on damageJoints shows. Slot i of
    // the joints is driven by entry i of the integrity array.
    for (size_t i = 0; i < 6; ++i)
        profile.joints[i] = {{names[i], nullptr}, {0, 0, 2}, 1.0f};
    profile.responseRate = 4.0f;
    SVRegionalDamageState state {};
    for (float& integrity : state.integrity)
        integrity = 1.0f;
    state.integrity[2] = 0.5f;
    renderer->setPersistentDamagePose(7, profile, state);
    EXPECT_EQ(renderer->damageJoints[0].boneNames, std::vector<std::string> {"Tail"});
    expectNear(renderer->damageJoints[0].axis, {0, 0, 1}, 1e-6f);

    AnimationLocalPose pose = freshPose();
    renderer->applyPersistentDamagePose(pose, 0.25f);
    // Integrity 0.5 gives a target weight of 0.5. Easing at rate 4 for 0.25 s covers 1 - exp(-1)
    // of the way, to about 0.316, and since the joint's full angle is 1 radian, that weight is
    // also the angle.
    const float expected = 0.5f * (1.0f - std::exp(-1.0f));
    EXPECT_NEAR(renderer->damageWeights[2], expected, 1e-5f);
    EXPECT_NEAR(angleBetween(pose.rotations[LeftForeArm], bind.rotations[LeftForeArm]), expected, 1e-4f);
    EXPECT_EQ(renderer->damageBones[0], -1);

    // The same owner and profile only move the targets; weights keep easing.
    state.integrity[2] = 0.0f;
    renderer->setPersistentDamagePose(7, profile, state);
    EXPECT_NEAR(renderer->damageWeights[2], expected, 1e-6f);
    EXPECT_FLOAT_EQ(renderer->damageTargetWeights[2], 1.0f);
    // Another owner starts over.
    renderer->setPersistentDamagePose(8, profile, state);
    EXPECT_EQ(renderer->damageWeights[2], 0.0f);

    // A weight of 0.002 leaves the bone alone; just above it bends.
    for (const auto& [weight, bends] : {std::pair {0.002f, false}, {0.0021f, true}}) {
        SCOPED_TRACE(weight);
        // Weight and target are made equal and no time passes, so easing can't move the value away
        // from the threshold under test.
        renderer->damageWeights[3] = weight;
        renderer->damageTargetWeights[3] = weight;
        pose = freshPose();
        renderer->applyPersistentDamagePose(pose, 0.0f);
        EXPECT_EQ(angleBetween(pose.rotations[RightForeArm], bind.rotations[RightForeArm]) > 1e-3f, bends);
    }

    // A record with a NaN angle or axis turns nothing; the release only
    // answers the owner that installed it.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    profile.joints[1] = {{"Spine", nullptr}, {nan, 0, 0}, 1.0f};
    profile.joints[4] = {{"Head", nullptr}, {0, 1, 0}, nan};
    for (float& integrity : state.integrity)
        integrity = 0.0f;
    SVRegionalDamagePoseProfile copy = profile;
    renderer->setPersistentDamagePose(9, copy, state);
    pose = freshPose();
    renderer->applyPersistentDamagePose(pose, 10.0f);
    expectNear(pose.rotations[Spine], bind.rotations[Spine], 1e-6f);
    expectNear(pose.rotations[Head], bind.rotations[Head], 1e-6f);
    renderer->releasePersistentDamagePose(8);
    EXPECT_TRUE(renderer->damageJointsSet);
    renderer->releasePersistentDamagePose(9);
    EXPECT_FALSE(renderer->damageJointsSet);
}

TEST_F(SkinnedMeshReactions, LookIsClampedToTheYawLimitAndEases)
{
    SVActorLookProfile profile {};
    // Head is the only bone with a nonzero share that the skeleton has: Neck falls through to
    // Spine, whose shares are zero, and Tail finds nothing. The whole look angle therefore lands
    // on the head.
    profile.groups[0] = {{"Head", nullptr, nullptr}, 1.0f, 1.0f};
    profile.groups[1] = {{"Neck", "Spine", nullptr}, 0.0f, 0.0f};
    profile.groups[2] = {{"Tail", nullptr, nullptr}, 1.0f, 1.0f};
    profile.yawLimit = 70.0f;
    profile.pitchMin = -30.0f;
    profile.pitchMax = 30.0f;
    profile.acquireRate = 4.0f;
    profile.releaseRate = 2.0f;
    profile.speedMin = 0.5f;
    profile.speedMax = 2.0f;

    // Without a profile a target is ignored.
    renderer->setProceduralLookTarget({2, 1, 5}, 1.0f, 1.0f);
    EXPECT_EQ(renderer->lookWeight, 0.0f);

    renderer->setProceduralLookProfile(&profile);
    EXPECT_NEAR(renderer->lookYawLimit, 70.0f * 0.017453292f, 1e-6f);
    const float limit = renderer->lookYawLimit;
    // Look directions are measured from the centre of the bounds, so targets are placed around it.
    const Vector3 center = renderer->getBoundsCenter();
    struct Case {
        const char* name;
        Vector3 direction;
        float weight;
        float settled;
    };
    // Zero degrees looks along -z and positive angles turn towards +x.
    const auto around = [](float degrees) {
        const float a = degrees * 0.017453292f;
        return Vector3 {std::sin(a), 0, -std::cos(a)};
    };
    // The limit is 70 degrees, so 69 is reached and 71 stops at the limit. The target behind is
    // nearly 180 degrees away; clamped to the limit and scaled by the weight of 0.5, it settles at
    // 35 degrees. Its small x keeps the sign of the turn definite.
    for (const Case& c : {Case {"inside the limit", around(69.0f), 1.0f, 69.0f * 0.017453292f},
             Case {"just past the limit", around(71.0f), 1.0f, limit},
             Case {"behind, half weight", {1e-3f, 0, 1}, 0.5f, 0.5f * limit}}) {
        SCOPED_TRACE(c.name);
        renderer->setProceduralLookTarget(center + c.direction * 4.0f, c.weight, 10.0f);
        EXPECT_FLOAT_EQ(renderer->lookSpeed, 2.0f);
        for (int i = 0; i < 200; ++i) {
            AnimationLocalPose pose = freshPose();
            renderer->applyProceduralLook(pose, 0.05f);
        }
        EXPECT_NEAR(renderer->lookYaw, c.settled, 1e-3f);
        EXPECT_NEAR(renderer->lookPitch, 0.0f, 1e-4f);
    }
    EXPECT_EQ(renderer->lookBones[1], Spine);
    EXPECT_EQ(renderer->lookBones[2], -1);

    // Acquiring from rest eases at speed * acquire rate; releasing at the
    // release rate.
    renderer->setProceduralLookProfile(nullptr);
    // Dropping the profile and setting it again clears the eased yaw, so the next check starts
    // from rest.
    renderer->setProceduralLookProfile(&profile);
    renderer->setProceduralLookTarget(center + Vector3 {4, 0, 0}, 1.0f, 1.0f);
    AnimationLocalPose pose = freshPose();
    renderer->applyProceduralLook(pose, 0.1f);
    // The target lies 90 degrees to the side and is clamped to 70, or 1.222 radians. One step
    // covers 1 - exp(-1 * 4 * 0.1), about 0.33 of it, giving 0.403; the release then leaves exp(-2
    // * 0.1) of that, about 0.33 radians.
    const float acquired = limit * (1.0f - std::exp(-0.4f));
    EXPECT_NEAR(renderer->lookYaw, acquired, 1e-4f);
    expectNear(pose.rotations[Head], Quaternion::FromAxisAngle({0, 1, 0}, acquired), 1e-4f);
    renderer->clearProceduralLookTarget();
    renderer->applyProceduralLook(pose, 0.1f);
    EXPECT_NEAR(renderer->lookYaw, acquired * std::exp(-0.2f), 1e-4f);
}

TEST_F(SkinnedMeshReactions, GrabAtRateTwentyReleaseAtElevenAndAHalf)
{
    SkinnedMeshRenderer::AttackChains chains;
    chains[0][0] = {"LeftArm"};
    chains[0][1] = {"LeftForeArm"};
    chains[0][2] = {"LeftHand"};
    chains[1][0] = {"RightArm"};
    chains[1][1] = {"RightForeArm"};
    // Each joint takes a list of candidate names; Tail isn't on the rig, so RightHand is used.
    chains[1][2] = {"Tail", "RightHand"};
    renderer->setAttackContactChains(&chains);
    renderer->setAttackContactTargets({1.5f, 1.2f, -0.3f}, {2.6f, 1.0f, 0.3f}, 1.0f, 3.0f);
    EXPECT_FLOAT_EQ(renderer->attackTargetWeights[1], 1.0f);
    AnimationLocalPose pose = freshPose();
    renderer->applyAttackContact(pose, 0.1f);
    // 1 - exp(-20 * 0.1) is about 0.865; the release at 11.5 for the same time keeps exp(-1.15),
    // about 0.317, of it.
    EXPECT_NEAR(renderer->attackWeights[0], 1.0f - std::exp(-2.0f), 1e-5f);
    EXPECT_EQ(renderer->attackBones[1][2], RightHand);
    EXPECT_GT(angleBetween(pose.rotations[LeftArm], bind.rotations[LeftArm]), 0.01f);

    const float held = renderer->attackWeights[0];
    renderer->clearAttackContactTargets();
    renderer->applyAttackContact(pose, 0.1f);
    EXPECT_NEAR(renderer->attackWeights[0], held * std::exp(-1.15f), 1e-5f);

    // Equal chains keep the resolved bones; dropping them resets everything.
    renderer->setAttackContactChains(&chains);
    EXPECT_TRUE(renderer->attackBonesResolved);
    renderer->setAttackContactChains(nullptr);
    EXPECT_FALSE(renderer->attackChainsSet);
    EXPECT_EQ(renderer->attackBones[0][0], -1);
    EXPECT_EQ(renderer->attackWeights[0], 0.0f);
}

TEST_F(SkinnedMeshReactions, BoneIndicesResolveOncePerDescriptionOrSkeleton)
{
    SVActorLookProfile profile {};
    profile.groups[0] = {{"Head", nullptr, nullptr}, 1.0f, 1.0f};
    profile.yawLimit = 90.0f;
    renderer->setProceduralLookProfile(&profile);
    AnimationLocalPose pose = freshPose();
    renderer->applyProceduralLook(pose, 0.0f);
    EXPECT_EQ(renderer->lookBones[0], Head);

    // Renaming bones in place does not trigger a new lookup...
    std::swap(renderer->skeleton->bones[Head].name, renderer->skeleton->bones[Spine].name);
    renderer->applyProceduralLook(pose, 0.0f);
    EXPECT_EQ(renderer->lookBones[0], Head);
    // ...a new skeleton does.
    renderer->setSkeleton(std::make_shared<Skeleton>(*renderer->skeleton));
    // The copy carries the swapped names, so the fresh lookup finds the Head name at the index of
    // Spine.
    EXPECT_FALSE(renderer->lookBonesResolved);
    renderer->applyProceduralLook(pose, 0.0f);
    EXPECT_EQ(renderer->lookBones[0], Spine);
}

// Filled by wallCast, which is handed over by address and has no state of its own. Tests clear it
// before the call they want to count.
struct CastLog {
    int calls = 0;
    float radius = 0.0f;
    uint32_t mask = 0;
    const Entity* ignored = nullptr;
};

CastLog s_casts;

/// A wall at x = 2.5 facing -x, hit by every cast heading toward +x.
std::optional<SkinnedMeshRenderer::EnvironmentHit> wallCast(Scene&, const Vector3& origin,
    const Vector3& direction, float radius, float maxDistance, uint32_t mask, const Entity* ignore)
{
    ++s_casts.calls;
    s_casts.radius = radius;
    s_casts.mask = mask;
    s_casts.ignored = ignore;
    if (direction.x <= 0.0f)
        return std::nullopt;
    // The sphere's centre stops one radius short of the wall, and dividing by direction.x turns
    // that gap into a length along a slanted ray. From x = 2 with radius 0.1, straight ahead, it
    // is 0.4. A start past that point gives a negative value and counts as no hit.
    const float distance = (2.5f - radius - origin.x) / direction.x;
    if (distance < 0.0f || distance > maxDistance)
        return std::nullopt;
    return SkinnedMeshRenderer::EnvironmentHit {distance, {-1, 0, 0}};
}

TEST_F(SkinnedMeshReactions, EnvironmentContactsPressBonesAgainstWallsUnlessOff)
{
    // The cast is set for all renderers at once, so the world's own one has to be put back at the
    // end of the test.
    SkinnedMeshRenderer::setEnvironmentSphereCast(&wallCast);
    SVActorEnvironmentContacts contacts {};
    contacts.namesA[0] = "Tail";
    contacts.namesA[1] = "RightHand";
    contacts.reachA = 0.1f;
    contacts.maxNormalY = 0.5f;
    contacts.wallOffset = 0.05f;
    contacts.collisionMask = 1;
    renderer->setEnvironmentContacts(&contacts);
    renderer->actorEntity = entity;

    // The hand at x = 2.8 is pulled back to the wall: 2.5 - 0.1 - 0.05 world.
    AnimationLocalPose pose = freshPose();
    s_casts = {};
    renderer->applyEnvironmentContacts(pose);
    EXPECT_EQ(s_casts.calls, 1);
    EXPECT_EQ(s_casts.ignored, entity);
    EXPECT_FLOAT_EQ(s_casts.radius, 0.1f);
    EXPECT_EQ(renderer->environmentBones[0], RightHand);
    expectNear(
        BuildGlobalPose(*renderer->skeleton, pose, RightHand).getTranslation(), {0.35f, 1.4f, 0}, 1e-5f);

    struct Case {
        const char* name;
        uint32_t mask;
        bool dead;
        bool casts;
    };
    // The top bit alone casts nothing, and together with layer 0 it is stripped, so the cast sees
    // mask 1. A dead actor casts nothing even with a mask that otherwise would.
    const Case cases[] = {
        {"mask 0", 0u, false, false},
        {"only the top bit", 0x80000000u, false, false},
        {"top bit and layer 0", 0x80000001u, false, true},
        {"dead actor", 1u, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        contacts.collisionMask = c.mask;
        renderer->setEnvironmentContacts(&contacts);
        Health* health = entity->addComponent<Health>();
        health->restoreCurrentHealth(c.dead ? 0.0f : 50.0f);
        s_casts = {};
        pose = freshPose();
        renderer->applyEnvironmentContacts(pose);
        EXPECT_EQ(s_casts.calls > 0, c.casts);
        if (c.casts) {
            EXPECT_EQ(s_casts.mask, 1u);
        }
        entity->removeComponent(health);
    }

    // Releasing the actor drops the description.
    renderer->releaseActorContacts(entity);
    EXPECT_FALSE(renderer->environmentContacts.has_value());
    EXPECT_EQ(renderer->actorEntity, nullptr);
    SkinnedMeshRenderer::setEnvironmentSphereCast(SkinnedMeshRenderer::worldEnvironmentSphereCast());
}

TEST_F(SkinnedMeshReactions, OwnPlaybackRunsTheLayersOnTheOutputPose)
{
    const float saved = Time::s_FixedDeltaTime;
    Time::s_FixedDeltaTime = 0.05f;
    renderer->triggerTissueRupture({1, 0, 0}, "RightForeArm", 0.1f);
    renderer->OnUpdate(0.05f);
    // The second step brings the rupture to 0.1 s, its full length, from where on the whole push
    // of 0.055 is held.
    renderer->OnUpdate(0.05f);
    Matrix4x4 world;
    ASSERT_TRUE(renderer->getRenderedBoneWorldMatrix(RightForeArm, world));
    // The swollen forearm moved by the held push along +x.
    expectNear(world.getTranslation(), {2.0f + 0.5f + 0.055f, 1.4f, 0}, 1e-4f);
    Time::s_FixedDeltaTime = saved;
}

} // namespace
