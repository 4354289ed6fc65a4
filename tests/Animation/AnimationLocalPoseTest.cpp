/*
 * Checks sampling, blending and posing of skeletons against hand-worked numbers, mostly on a
 * straight three-bone chain. Clips get their channels first and are then bound to a skeleton;
 * sampling turns clip and time into a local pose, which blending mixes, the IK solver bends in
 * place, and the global and skin builders turn into matrices. Output objects are often reused or
 * filled beforehand, so stale contents or a wrong size show up as failures. The last test covers
 * the matrix decomposition that the IK tests use to read rotations back.
 */
#include "Animation/AnimationLocalPose.h"
#include "Animation/AnimationClip.h"
#include "Animation/Skeleton.h"
#include "Core/Math/MatrixDecomposition.h"
#include "Support/MathExpect.h"
#include "Core/Math/MathConstants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Solvarin;
using Math::Matrix4x4;
using Math::Quaternion;
using Math::Vector3;

namespace {

constexpr float kTolerance = 1e-4f;

using Solvarin::Math::kPi;


/// Root at the origin with two unit-length bones up +Y; inverse binds from the
/// bind pose so that it skins to identity.
Skeleton makeChain(const Matrix4x4& rootBind = Matrix4x4::Identity)
{
    Skeleton skeleton;
    const Matrix4x4 up = Matrix4x4::Translation({0, 1, 0});
    // Bind globals build up as parent times local, so with an identity root the joints sit at y =
    // 0, 1 and 2. A scaled `rootBind` stretches the bones too, since `up` is measured in the
    // parent's space.
    const Matrix4x4 g0 = rootBind, g1 = g0 * up, g2 = g1 * up;
    // Bones take indices 0, 1 and 2 in the order they are added, and the tests address them by
    // these numbers.
    skeleton.addBone("root", -1, rootBind, g0.inversed());
    skeleton.addBone("mid", 0, up, g1.inversed());
    skeleton.addBone("end", 1, up, g2.inversed());
    return skeleton;
}

/// Clip moving the mid bone along X: at tick k its x is k (keys at 0 and 10).
AnimationClip makeSlideClip(float ticksPerSecond, float durationTicks)
{
    AnimationClip clip;
    clip.ticksPerSecond = ticksPerSecond;
    clip.durationTicks = durationTicks;
    AnimationChannel channel;
    channel.boneName = "mid";
    // Value equals tick, so the sampled x shows directly which tick the time was turned into.
    channel.positionKeys = {{0.0f, {0, 0, 0}}, {10.0f, {10, 0, 0}}};
    clip.addChannel(channel);
    return clip;
}

} // namespace

// Reads the tick back from the mid bone's x, which covers the conversion from seconds, the loop or
// clamp step and the hold beyond the outer keys together.
TEST(AnimationLocalPose, SampleTimeWrapsOrClamps)
{
    struct Case {
        const char* name;
        float ticksPerSecond, durationTicks, seconds;
        bool loop;
        float expectedTick;
    };
    // Tick is seconds times rate: -0.3 s at 10 gives -3, which loops to 7 or clamps to 0, and 1.3
    // s gives 13, which loops to 3 or clamps to 10. With a rate of 0 or -4, 0.2 s counts as 0.2 *
    // 25 = 5. A zero duration leaves nothing to wrap by, so ticks 13 and -3 simply hold the
    // nearest key even when looping.
    const Case cases[] = {
        {"between keys", 10, 10, 0.45f, false, 4.5f},
        {"loop before start", 10, 10, -0.3f, true, 7},
        {"clamp before start", 10, 10, -0.3f, false, 0},
        {"loop past end", 10, 10, 1.3f, true, 3},
        {"clamp past end", 10, 10, 1.3f, false, 10},
        {"zero rate counts as 25", 0, 10, 0.2f, false, 5},
        {"negative rate counts as 25", -4, 10, 0.2f, false, 5},
        {"no duration: past last key", 10, 0, 1.3f, true, 10},
        {"no duration: before first key", 10, 0, -0.3f, true, 0},
        {"nan time lands on first key", 10, 10, std::numeric_limits<float>::quiet_NaN(), true, 0},
        {"infinite time lands on first key", 10, 10, std::numeric_limits<float>::infinity(), true, 0},
    };
    const Skeleton skeleton = makeChain();
    AnimationLocalPose pose;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnimationClip clip = makeSlideClip(c.ticksPerSecond, c.durationTicks);
        // The channel names its bone only by string, so it has to be bound after it is added and
        // before sampling.
        clip.rebindToSkeleton(skeleton);
        SampleLocalPose(skeleton, &clip, c.seconds, c.loop, pose);
        // Has to stop the test on a wrong size, because the next line indexes bone 1.
        ASSERT_EQ(pose.translations.size(), 3u);
        expectNear(pose.translations[1], {c.expectedTick, 0, 0}, kTolerance);
    }
}

