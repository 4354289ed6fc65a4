/*
 * Plays small hand-made rigs through the skinned renderer and compares the resulting matrices with
 * positions worked out by hand. An update of a playing renderer moves the clip time, samples a
 * local pose and turns it into skin matrices; IK, root motion, bone attachments, bounds and
 * mirroring renderers are checked on top of that. Attachments and mirrors read what the renderer
 * produced last, so the renderer has to be updated before them. The fixed step is a global, which
 * is why the fixture and the standalone playback tests set it first and put it back at the end.
 */
#include "Scene/Entity.h"
#include "Core/Time.h"
#include "Scene/Transform.h"
#include "Animation/AnimationClip.h"
#include "Animation/AnimationLocalPose.h"
#include "Rendering/Meshes/Mesh.h"
#include "Animation/Skeleton.h"
#include "Scene/Components/Animation/BoneAttachment.h"
#include "Scene/Components/Animation/IKConstraint.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Support/MathExpect.h"
#include "Support/TestSteps.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Solvarin;
using Math::Matrix4x4;
using Math::Vector3;

namespace {

constexpr float kPoseTolerance = 1e-4f;

using Solvarin::Testing::kAnimationStep;

/// Hips at the origin, Hand one unit above; skins to identity in bind pose.
std::shared_ptr<Skeleton> makeRig()
{
    auto skeleton = std::make_shared<Skeleton>();
    const Matrix4x4 up = Matrix4x4::Translation({0, 1, 0});
    skeleton->addBone("Hips", -1, Matrix4x4::Identity, Matrix4x4::Identity);
    // The second matrix is the inverse of the bone's global bind. A Hand posed at (5, 1, 0)
    // therefore gives a skin matrix that translates by (5, 0, 0), which is why many expectations
    // below have y = 0 although the bone sits at height 1.
    skeleton->addBone("Hand", 0, up, up.inversed());
    return skeleton;
}

/// One-second clip whose Hand moves from `from` to `to` (10 ticks per second).
std::shared_ptr<AnimationClip> makeClip(const char* name, Vector3 from, Vector3 to)
{
    auto clip = std::make_shared<AnimationClip>();
    clip->name = name;
    // Ten ticks at ten per second last one second, so time 0.25 is tick 2.5 and puts the Slide
    // hand at x = 2.5.
    clip->ticksPerSecond = 10.0f;
    clip->durationTicks = 10.0f;
    AnimationChannel channel;
    channel.boneName = "Hand";
    channel.positionKeys = {{0.0f, from}, {10.0f, to}};
    clip->addChannel(channel);
    return clip;
}

/// A character at x = 10 with a renderer holding Slide (Hand x = 10 t) and
/// Raised (Hand held at (0, 1, 4)); one frame of `kAnimationStep` runs one step.
class SkinnedPlayback : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedStep = Time::s_FixedDeltaTime;
        Time::s_FixedDeltaTime = kAnimationStep;
        character.getTransform()->setLocalPosition({10, 0, 0});
        renderer = character.addComponent<SkinnedMeshRenderer>();
        renderer->setSkeleton(makeRig());
        renderer->setAnimationClips(
            {makeClip("Slide", {0, 1, 0}, {10, 1, 0}), makeClip("Raised", {0, 1, 4}, {0, 1, 4})});
    }
    void TearDown() override { Time::s_FixedDeltaTime = m_savedStep; }

    void frames(int count)
    {
        for (int i = 0; i < count; ++i)
            renderer->OnUpdate(kAnimationStep);
    }

    Entity character {"Character"};
    SkinnedMeshRenderer* renderer = nullptr;

private:
    float m_savedStep = 0.0f;
};