TEST(AnimationLocalPose, SampleKeyLookup)
{
    struct Case {
        const char* name;
        std::vector<VectorKeyframe> keys;
        float tick;
        float expectedX;
    };
    // A lone key at tick 4 also holds at tick 9. With two keys at tick 5, time 5 gives the later
    // value 2, and 7.5 lies halfway from that key to the one at 10: (2 + 3) / 2 = 2.5. In the last
    // case 2.5 falls between the values 4 and 9, giving 6.5.
    const Case cases[] = {
        {"single key", {{4, {3, 0, 0}}}, 9, 3},
        {"inner keys at one time give the later",
            {{0, {0, 0, 0}}, {5, {1, 0, 0}}, {5, {2, 0, 0}}, {10, {3, 0, 0}}}, 5, 2},
        {"between the later pair", {{0, {0, 0, 0}}, {5, {1, 0, 0}}, {5, {2, 0, 0}}, {10, {3, 0, 0}}}, 7.5f,
            2.5f},
        {"many keys", {{0, {0, 0, 0}}, {1, {1, 0, 0}}, {2, {4, 0, 0}}, {3, {9, 0, 0}}, {4, {16, 0, 0}}}, 2.5f,
            6.5f},
    };
    const Skeleton skeleton = makeChain();
    AnimationLocalPose pose;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnimationClip clip;
        // One tick per second lets the case's tick be passed as the time in seconds.
        clip.ticksPerSecond = 1;
        clip.durationTicks = 10;
        AnimationChannel channel;
        channel.boneName = "end";
        channel.positionKeys = c.keys;
        clip.addChannel(channel);
        clip.rebindToSkeleton(skeleton);
        SampleLocalPose(skeleton, &clip, c.tick, false, pose);
        EXPECT_NEAR(pose.translations[2].x, c.expectedX, 1e-4f);
    }
}

TEST(AnimationLocalPose, RotationKeysSlerpAlongShorterArc)
{
    const Quaternion quarterZ = Quaternion::FromAxisAngle({0, 0, 1}, kPi / 2);
    struct Case {
        const char* name;
        Quaternion second;
        Quaternion expectedHalfway;
    };
    // The negated key is the same 90 degree turn, but its dot with identity is about -0.707, so it
    // must be flipped first; otherwise the halfway point would lie on the long arc. The orthogonal
    // key is a half turn about Z, whose middle is 90 degrees.
    const Case cases[] = {
        {"plain", quarterZ, Quaternion::FromAxisAngle({0, 0, 1}, kPi / 4)},
        {"negated key", {-quarterZ.x, -quarterZ.y, -quarterZ.z, -quarterZ.w},
            Quaternion::FromAxisAngle({0, 0, 1}, kPi / 4)},
        // Dot exactly 0 is not flipped: the turn goes +90 degrees, not -90.
        {"orthogonal key", {0, 0, 1, 0}, Quaternion::FromAxisAngle({0, 0, 1}, kPi / 2)},
        {"nearly equal keys", Quaternion::FromAxisAngle({0, 0, 1}, 0.01f),
            Quaternion::FromAxisAngle({0, 0, 1}, 0.005f)},
    };
    const Skeleton skeleton = makeChain();
    AnimationLocalPose pose;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnimationClip clip;
        clip.ticksPerSecond = 1;
        clip.durationTicks = 10;
        AnimationChannel channel;
        channel.boneName = "root";
        channel.rotationKeys = {{0, Quaternion::Identity}, {10, c.second}};
        clip.addChannel(channel);
        clip.rebindToSkeleton(skeleton);
        SampleLocalPose(skeleton, &clip, 5, false, pose);
        const Quaternion& q = pose.rotations[0];
        // Components are compared one by one because q and -q are the same rotation, and the sign
        // of the result matters here.
        EXPECT_NEAR(q.x, c.expectedHalfway.x, 1e-4f);
        EXPECT_NEAR(q.y, c.expectedHalfway.y, 1e-4f);
        EXPECT_NEAR(q.z, c.expectedHalfway.z, 1e-4f);
        EXPECT_NEAR(q.w, c.expectedHalfway.w, 1e-4f);
    }
}

// Bind values fill in per track, not per bone: a bone that has only a rotation channel still takes
// its translation and scale from the bind matrix.
TEST(AnimationLocalPose, MissingTracksTakeBindValues)
{
    const Quaternion bindRotation = Quaternion::FromAxisAngle({1, 2, 3}, 0.7f);
    const Vector3 bindTranslation {1, 2, 3}, bindScale {2, 0.5f, 3};
    Skeleton skeleton;
    skeleton.addBone("a", -1, Matrix4x4::TRS(bindTranslation, bindRotation, bindScale), Matrix4x4::Identity);
    skeleton.addBone("b", 0, Matrix4x4::TRS(bindTranslation, bindRotation, bindScale), Matrix4x4::Identity);

    AnimationClip clip;
    clip.durationTicks = 10;
    AnimationChannel channel;
    channel.boneName = "b";
    // A single key holds at any time, so the clip's default tick rate has no influence on the
    // result.
    channel.rotationKeys = {{0, Quaternion::Identity}};
    clip.addChannel(channel);
    clip.rebindToSkeleton(skeleton);

    AnimationLocalPose pose;
    const AnimationClip* const clips[] = {nullptr, &clip};
    for (const AnimationClip* c : clips) {
        SCOPED_TRACE(c ? "clip" : "no clip");
        SampleLocalPose(skeleton, c, 0.1f, true, pose);
        ASSERT_EQ(pose.rotations.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            expectNear(pose.translations[i], bindTranslation, kTolerance);
            expectNear(pose.scales[i], bindScale, kTolerance);
        }
        expectSameRotation(pose.rotations[0], bindRotation, kTolerance);
        // Only bone "b" with the clip present leaves its bind rotation; its identity key replaces
        // the 0.7 radian turn.
        expectSameRotation(pose.rotations[1], c ? Quaternion::Identity : bindRotation, kTolerance);
    }

    // A channel added after binding is still found by its bone index.
    AnimationChannel late;
    late.boneName = "a";
    // Set by hand because `rebindToSkeleton` is not run again after this channel is added.
    late.boneIndex = 0;
    late.positionKeys = {{0, {9, 9, 9}}};
    clip.addChannel(late);
    SampleLocalPose(skeleton, &clip, 0, false, pose);
    expectNear(pose.translations[0], {9, 9, 9}, kTolerance);

    // The pose still holds two bones from the call above and the clip has channels for them, yet
    // an empty skeleton must leave all three arrays empty.
    SampleLocalPose(Skeleton(), &clip, 0, false, pose);
    EXPECT_TRUE(pose.translations.empty() && pose.rotations.empty() && pose.scales.empty());
}