TEST_F(SkinnedPlayback, StoppedRendererShowsTheClipAtItsTime)
{
    for (const float t : {0.0f, 0.25f, 0.7f}) {
        SCOPED_TRACE(t);
        renderer->time = t;
        frames(2);
        AnimationLocalPose pose;
        std::vector<Matrix4x4> expected;
        // The expected matrices come from the sampling functions called directly. The closed-form
        // check after the loop catches a mistake that both routes would share.
        SampleLocalPose(*renderer->skeleton, renderer->currentClip.get(), t, true, pose);
        BuildSkinMatrices(*renderer->skeleton, pose, expected);
        ASSERT_EQ(renderer->boneMatrices.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            for (int e = 0; e < 16; ++e)
                EXPECT_NEAR(renderer->boneMatrices[i][e], expected[i][e], 1e-5f);
        expectNear(renderer->boneMatrices[1].getTranslation(), {10 * t, 0, 0}, kPoseTolerance);

        Matrix4x4 world;
        ASSERT_TRUE(renderer->getRenderedBoneWorldMatrix(1, world));
        // This is the bone's place in the world, not its skin matrix, so the bind height remains:
        // at t = 0.7 the entity's 10 plus 7 gives (17, 1, 0).
        expectNear(world.getTranslation(), {10 + 10 * t, 1, 0}, kPoseTolerance);
    }
    Matrix4x4 unused;
    EXPECT_FALSE(renderer->getRenderedBoneWorldMatrix(2, unused));
}

TEST_F(SkinnedPlayback, PlaybackWrapsOrStopsAtTheEnds)
{
    struct Case {
        const char* name;
        bool looping;
        float speed, start;
        int frames;
        float time;
        bool playing;
    };
    // Four steps of 0.05 add 0.2 at speed 1. From 0.9 that reaches 1.1, which a looping clip wraps
    // to 0.1 and a non-looping one cuts to 1.0 while clearing playing. Backwards, 0.1 falls to
    // -0.1 and becomes 0.9 or 0.0 in the same way.
    const Case cases[] = {
        {"advances", true, 1.0f, 0.0f, 4, 0.2f, true},
        {"half speed", true, 0.5f, 0.0f, 4, 0.1f, true},
        {"wraps", true, 1.0f, 0.9f, 4, 0.1f, true},
        {"stops at end", false, 1.0f, 0.9f, 4, 1.0f, false},
        {"stops at start backwards", false, -1.0f, 0.1f, 4, 0.0f, false},
        {"wraps backwards", true, -1.0f, 0.1f, 4, 0.9f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        renderer->setActiveClipIndex(0);
        renderer->looping = c.looping;
        renderer->speed = c.speed;
        renderer->time = c.start;
        renderer->playing = true;
        frames(c.frames);
        EXPECT_NEAR(renderer->time, c.time, 1e-4f);
        EXPECT_EQ(renderer->playing, c.playing);
        // The last step's matrices show the clip at the new time.
        expectNear(
            renderer->animationBoneMatrices[1].getTranslation(), {10 * renderer->time, 0, 0}, kPoseTolerance);
    }
}

TEST_F(SkinnedPlayback, CrossFadeBlendsHalfwayThenCompletes)
{
    renderer->time = 0.5f;
    renderer->speed = 0.0f; // hold both clips still so only the fade weight moves
    renderer->playing = true;
    ASSERT_TRUE(renderer->crossFadeToClip(1, 0.2f, true, false));
    EXPECT_EQ(renderer->fadeClipIndex, 1);
    EXPECT_EQ(renderer->clipIndex, 0);

    frames(2); // elapsed 0.1 of 0.2: smoothed weight 0.5
    // Slide at 0.5 s has the hand at (5, 1, 0) and Raised at (0, 1, 4). Their midpoint is (2.5, 1,
    // 2), and removing the bind height leaves (2.5, 0, 2).
    expectNear(renderer->animationBoneMatrices[1].getTranslation(), {2.5f, 0, 2}, kPoseTolerance);

    // Elapsed time reaches the full 0.2 here. The target then takes over as the active clip with
    // its own looping flag, and the fade slot is emptied.
    frames(2);
    EXPECT_EQ(renderer->clipIndex, 1);
    EXPECT_EQ(renderer->currentClip, renderer->clips[1]);
    EXPECT_FALSE(renderer->fadeClip);
    EXPECT_FALSE(renderer->looping);
    expectNear(renderer->animationBoneMatrices[1].getTranslation(), {0, 0, 4}, kPoseTolerance);
}

TEST_F(SkinnedPlayback, CrossFadeSwitchesAtOnceOrRejects)
{
    EXPECT_FALSE(renderer->crossFadeToClip(2, 0.2f, true));
    EXPECT_FALSE(renderer->crossFadeToClip(-1, 0.2f, true));

    renderer->time = 0.4f;
    // A fade of zero length switches within the call and leaves no fade clip behind; here the
    // current time of 0.4 is kept.
    ASSERT_TRUE(renderer->crossFadeToClip(1, 0.0f, false, false));
    EXPECT_EQ(renderer->clipIndex, 1);
    EXPECT_FALSE(renderer->fadeClip);
    EXPECT_FLOAT_EQ(renderer->time, 0.4f);
    EXPECT_FALSE(renderer->looping);

    // Start times past a looping target wrap; a non-looping one clamps.
    ASSERT_TRUE(renderer->crossFadeToClipAtTime(0, 0.3f, 3.5f, true));
    // 3.5 s wraps to 0.5 and is kept in fadeClipTime, since a fade is now running. The next call
    // has no fade, so its clamped 1.0 goes straight to time.
    EXPECT_NEAR(renderer->fadeClipTime, 0.5f, 1e-5f);
    ASSERT_TRUE(renderer->crossFadeToClipAtTime(0, 0.0f, 3.5f, false));
    EXPECT_FLOAT_EQ(renderer->time, 1.0f);
}

TEST_F(SkinnedPlayback, DrivenOrOverriddenRendererLeavesItsPoseAlone)
{
    // Playing at 0.5 s, half way into a fade: the own update would move both.
    renderer->playing = true;
    renderer->time = 0.5f;
    renderer->fadeClip = renderer->clips[1];
    renderer->fadeClipIndex = 1;
    renderer->fadeDuration = 0.2f;
    renderer->fadeElapsed = 0.05f;
    struct Case {
        const char* name;
        bool driven, overridden;
    };
    for (const Case& c : {Case {"driven by an animator", true, false}, Case {"pose from outside", false, true},
             Case {"both", true, true}}) {
        SCOPED_TRACE(c.name);
        renderer->drivenByAnimator = c.driven;
        renderer->externalPoseOverrideEnabled = c.overridden;
        // What the driver wrote, the frame before it and this one.
        renderer->applyBoneMatrices({Matrix4x4::Identity, Matrix4x4::Translation({7, 0, 0})});
        // Applying a second set moves the first into previousBoneMatrices; the values 7 and 9 tell
        // the two buffers apart.
        renderer->applyBoneMatrices({Matrix4x4::Identity, Matrix4x4::Translation({9, 0, 0})});
        // Several frames are run because an update that still shifted current into previous would
        // turn the 7 into a 9.
        frames(3);
        EXPECT_FLOAT_EQ(renderer->time, 0.5f);
        EXPECT_FLOAT_EQ(renderer->fadeElapsed, 0.05f);
        expectNear(renderer->boneMatrices[1].getTranslation(), {9, 0, 0}, kPoseTolerance);
        // Motion vectors keep the driver's last step.
        expectNear(renderer->previousBoneMatrices[1].getTranslation(), {7, 0, 0}, kPoseTolerance);
    }

    // Neither flag: the renderer plays its own clips again.
    renderer->drivenByAnimator = false;
    renderer->externalPoseOverrideEnabled = false;
    frames(1);
    EXPECT_GT(renderer->time, 0.5f);
    EXPECT_GT(renderer->fadeElapsed, 0.05f);
    expectNear(renderer->previousBoneMatrices[1].getTranslation(), {9, 0, 0}, kPoseTolerance);
}

TEST_F(SkinnedPlayback, AttachmentFollowsTheBoneWithItsOffset)
{
    Entity sword("Sword");
    sword.getTransform()->setParent(character.getTransform());
    auto* attachment = sword.addComponent<BoneAttachment>();
    attachment->positionOffset = {0, 0.5f, 0};
    attachment->scaleOffset = {2, 2, 2};

    renderer->time = 0.3f;
    frames(1);

    struct Case {
        const char* boneName;
        bool found;
    };
    // Case is ignored when names are compared, but a longer name than the rig's Hand finds
    // nothing, and neither does an empty one.
    const Case cases[] = {{"Hand", true}, {"HAND", true}, {"mixamorig:RightHand", false}, {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.boneName);
        // Starts each case on the parent's position, so a failed sync is visible as an untouched
        // (10, 0, 0). On success the hand at (13, 1, 0) plus the 0.5 offset gives (13, 1.5, 0).
        sword.getTransform()->setLocalPosition({0, 0, 0});
        attachment->boneName = c.boneName;
        EXPECT_EQ(attachment->syncAttachment(), c.found);
        expectNear(sword.getTransform()->getPosition(), c.found ? Vector3 {13, 1.5f, 0} : Vector3 {10, 0, 0},
            kPoseTolerance);
    }
    expectNear(sword.getTransform()->getLocalScale(), {2, 2, 2}, kPoseTolerance);

    // Playing on moves the attachment with the hand; a disabled renderer stops it.
    attachment->boneName = "Hand";
    renderer->time = 0.6f;
    frames(1);
    // Runs after the renderer's frame, as it reads the pose that frame produced.
    attachment->OnUpdate(kAnimationStep);
    expectNear(sword.getTransform()->getPosition(), {16, 1.5f, 0}, kPoseTolerance);
    renderer->setEnabled(false);
    renderer->time = 0.1f;
    EXPECT_FALSE(attachment->syncAttachment());
    expectNear(sword.getTransform()->getPosition(), {16, 1.5f, 0}, kPoseTolerance);
}

TEST_F(SkinnedPlayback, FullPositionStabilityHoldsTheCapturedPlacement)
{
    Entity shield("Shield");
    shield.getTransform()->setParent(character.getTransform());
    auto* attachment = shield.addComponent<BoneAttachment>();
    attachment->boneName = "Hand";
    attachment->positionStability = 1.0f;

    renderer->time = 0.2f;
    frames(1);
    // With full stability the first sync captures where the shield stands, here x = 10 + 2, and
    // later ones return to that place even when the hand has moved on to x = 18.
    ASSERT_TRUE(attachment->syncAttachment());
    expectNear(shield.getTransform()->getPosition(), {12, 1, 0}, kPoseTolerance);

    renderer->time = 0.8f;
    frames(1);
    ASSERT_TRUE(attachment->syncAttachment());
    expectNear(shield.getTransform()->getPosition(), {12, 1, 0}, kPoseTolerance);

    // Back to zero forgets the reference; raising it again captures anew.
    attachment->positionStability = 0.0f;
    ASSERT_TRUE(attachment->syncAttachment());
    expectNear(shield.getTransform()->getPosition(), {18, 1, 0}, kPoseTolerance);
    attachment->positionStability = 1.0f;
    ASSERT_TRUE(attachment->syncAttachment());
    expectNear(shield.getTransform()->getPosition(), {18, 1, 0}, kPoseTolerance);
}

TEST_F(SkinnedPlayback, BoundsFollowThePosedBones)
{
    // Foot vertex on Hips, hand vertex on Hand, and one vertex without weights.
    auto mesh = std::make_shared<Mesh>();
    std::vector<Vertex> vertices(3);
    vertices[0].position = {0, 0, 0};
    vertices[1].position = {0, 1, 0};
    vertices[2].position = {0, 0.5f, 0};
    mesh->setVertices(vertices);
    std::vector<SkinWeight> weights(3);
    weights[0].weights[0] = 1.0f;
    weights[1].joints[0] = 1;
    weights[1].weights[0] = 1.0f;
    mesh->setSkinWeights(weights);
    renderer->setMesh(mesh);

    renderer->time = 0.5f; // Hand at x = 5
    frames(1);
    // The box spans (0, 0, 0) to (5, 1, 0), widened by 0.05 on every side. That margin is part of
    // the dynamic box, while boundsPadding is separate: setting it to zero still leaves 10 + 5.05
    // = 15.05 as the world maximum.
    expectNear(renderer->dynamicBoundsMin, {-0.05f, -0.05f, -0.05f}, kPoseTolerance);
    expectNear(renderer->dynamicBoundsMax, {5.05f, 1.05f, 0.05f}, kPoseTolerance);
    renderer->boundsPadding = 0.0f;
    expectNear(renderer->getBoundsMax(), {15.05f, 1.05f, 0.05f}, kPoseTolerance);
    expectNear(renderer->getBoundsCenter(), {12.5f, 0.5f, 0}, kPoseTolerance);

    ASSERT_TRUE(renderer->updateDynamicBoundsFromVertices());
    expectNear(renderer->dynamicBoundsMax, {5.05f, 1.05f, 0.05f}, kPoseTolerance);

    Vector3 skinned;
    // The point is moved by the weights of the named vertex. Vertex 1 follows only Hand, so (0, 2,
    // 0) shifts by 5 in x; vertex 2 has no weights and vertex 3 doesn't exist, so both fail.
    ASSERT_TRUE(renderer->skinLocalPointUsingVertex(1, {0, 2, 0}, skinned));
    expectNear(skinned, {5, 2, 0}, kPoseTolerance);
    EXPECT_FALSE(renderer->skinLocalPointUsingVertex(2, {0, 2, 0}, skinned));
    EXPECT_FALSE(renderer->skinLocalPointUsingVertex(3, {0, 2, 0}, skinned));

    // Counts that disagree keep the static mesh bounds.
    mesh->skinWeights.pop_back();
    // The weights were changed directly on the mesh, so bounds cached per bone have to be dropped
    // by hand. The result is the mesh's own box, without margin and without the hand's x = 5.
    renderer->invalidateBoneBoundsCache();
    renderer->updateDynamicBounds();
    expectNear(renderer->dynamicBoundsMax, {0, 1, 0}, kPoseTolerance);
}

TEST_F(SkinnedPlayback, MirrorsAPoseSourceWithTheSameBoneCount)
{
    Entity other("Other");
    auto* mirror = other.addComponent<SkinnedMeshRenderer>();
    mirror->setSkeleton(makeRig());
    mirror->poseSource = renderer;
    renderer->time = 0.4f;
    frames(1);
    mirror->OnUpdate(kAnimationStep);
    expectNear(mirror->boneMatrices[1].getTranslation(), {4, 0, 0}, kPoseTolerance);
    EXPECT_FLOAT_EQ(mirror->time, 0.4f);

    // A source with another bone count is ignored: the mirror shows its own clip.
    auto single = std::make_shared<Skeleton>();
    single->addBone("Hips", -1, Matrix4x4::Identity, Matrix4x4::Identity);
    renderer->setSkeleton(single);
    mirror->OnUpdate(kAnimationStep);
    expectNear(mirror->boneMatrices[1].getTranslation(), {0, 0, 0}, kPoseTolerance);

    // The callback may overwrite the final matrices.
    mirror->poseCallback = [mirror](float) { mirror->boneMatrices[1] = Matrix4x4::Translation({0, 8, 0}); };
    // The callback's value survives the update, so it runs after the renderer has filled
    // boneMatrices.
    mirror->OnUpdate(kAnimationStep);
    expectNear(mirror->boneMatrices[1].getTranslation(), {0, 8, 0}, kPoseTolerance);
}

TEST(SkinnedHierarchyIK, NearestEnabledConstraintBendsTheChain)
{
    const float saved = Time::s_FixedDeltaTime;
    Time::s_FixedDeltaTime = kAnimationStep;
    Entity rig("Rig"), body("Body");
    body.getTransform()->setParent(rig.getTransform());
    auto* renderer = body.addComponent<SkinnedMeshRenderer>();
    auto skeleton = std::make_shared<Skeleton>();
    const Matrix4x4 up = Matrix4x4::Translation({0, 1, 0});
    skeleton->addBone("root", -1, Matrix4x4::Identity, Matrix4x4::Identity);
    skeleton->addBone("mid", 0, up, up.inversed());
    skeleton->addBone("end", 1, up, (up * up).inversed());
    renderer->setSkeleton(skeleton);

    // This constraint sits on the renderer's own entity and would win as the nearest, pulling the
    // end to x = -1. Being disabled, it must be passed over for the one on the parent.
    auto* disabled = body.addComponent<IKConstraint>();
    disabled->setBones("root", "mid", "end");
    disabled->target = {-1, 1, 0};
    disabled->setEnabled(false);
    auto* constraint = rig.addComponent<IKConstraint>();
    constraint->setBones("root", "mid", "end");
    // The target is about 1.41 from the root and the two bones together reach 2, so the chain has
    // to bend but can get there exactly.
    constraint->target = {1, 1, 0};

    renderer->OnUpdate(kAnimationStep);
    Matrix4x4 end;
    ASSERT_TRUE(renderer->getRenderedBoneWorldMatrix(2, end));
    expectNear(end.getTranslation(), {1, 1, 0}, 1e-3f);
    // The step's matrices before IK keep the straight chain.
    expectNear(renderer->animationBoneMatrices[2].getTranslation(), {0, 0, 0}, kPoseTolerance);
    Time::s_FixedDeltaTime = saved;
}

TEST(SkinnedRootMotion, HipsUnderAStaticArmatureDriveTheEntity)
{
    const float saved = Time::s_FixedDeltaTime;
    Time::s_FixedDeltaTime = kAnimationStep;
    Entity character("Character");
    auto* renderer = character.addComponent<SkinnedMeshRenderer>();
    auto skeleton = std::make_shared<Skeleton>();
    const Matrix4x4 up = Matrix4x4::Translation({0, 1, 0});
    skeleton->addBone("Armature", -1, Matrix4x4::Identity, Matrix4x4::Identity);
    skeleton->addBone("mixamorig:Hips", 0, up, up.inversed());
    renderer->setSkeleton(skeleton);
    auto walk = std::make_shared<AnimationClip>();
    walk->ticksPerSecond = 10.0f;
    walk->durationTicks = 10.0f;
    AnimationChannel channel;
    channel.boneName = "mixamorig:Hips";
    // The hips travel 10 units along z in one second, or 0.5 in a step of 0.05 s. The armature
    // above them has no channel, so the motion has to be found on the second bone.
    channel.positionKeys = {{0.0f, {0, 1, 0}}, {10.0f, {0, 1, 10}}};
    walk->addChannel(channel);
    renderer->setAnimationClips({walk});
    renderer->rootMotionEnabled = true;
    renderer->playing = true;

    // The first step only samples; the next three move 0.5 each.
    for (int i = 0; i < 4; ++i)
        renderer->OnUpdate(kAnimationStep);
    expectNear(character.getTransform()->getPosition(), {0, 0, 1.5f}, kPoseTolerance);
    // The hips stay on their bind spot in the skinned pose.
    expectNear(renderer->animationBoneMatrices[1].getTranslation(), {0, 0, 0}, kPoseTolerance);

    // A wrap resamples without moving.
    renderer->time = 0.98f;
    // 0.98 + 0.05 wraps to 0.03, where the hips are back near z = 0.3. Taking that jump for motion
    // would throw the entity backwards.
    renderer->OnUpdate(kAnimationStep);
    expectNear(character.getTransform()->getPosition(), {0, 0, 1.5f}, kPoseTolerance);
    Time::s_FixedDeltaTime = saved;
}

TEST(SkinnedBoneLookup, SuffixAndTokenMatching)
{
    Skeleton skeleton;
    skeleton.addBone("Armature", -1, Matrix4x4::Identity, Matrix4x4::Identity);
    skeleton.addBone("mixamorig:Hips", 0, Matrix4x4::Identity, Matrix4x4::Identity);
    skeleton.addBone("mixamorig:LeftUpLeg", 1, Matrix4x4::Identity, Matrix4x4::Identity);
    skeleton.addBone("Armature_Left_Hand", 1, Matrix4x4::Identity, Matrix4x4::Identity);
    EXPECT_EQ(NormalizeBoneName("mixamorig:Left_Hand"), "mixamoriglefthand");
    struct Case {
        const char* query;
        int32_t bone;
    };
    // A match must end the bone's normalised name: leftleg fails because the name ends in
    // leftupleg, while upleg fits. A lone colon normalises to nothing and is refused, since an
    // empty suffix would fit any bone.
    for (const Case& c : {Case {"LeftHand", 3}, Case {"left hand", 3}, Case {"LeftLeg", -1},
             Case {"UpLeg", 2}, Case {":", -1}}) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(FindBoneBySuffix(skeleton.bones, c.query), c.bone);
    }
    EXPECT_EQ(FindBoneByTokens(skeleton.bones, {"hips", "pelvis"}, 0), 1);
    EXPECT_EQ(FindBoneByTokens(skeleton.bones, {"", "left"}, 1), 2);
    EXPECT_EQ(FindBoneByTokens(skeleton.bones, {"hips"}, 1), -1);

    AnimationLocalPose pose;
    SampleLocalPose(skeleton, nullptr, 0.0f, false, pose);
    // Bone 3 hangs from bone 1, so its global position is (0, 2, 0) plus (1, 0, 0). Index 7 is
    // past the four bones and yields no translation.
    pose.translations[1] = {0, 2, 0};
    pose.translations[3] = {1, 0, 0};
    expectNear(BuildGlobalPose(skeleton, pose, 3).getTranslation(), {1, 2, 0}, kPoseTolerance);
    expectNear(BuildGlobalPose(skeleton, pose, 7).getTranslation(), {0, 0, 0}, kPoseTolerance);
}

} // namespace