TEST(AnimationLocalPose, BlendClampsWeightAndAllowsAliasing)
{
    const auto makePose = [](size_t n, float x, const Quaternion& r) {
        AnimationLocalPose p;
        p.translations.assign(n, {x, 0, 0});
        p.rotations.assign(n, r);
        // Scale x runs one ahead of translation x, so one expected number checks both: at weight
        // 0.5, x is 2 and the scale is 3.
        p.scales.assign(n, {1 + x, 1, 1});
        return p;
    };
    const Quaternion quarterY = Quaternion::FromAxisAngle({0, 1, 0}, kPi / 2);
    const AnimationLocalPose a = makePose(10, 0, Quaternion::Identity);
    // Two bones longer than `a`: the blend covers only the 10 bones both poses have, and index 9
    // is the last of them.
    const AnimationLocalPose b = makePose(12, 4, quarterY);

    struct Case {
        float weight;
        float expectedX;
        Quaternion expectedRotation;
    };
    // Weights clamp to 0..1, so -1 gives A and 2 gives B; NaN also falls back to A. Halfway
    // between 0 and 4 is 2, and half of the quarter turn is 45 degrees.
    const Case cases[] = {
        {-1, 0, Quaternion::Identity},
        {0, 0, Quaternion::Identity},
        {0.5f, 2, Quaternion::FromAxisAngle({0, 1, 0}, kPi / 4)},
        {2, 4, quarterY},
        {std::numeric_limits<float>::quiet_NaN(), 0, Quaternion::Identity},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.weight);
        for (const bool alias : {false, true}) {
            SCOPED_TRACE(alias ? "output is A" : "separate output");
            // A fresh copy per run keeps `a` itself unchanged when the output doubles as input A.
            AnimationLocalPose out = a;
            if (alias)
                BlendLocalPose(out, b, c.weight, out);
            else
                BlendLocalPose(a, b, c.weight, out);
            ASSERT_EQ(out.translations.size(), 10u);
            ASSERT_EQ(out.rotations.size(), 10u);
            ASSERT_EQ(out.scales.size(), 10u);
            expectNear(out.translations[9], {c.expectedX, 0, 0}, kTolerance);
            expectNear(out.scales[9], {1 + c.expectedX, 1, 1}, kTolerance);
            expectSameRotation(out.rotations[9], c.expectedRotation, kTolerance);
        }
    }

    // Starts with ten bones, so the empty result proves that the blend shrinks its output when one
    // input has no bones.
    AnimationLocalPose out = a;
    BlendLocalPose(a, AnimationLocalPose(), 0.5f, out);
    EXPECT_TRUE(out.translations.empty() && out.rotations.empty() && out.scales.empty());
}

TEST(AnimationLocalPose, GlobalPoseAndSkinMatrices)
{
    // The turned and doubled root shows that the root's bind reaches the end bone and that the
    // inverse binds still cancel it.
    const Matrix4x4 rootBinds[] = {
        Matrix4x4::Identity,
        Matrix4x4::TRS({1, -2, 3}, Quaternion::FromAxisAngle({1, 1, 0}, 0.8f), {2, 2, 2}),
    };
    for (const Matrix4x4& rootBind : rootBinds) {
        Skeleton skeleton = makeChain(rootBind);
        AnimationLocalPose pose;
        SampleLocalPose(skeleton, nullptr, 0, false, pose);

        // Seven zero matrices are deliberately wrong in size and content: the builder has to
        // resize to three and overwrite them.
        std::vector<Matrix4x4> global(7, Matrix4x4::Zero);
        BuildGlobalPose(skeleton, pose, global);
        ASSERT_EQ(global.size(), 3u);
        expectNear(global[2].getTranslation(), rootBind.transformPoint({0, 2, 0}), kTolerance);

        std::vector<Matrix4x4> skin;
        BuildSkinMatrices(skeleton, pose, skin);
        ASSERT_EQ(skin.size(), 3u);
        for (size_t i = 0; i < skin.size(); ++i) {
            SCOPED_TRACE(i);
            // At the bind pose each bone's global matrix meets its own inverse, so the product is
            // identity whatever the root bind is.
            expectNear(skin[i], Matrix4x4::Identity, kTolerance);
        }
    }

    // Moving the root carries its children; the global inverse is applied last.
    Skeleton skeleton = makeChain();
    skeleton.globalInverse = Matrix4x4::Translation({0, 0, -5});
    AnimationLocalPose pose;
    SampleLocalPose(skeleton, nullptr, 0, false, pose);
    // A quarter turn about Z carries +Y to -X, taking the end joint from (0, 2, 0) to (-2, 0, 0).
    // The global pose stays free of `globalInverse`; only the skin matrix adds the -5 in z.
    pose.rotations[0] = Quaternion::FromAxisAngle({0, 0, 1}, kPi / 2);
    std::vector<Matrix4x4> global, skin;
    BuildGlobalPose(skeleton, pose, global);
    expectNear(global[2].getTranslation(), {-2, 0, 0}, kTolerance);
    BuildSkinMatrices(skeleton, pose, skin);
    expectNear(skin[2].transformPoint({0, 2, 0}), {-2, 0, -5}, kTolerance);

    // A parent index past the skeleton composes as a root instead of reading out of range.
    skeleton.bones[2].parentIndex = 40;
    BuildGlobalPose(skeleton, pose, global);
    // Without a parent the bone's own offset is its global position, so neither the root's turn
    // nor the mid bone's offset shows.
    expectNear(global[2].getTranslation(), {0, 1, 0}, kTolerance);

    // The pose still has three bones here; the skeleton's bone count decides the output size.
    BuildGlobalPose(Skeleton(), pose, global);
    BuildSkinMatrices(Skeleton(), pose, skin);
    EXPECT_TRUE(global.empty() && skin.empty());
}

// Holds the straight chain and a pose that `solve` changes in place. Being straight up +Y, the
// chain has its root at y = 0, its mid joint at 1 and its end at 2, with a reach of 2.
class TwoBoneIK : public ::testing::Test {
protected:
    // Also called inside the loops below to put the bind pose back, since otherwise a case would
    // start from the previous solution.
    void SetUp() override { SampleLocalPose(skeleton, nullptr, 0, false, pose); }

    std::vector<Matrix4x4> globals() const
    {
        // Rebuilt from the current pose on each call, so a result taken before `solve` does not
        // follow later changes.
        std::vector<Matrix4x4> g;
        BuildGlobalPose(skeleton, pose, g);
        return g;
    }

    void solve(const Vector3& target, float weight = 1, const Quaternion& offset = Quaternion::Identity)
    {
        ApplyTwoBoneIKConstraint(skeleton, pose, 0, 1, 2, target, offset, weight);
    }

    Skeleton skeleton = makeChain();
    AnimationLocalPose pose;
};

TEST_F(TwoBoneIK, ReachesTargetKeepingBoneLengths)
{
    // All lie about 1.41 to 1.55 from the root, within the reach of 2, and off the chain's own
    // line, where there would be no axis to bend about.
    const Vector3 targets[] = {{1, 1, 0}, {1.2f, 0.8f, 0}, {0.5f, 1.2f, 0.6f}, {-1.4f, -0.6f, 0.3f}};
    for (const Vector3& target : targets) {
        SCOPED_TRACE(testing::Message() << target.x << " " << target.y << " " << target.z);
        SetUp();
        // The end joint's model-space rotation must survive the solve, so its local rotation has
        // to make up for the turns of the two bones above it.
        const Quaternion endBefore = Math::DecomposedRotation(globals()[2]);
        solve(target);
        const auto g = globals();
        // Joints stop turning within about 1.8 degrees of alignment, which bounds
        // how close four passes get on unit bones.
        expectNear(g[2].getTranslation(), target, 0.1f);
        EXPECT_NEAR((g[1].getTranslation() - g[0].getTranslation()).length(), 1, 1e-4f);
        EXPECT_NEAR((g[2].getTranslation() - g[1].getTranslation()).length(), 1, 1e-4f);
        expectSameRotation(Math::DecomposedRotation(g[2]), endBefore, kTolerance);
        // Solving changes rotations only; the end's local offset stays as bound.
        expectNear(pose.translations[2], {0, 1, 0}, kTolerance);
    }
}

TEST_F(TwoBoneIK, OutOfReachTargetStretchesChainTowardsIt)
{
    // About 4.24 from the root against a reach of 2, so the chain can only straighten and point at
    // it; length and direction are therefore checked apart.
    const Vector3 target {3, 3, 0};
    solve(target);
    const auto g = globals();
    const Vector3 end = g[2].getTranslation();
    EXPECT_NEAR(end.length(), 2, 0.02f);
    expectNear(end.normalized(), target.normalized(), 0.02f);
}

TEST_F(TwoBoneIK, EndRotationOffsetFollowsWeight)
{
    const Quaternion offset = Quaternion::FromAxisAngle({1, 0, 0}, kPi / 2);
    // The end starts unrotated, so its final rotation is just the weighted offset: half of 90
    // degrees is 45.
    solve({1, 1, 0}, 0.5f, offset);
    expectSameRotation(
        Math::DecomposedRotation(globals()[2]), Quaternion::FromAxisAngle({1, 0, 0}, kPi / 4), kTolerance);
}

TEST_F(TwoBoneIK, SkippedCasesLeaveThePose)
{
    struct Case {
        const char* name;
        int32_t root, mid, end;
        Vector3 target;
        float weight;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Three targets lie on the chain's Y axis, where bone and target directions are parallel or
    // have zero length and give no turning axis. Index 3 is one past the last of the three bones.
    const Case cases[] = {
        {"tiny weight", 0, 1, 2, {1, 1, 0}, 0.00005f},
        {"nan weight", 0, 1, 2, {1, 1, 0}, nan},
        {"negative index", -1, 1, 2, {1, 1, 0}, 1},
        {"index past the pose", 0, 1, 3, {1, 1, 0}, 1},
        {"target on the chain's line", 0, 1, 2, {0, 5, 0}, 1},
        {"target at the mid joint", 0, 1, 2, {0, 1, 0}, 1},
        {"target at the root joint", 0, 1, 2, {0, 0, 0}, 1},
        {"nan target", 0, 1, 2, {nan, 0, 0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const AnimationLocalPose before = pose;
        ApplyTwoBoneIKConstraint(
            skeleton, pose, c.root, c.mid, c.end, c.target, Quaternion::Identity, c.weight);
        // The tolerance is far tighter than in the solving tests, so even a slight partial turn
        // counts as a change.
        for (size_t i = 0; i < 3; ++i)
            expectSameRotation(pose.rotations[i], before.rotations[i], 1e-6f);
    }

    // A pose longer than its skeleton must not let an index reach past the bones.
    pose.translations.resize(5);
    pose.rotations.resize(5);
    pose.scales.resize(5);
    // Index 4 fits the lengthened pose but not the three bones, so the bounds check has to cover
    // both.
    ApplyTwoBoneIKConstraint(skeleton, pose, 0, 1, 4, {1, 1, 0}, Quaternion::Identity, 1);
    expectSameRotation(pose.rotations[1], Quaternion::Identity, 1e-6f);
}

// A rotation matrix has trace 1 + 2cos(angle): 0.4 rad gives about 2.84, while 3 rad gives about
// -0.98 and forces the choice by largest diagonal entry.
TEST(MatrixDecomposition, SplitsTranslationRotationAndScale)
{
    struct Case {
        const char* name;
        Quaternion rotation;
    };
    // Each trace branch: positive trace, then X, Y and Z dominant half turns.
    const Case cases[] = {
        {"small turn", Quaternion::FromAxisAngle({1, 2, 3}, 0.4f)},
        {"about X", Quaternion::FromAxisAngle({1, 0.1f, 0}, 3.0f)},
        {"about Y", Quaternion::FromAxisAngle({0.1f, 1, 0}, 3.0f)},
        {"about Z", Quaternion::FromAxisAngle({0, 0.1f, 1}, 3.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vector3 t, s;
        Quaternion r;
        // The three scales differ, so the rotation comes out right only if each axis is divided by
        // its own scale first.
        Math::DecomposeTRS(Matrix4x4::TRS({4, 5, 6}, c.rotation, {0.5f, 2, 3}), t, r, s);
        expectNear(t, {4, 5, 6}, kTolerance);
        expectNear(s, {0.5f, 2, 3}, kTolerance);
        expectSameRotation(r, c.rotation, kTolerance);
    }

    Vector3 t, s;
    Quaternion r;
    // Scale 2 and a quarter turn about y: the unit quaternion with its sign as the trace branch gives it.
    Math::DecomposeTRS(Matrix4x4::TRS({}, Quaternion::FromAxisAngle({0, 1, 0}, 1.5707964f), {2, 2, 2}), t, r, s);
    expectNear(s, {2, 2, 2}, kTolerance);
    // Checked by component to pin the sign as well: the half angle is 45 degrees, whose sine and
    // cosine are both 0.7071, and w is positive.
    EXPECT_NEAR(r.x, 0.0f, kTolerance);
    EXPECT_NEAR(r.y, 0.70710678f, kTolerance);
    EXPECT_NEAR(r.z, 0.0f, kTolerance);
    EXPECT_NEAR(r.w, 0.70710678f, kTolerance);

    Matrix4x4 flat = Matrix4x4::Scale({1, 0, 1});
    Math::DecomposeTRS(flat, t, r, s);
    // The flattened Y axis reports scale 1, not 0, so composing the parts again does not give back
    // the flat matrix.
    expectNear(s, {1, 1, 1}, kTolerance);

    Matrix4x4 broken;
    broken(0, 0) = std::numeric_limits<float>::quiet_NaN();
    Math::DecomposeTRS(broken, t, r, s);
    // One NaN cell is enough to make the rotation fall back to exact identity; translation and
    // scale are left unchecked for this input.
    EXPECT_EQ(r, Quaternion::Identity);
}
